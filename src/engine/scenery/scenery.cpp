// The scenery: embedding geometries and their materials, look-up, renderer binding, the dummy
// material, clearing, rebuilding and removal, and the culling pass with the render operations.
#include "engine/scenery/scenery.h"

#include "engine/scenery/scenery_trace.h"
#include "general/assertion.h"
#include "image/compressed_image.h"
#include "math/vector.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace Engine {

// Keeps structure entities sorted by key and two lists of visuals, and draws from them. Embedding
// finds or makes the entity of a geometry and merges its materials into visuals; the hook left on
// a material leads a later embed back to its visual. Removal unmaps the entity from the visuals,
// cuts hooks and erases empty visuals. Rendering sets visibility and detail levels before it
// draws. While batchCounter is not 0 rebuilding is put off, so a batch needs a rebuild() once the
// counter is back at 0.
Math::Frustum frustum;

namespace {

// Raised before use, so the first mark is 1 and no scenery has the mark 0, which remove() writes
// into a hook to cut it.
std::atomic<std::uint64_t> scenerySerials{0};

bool keyBefore(const std::unique_ptr<StructureEntity<CGS::StdDef>>& entity, const double* key)
{
    // std::less orders unrelated pointers, which plain < does not promise; searches and insertions
    // must share this order.
    return std::less<const double*>()(entity->key, key);
}

void forEachMaterial(CGS::Geometry<CGS::StdDef>& geometry, auto&& operation)
{
    for (CGS::MaterialA<CGS::StdDef>& material : geometry.material_field)
        operation(material);
}

// The 49,160-byte raw 128 x 128 RGB field of the dummy texture, mid-grey.
CGS::TextureA::Face dummyFace()
{
    constexpr unsigned side = 128, pixelBytes = side * side * 3;
    CGS::TextureA::Face face;
    face.setSize(ImageCodec::headerSize + pixelBytes);
    unsigned char* bytes = face.begin();
    bytes[4] = 7;
    bytes[5] = 7;
    bytes[6] = 3;
    bytes[7] = 0;
    std::fill(bytes + 8, bytes + 8 + pixelBytes, static_cast<unsigned char>(128));
    // The checksum covers everything behind its own 4 bytes, so it comes after the header fields
    // and the pixels. It is stored lowest byte first: 0x11223344 as 44 33 22 11.
    const std::uint32_t crc = crc32(bytes + 4, face.count() - 4);
    for (unsigned b = 0; b < 4; ++b)
        bytes[b] = static_cast<unsigned char>(crc >> (8 * b));
    return face;
}

void cross(const float (&a)[3], const float (&b)[3], float (&out)[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalize(float (&v)[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0)
        for (float& c : v)
            c /= length;
}

void difference(const float (&a)[3], const float (&b)[3], float (&out)[3])
{
    for (unsigned k = 0; k < 3; ++k)
        out[k] = a[k] - b[k];
}

// normalised (b - c) x (a - c)
void planeNormal(const float (&a)[3], const float (&b)[3], const float (&c)[3], float (&out)[3])
{
    float u[3], w[3];
    difference(b, c, u);
    difference(a, c, w);
    cross(u, w, out);
    normalize(out);
}

} // namespace

// Takes the corners of the normalised device cube back through the inverse projection and the
// camera system into world space, then derives the normals from them. Both matrices are
// column-major.
void updateFrustum(Math::Frustum& volume, const Aspect& camera)
{
    // Corners 0 to 3 form the near face and 4 to 7 the far face in the same order; the normals
    // below rely on this.
    static constexpr float ndc[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const float* p = camera.inverseProjection;
    const float* m = camera.cameraSystem;
    for (unsigned k = 0; k < 8; ++k) {
        float e[4];
        for (unsigned row = 0; row < 4; ++row)
            e[row] = p[row] * ndc[k][0] + p[4 + row] * ndc[k][1] + p[8 + row] * ndc[k][2] + p[12 + row];
        // The inverse projection gives homogeneous points, so the division by w must come before
        // the camera system is applied.
        if (e[3] != 0)
            for (unsigned c = 0; c < 3; ++c)
                e[c] /= e[3];
        for (unsigned row = 0; row < 3; ++row)
            volume.corner[k][row] = m[row] * e[0] + m[4 + row] * e[1] + m[8 + row] * e[2] + m[12 + row];
    }
    const auto& c = volume.corner;
    // The order of the points fixes the direction. For a box-shaped view down -z, c[4] - c[0] runs
    // along -z and c[1] - c[0] along +x; their cross product is -y, so the bottom normal points
    // outwards.
    planeNormal(c[1], c[4], c[0], volume.sideNormal[0]);
    planeNormal(c[2], c[5], c[1], volume.sideNormal[1]);
    planeNormal(c[3], c[6], c[2], volume.sideNormal[2]);
    planeNormal(c[4], c[7], c[3], volume.sideNormal[3]);
    for (unsigned k = 0; k < 3; ++k)
        volume.nearNormal[k] =
            0.25f * (c[0][k] + c[1][k] + c[2][k] + c[3][k]) - 0.25f * (c[4][k] + c[5][k] + c[6][k] + c[7][k]);
    normalize(volume.nearNormal);
    planeNormal(c[5], c[6], c[7], volume.farNormal);
}

Scenery<OpenGL, CGS::StdDef>::Scenery() : mark(++scenerySerials), renderer(OpenGL::currentDisplay) {}

Scenery<OpenGL, CGS::StdDef>::~Scenery()
{
    // In a destructor the virtual call reaches this class's clear, not a derived override.
    clear(true);
}

// A scenery made while there was no display picks up the current one here. The idle check is off,
// so visuals already embedded are given it as well.
void Scenery<OpenGL, CGS::StdDef>::ensureRenderer(const char* failure)
{
    if (!renderer)
        setRenderer(OpenGL::currentDisplay, false);
    if (!renderer)
        VESTREL_FATAL(failure);
}

StructureEntity<CGS::StdDef>* Scenery<OpenGL, CGS::StdDef>::findEntity(const double* key) const
{
    const auto at = std::lower_bound(structures.begin(), structures.end(), key, keyBefore);
    return at != structures.end() && (*at)->key == key ? at->get() : nullptr;
}

// hook.object may point to a visual that is gone, so it is compared but not followed: the serial
// must first lead to a live visual, whose address must then match.
Scenery<OpenGL, CGS::StdDef>::Visual*
Scenery<OpenGL, CGS::StdDef>::hookedVisual(const CGS::MaterialA<CGS::StdDef>::Hook& hook) const
{
    if (hook.owner != mark || !hook.object)
        return nullptr;
    const auto found = liveVisuals.find(hook.objectSerial);
    return found != liveVisuals.end() && static_cast<CGS::MaterialObject*>(found->second) == hook.object
               ? found->second
               : nullptr;
}

StructureEntity<CGS::StdDef>* Scenery<OpenGL, CGS::StdDef>::embed(Geometry* geometry, unsigned flags,
                                                                  bool lock)
{
    // Held through an exception as well: an allocation may fail while the materials are embedded.
    std::optional<System::MutexLock> held;
    if (lock)
        held.emplace(this->lock);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "embedding with locked set ", batchCounter);
    const double* key = geometry->activeRootSystem->matrix;
    auto at = std::lower_bound(structures.begin(), structures.end(), key, keyBefore);
    // Embedding a geometry again reuses its entity, and the flags of the first call stay in force.
    // A new entity goes in at the place found, which keeps the list sorted.
    if (at == structures.end() || (*at)->key != key) {
        at = structures.insert(at, std::make_unique<Entity>(geometry, flags));
        VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "new super-entity created");
    }
    Entity* entity = at->get();
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "embedding materials");
    forEachMaterial(*geometry,
                    [&](CGS::MaterialA<CGS::StdDef>& material) { embed(material, *this, *entity); });
    return entity;
}

