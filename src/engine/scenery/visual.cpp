// Visuals and render groups: construction, initialisation, merging and unmapping, the rebuild of the
// vertex and index data and drawing.
#include "engine/scenery/visual.h"

#include "engine/scenery/scenery_trace.h"
#include "general/assertion.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Engine {

namespace {

// Prefix for the trace lines of the render group merge below. That function has a parameter also
// called group, so it has to write Engine::group to reach this one.
constexpr const char* group = "Engine::RenderGroup<class CGS::StdDef>::";
// The constructor increments before it reads, so serials start at 1 and 0 stays free to mean that
// a source's hook belongs to no visual.
std::atomic<std::uint64_t> visualSerials{0};

// Yields 0 both for an empty reference and for a texture with handle 0, such as one OpenGL
// refused. Its result goes only into a trace line.
unsigned textureDimension(const GL::Reference<GL::Texture, GenericTexture>& reference)
{
    if (!reference.texture || reference.handle == 0)
        return 0;
    return reference.dimension();
}

} // namespace

// Size of one vertex in floats, not bytes: three for the position, then the optional attributes,
// then two per coordinate layer. Flags 5 with 2 layers give 3 + 3 + 4 + 4 = 14. convertVertex
// walks the same order and sizes, so a change here has to be made there too.
unsigned vertexSize(unsigned flags, unsigned coordinateLayers)
{
    return 3 + ((flags & 1) ? 3 : 0) + ((flags & 2) ? 3 : 0) + ((flags & 4) ? 4 : 0) + 2 * coordinateLayers;
}

// ---- render groups ------------------------------------------------------------------------------

void RenderGroup<CGS::StdDef>::merge(RenderGroup& group, CGS::MaterialA<CGS::StdDef>& material,
                                     Entity& entity, unsigned& flags)
{
    VESTREL_SCENERY_TRACE(Engine::group, "merge", "merging material '", material.name, "' (",
                          material.object_field.count(), " object(s)) for entity of 0x",
                          SceneryTrace::address(&entity));
    for (unsigned i = 0; i < material.object_field.count(); ++i) {
        CGS::RenderObjectA<CGS::StdDef>& renderObject = material.object_field[i];
        const StringTemplate<char> targetName =
            renderObject.target ? renderObject.target->name : renderObject.targetName;
        VESTREL_SCENERY_TRACE(Engine::group, "merge", "merging render object (", i, ") '", targetName, "'");
        // The group and its details keep plain pointers into the material's object field. The
        // material must therefore outlive them, and its field must not move its elements while
        // they are in use.
        group.renderObjects.push_back(&renderObject);
        VisualDetail<CGS::StdDef>& detail = group.details[renderObject.detail];
        detail.renderObjects.push_back(&renderObject);
        // Stays parallel to detail.renderObjects: entry j is the index of render object j's target
        // in the entity. A render object without a target gets NoObject, which render skips, yet
        // its data still takes up room in the buffers.
        detail.objectIndices.push_back(
            renderObject.target ? entity.lookupObject(*renderObject.target->activeWorldSystem) : NoObject);
        // Collects the union of the three attribute bits, so that one layout can hold every merged
        // render object: flags 1 and 4 together give 5. Coordinate layers are not part of this;
        // the constructor counts them from the source.
        flags |= renderObject.vpool.vflags & 7;
        VESTREL_SCENERY_TRACE(Engine::group, "merge", "done merging render object '", targetName, "'");
    }
    for (auto& [level, detail] : group.details)
        detail.objectIndices.shrink_to_fit();
}

// ---- visuals ------------------------------------------------------------------------------------

Material<OpenGL, CGS::StdDef>::Material(Display<OpenGL>* renderer, Source* source, Table* textureTable)
    : serial(++visualSerials), renderer(renderer), source(source), textureTable(textureTable)
{
    binding.setDefault();
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "Material", "creating visual");
    // Counted from the first source alone. passSource does not count again when another material
    // takes over, so the vertex layout keeps this number of layers.
    for (unsigned layer = 0; layer < source->info.layer_field.count(); ++layer)
        if (VertexBinding::carriesCoordinates(*source, layer))
            ++coordinateLayers;
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "Material", "counted ", coordinateLayers,
                          " coordinate layers");
}