Scenery<OpenGL, CGS::StdDef>::Visual*
Scenery<OpenGL, CGS::StdDef>::embed(CGS::MaterialA<CGS::StdDef>& material, Scenery& scenery, Entity& entity)
{
    if (scenery.batchCounter == 0)
        scenery.ensureRenderer("trying to embed material without renderer");
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "embedding material '", material.name, "'");
    const bool rebuildNow = scenery.batchCounter == 0;
    if (Visual* hooked = scenery.hookedVisual(material.hook)) {
        VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "similar material found. merging...");
        Visual::merge(&scenery.errors, *hooked, entity, material, rebuildNow);
        VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "material merged");
        return hooked;
    }
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "not previously embedded");
    // The hook names this scenery but no visual yet, so if something below throws, hookedVisual
    // finds nothing for it.
    material.hook = {scenery.mark, nullptr, 0};
    // The first match wins, opaque visuals before blended ones. A visual without a source has no
    // info to compare, and one without groups, such as a new dummy visual, is passed over.
    if (scenery.mergeMaterials)
        for (auto* list : {&scenery.opaqueVisuals, &scenery.blendedVisuals})
            for (const std::unique_ptr<Visual>& visual : *list)
                if (visual->source && !visual->groups.empty() &&
                    CGS::MaterialInfo::isIdentical(visual->source->info, material.info)) {
                    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed",
                                          "similar material found. merging...");
                    Visual::merge(&scenery.errors, *visual, entity, material, rebuildNow);
                    material.hook = {scenery.mark, visual.get(), visual->serial};
                    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "material merged");
                    return visual.get();
                }
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "creating temporary visual.");
    // Held by a local pointer until the merge is done, so a merge that throws destroys it and
    // neither list ever sees it.
    auto created = std::make_unique<Visual>(scenery.renderer, &material, &scenery.textureTable);
    Visual* visual = created.get();
    Visual::merge(&scenery.errors, *visual, entity, material, rebuildNow);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "making temporary visual permanent");
    (Visual::isOpaque(*visual) ? scenery.opaqueVisuals : scenery.blendedVisuals)
        .push_back(std::move(created));
    scenery.liveVisuals[visual->serial] = visual;
    material.hook = {scenery.mark, visual, visual->serial};
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embed", "material embedded");
    return visual;
}

void Scenery<OpenGL, CGS::StdDef>::embedDummyMaterial()
{
    System::MutexLock held(lock);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embedDummyMaterial", "embedding dummy-material");
    if (dummyTexture.faces.isEmpty()) {
        // With name 0, TextureTable::discard passes over a missing entry instead of raising its
        // fatal error.
        dummyTexture.name = 0;
        dummyTexture.faces.setSize(1);
        dummyTexture.faces[0] = dummyFace();
    }
    if (dummyMaterial.info.layer_field.isEmpty()) {
        dummyMaterial.info.layer_field.setSize(1);
        CGS::TLayer& layer = dummyMaterial.info.layer_field[0];
        layer = CGS::TLayer();
        layer.combiner = 0x2100;
        layer.texture = &dummyTexture;
    }
    auto visual = std::make_unique<Visual>(renderer, &dummyMaterial, &textureTable);
    liveVisuals[visual->serial] = visual.get();
    opaqueVisuals.push_back(std::move(visual));
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "embedDummyMaterial", "dummy material embedded");
}

// The list is sorted by root key, not by object key, so the entities are asked in turn. Each miss
// writes NoObject to index, which is therefore right when nothing is found.
StructureEntity<CGS::StdDef>*
Scenery<OpenGL, CGS::StdDef>::lookupEntity(const CGS::SubGeometryA<CGS::StdDef>* object, unsigned& index)
{
    System::MutexLock held(lock);
    index = NoObject;
    for (const std::unique_ptr<Entity>& entity : structures) {
        index = entity->lookupObject(*object->activeWorldSystem);
        if (index != NoObject)
            return entity.get();
    }
    return nullptr;
}