// Gives back the textures through the table, so the table must still exist, and the GL context
// must be current because the last reference to a texture deletes it.
Material<OpenGL, CGS::StdDef>::~Material()
{
    if (source) {
        // The hook is cleared only while it still carries this visual's serial. If another visual
        // has registered itself there since, its entry stays untouched.
        if (source->hook.objectSerial == serial) {
            source->hook.object = nullptr;
            source->hook.objectSerial = 0;
        }
        discardTextures();
    }
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "~Material", "discarding buffers");
    vertexBuffer.release();
    indexBuffer.release();
    shader.release();
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "~Material", "visual deleted");
}

// Pairs layer i of the source with texture slot i and stops at the shorter of the two. The slots
// must have been sized before, which init does through composition.setFromMaterial. As a side
// effect, retrieving sets the dimension of enabled layers, which the program depends on.
void Material<OpenGL, CGS::StdDef>::retrieveTextures()
{
    const unsigned layers = source->info.layer_field.count();
    for (unsigned i = 0; i < layers && i < composition.textures.count(); ++i) {
        CGS::TextureA* texture = source->info.layer_field[i].texture;
        // Only successful retrievals are noted, so that discardTextures gives back exactly what
        // was taken. A null texture leaves no entry, while one that OpenGL refused does, because
        // the table counts it as retrieved.
        if (Table::retrieve(texture, composition.textures[i], *textureTable, composition.layers[i]))
            retrievedTextures.push_back(texture);
        VESTREL_SCENERY_TRACE(SceneryTrace::visual, "init", "extracted texture is of dimension #",
                              textureDimension(composition.textures[i]));
    }
}

// Returns one reference per noted retrieval, so a texture used on two layers is given back twice.
// The list is emptied afterwards, which makes a second call without new retrievals do nothing.
void Material<OpenGL, CGS::StdDef>::discardTextures()
{
    for (unsigned i = 0; i < retrievedTextures.size(); ++i) {
        VESTREL_SCENERY_TRACE(SceneryTrace::visual, "~Material", "discarding texture on layer ", i);
        Table::discard(retrievedTextures[i], *textureTable);
    }
    retrievedTextures.clear();
}

// Replaces the program by one generated from the composition as it stands. The layers' dimensions
// must be settled by then, so callers that retrieve textures do so, and clear the unbound layers,
// first.
void Material<OpenGL, CGS::StdDef>::composeProgram()
{
    shader.release();
    GL::ShaderComposition code;
    if (!GL::Shader::compose(composition, code))
        VESTREL_FATAL("[GL::Shader::compose(material,code)] evaluates to false");
    if (!shader.create(code)) {
        const StringTemplate<char> message = SceneryTrace::text("shader.create(code) (with shader.report()='",
                                                                shader.report(), "') evaluates to false");
        VESTREL_FATAL(message.c_str());
    }
}

// Runs from merge once the first render objects have contributed their vertex flags. The order
// matters: setFromMaterial prepares the texture slots, retrieveTextures fills them and sets the
// dimensions, and composeProgram reads the result.
void Material<OpenGL, CGS::StdDef>::init()
{
    VESTREL_ASSERT_NOT_NULL(textureTable);
    // A visual disabled by a failed rebuild holds references and a program from its first init.
    discardTextures();
    composition.setFromMaterial(*source, vertexFlags);
    binding.setFromMaterial(*source, vertexFlags);
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "init", "texture field resized to ",
                          composition.textures.count());
    retrieveTextures();
    composition.clearUnboundLayers();
    composeProgram();
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "init", "visual created");
    // Set last, so that an exception on the way, such as a failed texture allocation, leaves the
    // visual uninitialised: render does not draw it, and the next merge of render objects tries
    // init again.
    initialised = true;
}