// Takes no lock itself. Each visual holds its own renderer pointer, so all of them must be given
// the new display too.
void Scenery<OpenGL, CGS::StdDef>::setRenderer(Display<OpenGL>* display, bool check)
{
    if (display == renderer)
        return;
    if (check && (!structures.empty() || !opaqueVisuals.empty() || !blendedVisuals.empty())) {
        const StringTemplate<char> message =
            SceneryTrace::text("Attempting to update renderer (0x", SceneryTrace::address(renderer), "=>0x",
                               SceneryTrace::address(display), ") on a non-idle scenery");
        VESTREL_FATAL(message.c_str());
    }
    renderer = display;
    for (auto* list : {&opaqueVisuals, &blendedVisuals})
        for (const std::unique_ptr<Visual>& visual : *list)
            visual->renderer = display;
}

void Scenery<OpenGL, CGS::StdDef>::rebuild()
{
    if (batchCounter != 0)
        return;
    ensureRenderer("trying to rebuild scenery without renderer");
    System::MutexLock held(lock);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "rebuild", "rebuilding scenery");
    for (auto* list : {&opaqueVisuals, &blendedVisuals})
        for (const std::unique_ptr<Visual>& visual : *list)
            visual->rebuild(&errors, false);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "rebuild", "done rebuilding scenery");
}

void Scenery<OpenGL, CGS::StdDef>::deleteVisuals(std::vector<std::unique_ptr<Visual>>& visuals)
{
    for (std::unique_ptr<Visual>& visual : visuals) {
        // The serial is read from the visual, so the map entry goes first; from then on its hooks
        // resolve to nothing.
        liveVisuals.erase(visual->serial);
        visual.reset();
    }
    visuals.clear();
}

void Scenery<OpenGL, CGS::StdDef>::clear(bool reset)
{
    System::MutexLock held(lock);
    if (reset)
        for (auto* list : {&opaqueVisuals, &blendedVisuals})
            for (const std::unique_ptr<Visual>& visual : *list)
                visual->source = nullptr;
    // Visuals go first, as they were merged with the entities and made with a pointer to the
    // texture table. The dummy texture and material stay.
    deleteVisuals(opaqueVisuals);
    deleteVisuals(blendedVisuals);
    structures.clear();
    textureTable.clear();
}

void Scenery<OpenGL, CGS::StdDef>::remove(Geometry* geometry, bool lock)
{
    // Held through an exception as well: the visuals that keep groups are made again, which may fail
    // for lack of memory.
    std::optional<System::MutexLock> held;
    if (lock)
        held.emplace(this->lock);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "removing structure");
    const double* key = geometry->activeRootSystem->matrix;
    const auto at = std::lower_bound(structures.begin(), structures.end(), key, keyBefore);
    if (at == structures.end() || (*at)->key != key) {
        VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "super-entity not found - returning");
        return;
    }
    // Moved out before the slot is erased, because unmap below still needs the entity.
    std::unique_ptr<Entity> entity = std::move(*at);
    structures.erase(at);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "unmapping all hooked entities");
    for (auto* list : {&opaqueVisuals, &blendedVisuals})
        for (const std::unique_ptr<Visual>& visual : *list)
            Visual::unmap(*visual, *entity);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "discarding super-entity");
    entity.reset();
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "unhooking.");
    // Must run before the empty visuals are erased, since hookedVisual finds only live ones. A
    // material whose visual still has groups keeps its hook and returns to that visual when
    // embedded again.
    forEachMaterial(*geometry, [&](CGS::MaterialA<CGS::StdDef>& material) {
        if (const Visual* visual = hookedVisual(material.hook); visual && visual->groups.empty())
            material.hook.owner = 0;
    });
    for (auto* list : {&opaqueVisuals, &blendedVisuals})
        for (auto visual = list->begin(); visual != list->end();) {
            // A visual with groups left, or a persistent one, stays; outside a batch it is rebuilt
            // at once without the removed entity.
            if (!(*visual)->groups.empty() || (*visual)->persistent) {
                if (batchCounter == 0)
                    (*visual)->rebuild(&errors, false);
                ++visual;
            } else {
                VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "erasing empty material");
                liveVisuals.erase((*visual)->serial);
                visual = list->erase(visual);
            }
        }
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "structure removed");
}