// Finds or creates the group for the entity and material, adds the render objects if the group
// needs them, and registers the entity. For an entity already mapped, the material's render
// objects are appended to the group it has, whichever material that group was created for.
void Material<OpenGL, CGS::StdDef>::merge(StringList* errors, Material& visual, Entity& entity,
                                          Source& material, bool rebuildNow)
{
    // All groups are drawn with one composition and one program, so a further material may join
    // only if its info is similar to that of the current source.
    if (!visual.groups.empty() && !CGS::MaterialInfo::isSimilar(material.info, visual.source->info))
        VESTREL_FATAL("bad merge");
    const unsigned flagsBefore = visual.vertexFlags;
    Group* target = nullptr;
    bool mergeObjects = true;
    if (const auto mapped = visual.entityGroups.find(&entity); mapped != visual.entityGroups.end()) {
        VESTREL_SCENERY_TRACE(SceneryTrace::visual, "merge", "entity already mapped.");
        target = mapped->second;
    } else {
        // Groups are kept sorted by the address of their source, which this binary search relies
        // on. std::less is used because it guarantees a total order even for unrelated pointers,
        // where the built-in comparison does not.
        const auto place = std::lower_bound(visual.groups.begin(), visual.groups.end(), &material,
                                            [](const std::unique_ptr<Group>& g, const Source* m) {
                                                return std::less<const Source*>()(g->source, m);
                                            });
        if (place != visual.groups.end() && (*place)->source == &material) {
            target = place->get();
            // The group already holds this material's render objects, so a further entity only
            // adds itself and no rebuild is needed. The object indices looked up for the first
            // entity then serve this one as well, so both must number their objects alike.
            mergeObjects = false;
        } else {
            target = visual.groups.insert(place, std::make_unique<Group>(&material))->get();
        }
    }
    if (mergeObjects) {
        Group::merge(*target, material, entity, visual.vertexFlags);
        if (!visual.initialised) {
            visual.init();
        } else if (visual.vertexFlags != flagsBefore) {
            // The layout follows the flags: binding and program must match what the rebuild writes.
            visual.binding.setFromMaterial(*visual.source, visual.vertexFlags);
            visual.composeProgram();
        }
        // Passing false lets several merges share one rebuild, done by the next render. That call
        // passes no error list, so a caller who wants the messages has to rebuild with one before
        // then.
        if (rebuildNow)
            visual.rebuild(errors, true);
        else
            visual.needsRebuild = true;
    }
    // Entities are sorted by address and entered once, so merging for the same entity again does
    // not draw it twice.
    const auto at = std::lower_bound(target->entities.begin(), target->entities.end(), &entity,
                                     std::less<const Entity*>());
    if (at == target->entities.end() || *at != &entity)
        target->entities.insert(at, &entity);
    visual.entityGroups[&entity] = target;
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "merge", "done merging material '", material.name, "'");
}

// One layer with two or four channels, the formats that carry alpha, is enough to make the visual
// not opaque. Alpha testing takes precedence over this, and a material without layers counts as
// opaque.
bool Material<OpenGL, CGS::StdDef>::isOpaque(const Material& visual)
{
    if (visual.source->info.alphaTest || visual.source->info.layer_field.isEmpty())
        return true;
    for (const auto& reference : visual.composition.textures)
        if (reference.channels == 2 || reference.channels == 4)
            return false;
    return true;
}

// Hands the visual to the source of the first remaining group, the one with the lowest address.
// There must be at least one group, which unmap checks before calling.
void Material<OpenGL, CGS::StdDef>::passSource()
{
    Source* next = groups.front()->source;
    // Taken before anything changes: the program samples each layer by its dimension, and one that the
    // new source's textures change (made where the old one's were left out, say) needs a program of its
    // own.
    std::vector<unsigned> dimensions;
    for (const MaterialLayer& layer : composition.layers)
        dimensions.push_back(layer.dimension);
    // The old references are held until the new source's textures are retrieved. A texture both
    // sources use goes from count 1 to 2 and back; discarding first would drop it to 0, delete it
    // and have it decoded and uploaded again.
    const std::vector<CGS::TextureA*> previous = std::move(retrievedTextures);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly
    // before retrieveTextures appends to it.
    retrievedTextures.clear();
    source = next;
    source->hook.object = this;
    source->hook.objectSerial = serial;
    // A visual that is not initialised retrieves nothing here; its next init fetches the textures
    // from the new source.
    if (initialised) {
        retrieveTextures();
        composition.clearUnboundLayers();
        // One changed dimension is enough to stop, because composing the program covers all layers
        // at once.
        for (unsigned i = 0; i < dimensions.size(); ++i)
            if (composition.layers[i].dimension != dimensions[i]) {
                composeProgram();
                break;
            }
    }
    for (CGS::TextureA* texture : previous)
        Table::discard(texture, *textureTable);
}

// Takes the entity out of its group, and drops the group with its render objects once no entity is
// left. An entity that is not mapped is left alone.
void Material<OpenGL, CGS::StdDef>::unmap(Material& visual, Entity& entity)
{
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "unmap", "unmapping entity");
    const auto mapped = visual.entityGroups.find(&entity);
    if (mapped == visual.entityGroups.end()) {
        VESTREL_SCENERY_TRACE(SceneryTrace::visual, "unmap", "entity is not mapped in this visual");
        return;
    }
    Group* target = mapped->second;
    visual.entityGroups.erase(mapped);
    target->entities.erase(std::remove(target->entities.begin(), target->entities.end(), &entity),
                           target->entities.end());
    // A persistent visual keeps its empty groups and their buffer contents. Merging the same
    // material again then finds the group and needs no rebuild.
    if (target->entities.empty() && !visual.persistent) {
        // Must be read before the erase below, which destroys the group that target points to.
        const bool wasSource = target->source == visual.source;
        visual.groups.erase(
            std::find_if(visual.groups.begin(), visual.groups.end(),
                         [target](const std::unique_ptr<Group>& g) { return g.get() == target; }));
        // The buffers still contain the erased group's data; the next render writes them anew
        // before it draws.
        visual.needsRebuild = true;
        if (wasSource && !visual.groups.empty())
            visual.passSource();
    }
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "unmap", "done unmapping");
}

// ---- rebuild ------------------------------------------------------------------------------------

namespace {

// Copies one vertex of a different layout attribute by attribute; the target's slots the source
// lacks (attributes, further coordinate layers) become zero.
void convertVertex(const float* source, unsigned sourceFlags, unsigned sourceLayers, float* target,
                   unsigned targetFlags, unsigned targetLayers)
{
    std::memcpy(target, source, 3 * sizeof(float));
    source += 3;
    target += 3;
    // In the order and with the sizes that vertexSize adds up. Take a source with flags 4 and 1
    // layer (9 floats) and a target with flags 5 and 2 layers (14 floats): target floats 3 to 5
    // become zero, source floats 3 to 6 go to 6 to 9, source floats 7 and 8 go to 10 and 11, and
    // 12 and 13 become zero.
    static constexpr unsigned attributeFlags[3] = {1, 2, 4};
    static constexpr unsigned attributeSizes[3] = {3, 3, 4};
    for (unsigned a = 0; a < 3; ++a) {
        const bool inTarget = targetFlags & attributeFlags[a];
        const bool inSource = sourceFlags & attributeFlags[a];
        if (inTarget) {
            if (inSource)
                std::memcpy(target, source, attributeSizes[a] * sizeof(float));
            else
                std::fill_n(target, attributeSizes[a], 0.0f);
            target += attributeSizes[a];
        }
        // The source moves on even when the target lacks the attribute, otherwise the following
        // ones would be read from the wrong place.
        if (inSource)
            source += attributeSizes[a];
    }
    // If the source has more coordinate layers than the target, the surplus ones are dropped.
    const unsigned copied = 2 * std::min(sourceLayers, targetLayers);
    std::memcpy(target, source, copied * sizeof(float));
    std::fill(target + copied, target + 2 * targetLayers, 0.0f);
}

// Writes the render object's indices plus the base and returns the highest value written (0 for
// none), so that the range check needs no second pass over the data.
unsigned writeIndices(const unsigned* source, unsigned count, unsigned base, unsigned* target)
{
    unsigned highest = 0;
    for (unsigned k = 0; k < count; ++k) {
        // Render objects number their vertices from 0, while the shared buffer holds them one
        // after another. With 24 vertices already written, indices 0, 1, 2 become 24, 25, 26.
        const unsigned value = source[k] + base;
        target[k] = value;
        highest = std::max(highest, value);
    }
    return highest;
}

} // namespace