void Scenery<OpenGL, CGS::StdDef>::remove(CGS::StaticInstance<CGS::StdDef>* instance)
{
    System::MutexLock held(lock);
    VESTREL_SCENERY_TRACE(SceneryTrace::scenery, "remove", "linking instance");
    // Linking makes the instance's root system the active one of the target, and that is the key
    // its entity was embedded under.
    instance->link();
    remove(instance->target, false);
    if (instance->referenceOwner == mark)
        instance->referencedObject = nullptr;
}

void Scenery<OpenGL, CGS::StdDef>::updateVisibility(std::vector<std::unique_ptr<Entity>>& entities,
                                                    const Aspect& camera)
{
    updateFrustum(frustum, camera);
    const float* view = camera.view;
    for (const std::unique_ptr<Entity>& entity : entities) {
        // Only entity->visible is cleared; the detail level and the objects' flags keep their
        // earlier values.
        if (entity->flags & EntityHidden) {
            entity->visible = 0;
            continue;
        }
        const double* o = entity->key + 12;
        const float ex = float(view[0] * o[0] + view[4] * o[1] + view[8] * o[2] + view[12]);
        const float ey = float(view[1] * o[0] + view[5] * o[1] + view[9] * o[2] + view[13]);
        const float ez = float(view[2] * o[0] + view[6] * o[1] + view[10] * o[2] + view[14]);
        // Measured from the eye to the surface of the entity's sphere. Inside the sphere it would
        // be negative and becomes 0, which leads to level 0.
        float d = std::sqrt(ex * ex + ey * ey + ez * ez) - entity->cullingRadius;
        d = std::clamp(d, 0.0f, 100000.0f);
        if (entity->flags & EntityNoDetailLevels) {
            entity->detailLevel = 0;
        } else {
            // Each doubling of x adds one level. With detail factor 10, distance 100, scale 1 and
            // radius 100, x is 10 and the level 3.32: 3 is picked, or 2 if the deepest is 2.
            float x = (entity->detailFactor * d) / (entity->scale * entity->cullingRadius);
            // Written as a negation so that a NaN also becomes 1.
            if (!(x >= 1))
                x = 1;
            // No level deeper than the entity's deepest is picked; a detail factor from a file can make
            // the level computed here infinite, and the deepest stands for it as for any beyond it.
            const double level = static_cast<float>(std::log(x)) / 0.6931471805599453;
            entity->detailLevel =
                level < entity->deepestLevel ? static_cast<unsigned>(level) : entity->deepestLevel;
        }
        entity->visible = 1;
        for (ObjectEntity<CGS::StdDef>& object : entity->objects) {
            object.visible = 1;
            if (!(entity->flags & EntityNoFrustumTest)) {
                // The test reads the frustum set at the start of this pass, so updateFrustum must
                // come first.
                const double centre[3] = {object.key[12], object.key[13], object.key[14]};
                object.visible = frustum.containsSphere(centre, object.radius);
            }
        }
    }
}

// Needs the lock and a renderer, which both render methods see to. Blended visuals come last so
// that they mix with the opaque ones already drawn.
void Scenery<OpenGL, CGS::StdDef>::drawVisuals()
{
    for (auto* list : {&opaqueVisuals, &blendedVisuals})
        for (const std::unique_ptr<Visual>& visual : *list)
            visual->render();
    renderer->resetState();
    postRender();
}

void Scenery<OpenGL, CGS::StdDef>::render(const Aspect* camera)
{
    ensureRenderer("trying to render without renderer");
    System::MutexLock held(lock);
    updateVisibility(structures, *camera);
    drawVisuals();
}

// The level is taken as given and not limited to an entity's deepestLevel. Entity flags are not
// read here, and a later camera pass sets visibility anew.
void Scenery<OpenGL, CGS::StdDef>::render(unsigned level)
{
    ensureRenderer("trying to render without renderer");
    System::MutexLock held(lock);
    for (const std::unique_ptr<Entity>& entity : structures) {
        entity->detailLevel = level;
        entity->visible = 1;
        for (ObjectEntity<CGS::StdDef>& object : entity->objects)
            object.visible = 1;
    }
    drawVisuals();
}

} // namespace Engine