// Lays out all render objects in one vertex and one index array, checks the indices and uploads
// both. Without force it does nothing unless a rebuild is pending. The error list may be null, in
// which case messages are dropped but a failure still disables the visual.
void Material<OpenGL, CGS::StdDef>::rebuild(StringList* errors, bool force)
{
    if (!force && !needsRebuild)
        return;
    if (!renderer)
        renderer = OpenGL::currentDisplay;
    if (!renderer)
        VESTREL_FATAL("renderer is NULL");
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "rebuilding");
    const unsigned size = vertexSize(vertexFlags, coordinateLayers);
    std::size_t floatTotal = 0, indexTotal = 0;
    for (const auto& g : groups)
        for (const CGS::RenderObjectA<CGS::StdDef>* r : g->renderObjects) {
            // Room is reserved by the declared vertex count, not by the amount of data present, so
            // that the vertex offsets of later objects stay right when an object brings too little
            // data.
            floatTotal += std::size_t(r->vpool.vcnt) * size;
            indexTotal += r->indices.count();
        }
    // The old contents are not kept: every slot is written below.
    if (floatTotal != vertices.count())
        vertices.setSize(static_cast<unsigned>(floatTotal));
    if (indexTotal != indices.count())
        indices.setSize(static_cast<unsigned>(indexTotal));
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "buffer resized (", unsigned(floatTotal), ", ",
                          unsigned(indexTotal), ")");
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "writing sections");
    // Divides without remainder, since each object contributed a multiple of size, and size is at
    // least 3.
    const unsigned vertexCount = static_cast<unsigned>(floatTotal / size);
    // Running positions: v counts vertices and i counts indices. After an object with 24 vertices
    // and 36 indices, the next one starts at v = 24 and i = 36.
    unsigned v = 0, i = 0;
    unsigned highestIndex = 0;
    for (const auto& g : groups)
        for (auto& [level, detail] : g->details) {
            VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "writing detail ", level);
            detail.indexOffsets.resize(detail.renderObjects.size());
            for (unsigned j = 0; j < detail.renderObjects.size(); ++j) {
                const CGS::RenderObjectA<CGS::StdDef>& r = *detail.renderObjects[j];
                // render finds the object's indices by this offset, so it has to be noted before i
                // moves on and stay parallel to detail.renderObjects.
                detail.indexOffsets[j] = i;
                VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "writing render object 0x",
                                      SceneryTrace::address(&r), " to field at offset ", i,
                                      ". target vsize is ", size);
                const unsigned ownSize = r.vpool.vsize();
                // A different size is reported but is no failure: the vertices are converted below
                // and the visual stays enabled.
                if (ownSize != size && errors)
                    errors->add(SceneryTrace::text("vsize mismatch (should be ", size, " but is ", ownSize,
                                                   "(", ownSize, "))"));
                if (!r.indices.isEmpty())
                    highestIndex = std::max(highestIndex, writeIndices(r.indices.data(), r.indices.count(), v,
                                                                       indices.begin() + i));
                const unsigned floats = r.vpool.vdata.count();
                const std::size_t available = std::size_t(r.vpool.vcnt) * ownSize;
                float* const target = vertices.begin() + std::size_t(v) * size;
                // The render object's slots that its data does not fill read as zero.
                std::size_t written = 0;
                if (ownSize == size) {
                    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild",
                                          "same vertex size detected. copying ", floats, " floats");
                    // Bounded on both sides: surplus data must not run into the next object's
                    // slots, and missing data must not be read. For 4 vertices of 8 floats with
                    // only 30 floats present, 30 are copied and the last 2 slots are zeroed below.
                    written = std::min<std::size_t>(available, floats);
                    // An empty render object has no storage to copy from, nor the field to copy to.
                    if (written > 0)
                        std::memcpy(target, r.vpool.vdata.data(), written * sizeof(float));
                } else {
                    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild",
                                          "diversive vertex size detected. copying ", floats, " floats");
                    // Only vertices whose data is complete are converted. With 30 floats at 9 per
                    // vertex that makes 3, and a declared fourth vertex is zeroed below.
                    const unsigned complete =
                        static_cast<unsigned>(std::min<std::size_t>(r.vpool.vcnt, floats / ownSize));
                    for (unsigned k = 0; k < complete; ++k)
                        convertVertex(r.vpool.vdata.data() + std::size_t(k) * ownSize, r.vpool.vflags,
                                      r.vpool.vlyr, target + std::size_t(k) * size, vertexFlags,
                                      coordinateLayers);
                    // Counted in floats of the target layout, as the fill below expects: 3
                    // vertices converted to 14 floats each make 42.
                    written = std::size_t(complete) * size;
                }
                std::fill(target + written, target + std::size_t(r.vpool.vcnt) * size, 0.0f);
                VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "checking range...");
                VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "done writing to field");
                v += r.vpool.vcnt;
                i += r.indices.count();
            }
        }
    const unsigned indexCount = static_cast<unsigned>(indexTotal);
    const unsigned& v_offset = v;
    const unsigned& vertex_count = vertexCount;
    // The loops that count and the loops that write go through different lists, the group's render
    // objects and those of its details. Both positions must end exactly at the totals, or the
    // lists no longer agree.
    VESTREL_ASSERT_COMPARE(v_offset, ==, vertex_count);
    const unsigned& i_offset = i;
    const unsigned& ilen = indexCount;
    VESTREL_ASSERT_COMPARE(i_offset, ==, ilen);
    // Only when some index is out of range is the first one searched for.
    bool failed = false;
    for (unsigned c = 0; highestIndex >= vertexCount && c < indexCount; ++c)
        if (indices[c] >= vertexCount) {
            failed = true;
            if (errors)
                errors->add(SceneryTrace::text("index ", c, "/", indexCount, " (", indices[c],
                                               ") exceeds vertex limit (", vertexCount,
                                               ")\nmore may follow. material disabled."));
            break;
        }
    if (failed) {
        VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "errors encountered. disabling");
        // Makes render return before it binds anything. needsRebuild stays set as well, and the
        // next merge that adds render objects runs init again.
        initialised = false;
        vertexFlags = 0;
        return;
    }
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "done writing sections");
    // loadData is given sizes in bytes, and both a float and an index take four. The arrays are
    // kept after the upload, since render checks its ranges against indices.count().
    vertexBuffer.loadData(vertices.data(), vertices.count() * 4, GL_ARRAY_BUFFER);
    indexBuffer.loadData(indices.data(), indices.count() * 4, GL_ELEMENT_ARRAY_BUFFER);
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "data buffered (", vertexCount, ", ", indexCount,
                          ")");
    needsRebuild = false;
    VESTREL_SCENERY_TRACE(SceneryTrace::visual, "rebuild", "done rebuilding");
}

// ---- drawing ------------------------------------------------------------------------------------

void Material<OpenGL, CGS::StdDef>::render()
{
    if (!renderer)
        renderer = OpenGL::currentDisplay;
    if (!renderer)
        VESTREL_FATAL("trying to load texture without renderer");
    // Comes before the check of initialised, because a rebuild that finds a bad index clears that
    // flag and nothing may be drawn then.
    if (needsRebuild)
        rebuild(nullptr, false);
    if (!initialised)
        return;
    renderer->bindMaterial(composition, shader, &composition.textures);
    renderer->bindVertices(vertexBuffer, binding);
    renderer->bindIndices(&indexBuffer);
    // Without index data there is nothing to address vertices by: nothing is drawn.
    if (indexBuffer.size == 0)
        return;
    // With a buffer object, the pointer passed to glDrawElements is a byte offset into it, so
    // counting starts at 0. Otherwise the indices lie in client memory and the pointer is a real
    // address.
    const std::uintptr_t base = indexBuffer.isBufferObject ? 0 : indexBuffer.data;
    // Every entity of a group draws the same index ranges; what differs is its detail level, the
    // visibility of its objects and their matrices.
    for (const auto& g : groups)
        for (const Entity* entity : g->entities) {
            // A level the group holds no render object at draws nothing of it.
            const auto level = g->details.find(entity->detailLevel);
            if (!entity->visible || level == g->details.end())
                continue;
            const VisualDetail<CGS::StdDef>& detail = level->second;
            for (unsigned j = 0; j < detail.objectIndices.size(); ++j) {
                const unsigned objectIndex = detail.objectIndices[j];
                // The index may have been looked up in another entity of the group, so it is
                // checked against this entity's own objects before use.
                if (objectIndex == NoObject || objectIndex >= entity->objects.size() ||
                    !entity->objects[objectIndex].visible || j >= detail.indexOffsets.size())
                    continue;
                const CGS::RenderObjectA<CGS::StdDef>& r = *detail.renderObjects[j];
                const unsigned s = detail.indexOffsets[j];
                // An object's indices hold its triangles first and its quads after them. With s =
                // 36, 2 triangles and 1 quad, t is 6 and q is 4: the triangles start at byte 144
                // and the quads at (36 + 6) * 4 = 168.
                const unsigned t = 3 * r.triangles;
                const unsigned q = 4 * r.quads;
                // The triangle and quad counts are stored apart from the index data, so an object
                // whose counts reach beyond the index array is skipped instead of letting OpenGL
                // read past its end.
                if (std::size_t(s) + t + q > indices.count())
                    continue;
                // The object's matrix is multiplied onto the current one, so it has to be saved
                // and restored around each object, or the transforms would accumulate.
                glPushMatrix();
                glMultMatrixd(entity->objects[objectIndex].key);
                glDrawElements(GL_TRIANGLES, GLsizei(t), GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(base + std::uintptr_t(s) * 4));
                glDrawElements(GL_QUADS, GLsizei(q), GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(base + std::uintptr_t(s + t) * 4));
                glPopMatrix();
            }
        }
}

} // namespace Engine
