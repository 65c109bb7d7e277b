// The scenery: the renderable form of one or more CGS geometries. Embedding gives each geometry (or
// linked instance) a structure entity and merges its materials into shared visuals; each frame a
// culling pass picks what is drawn and at which detail level, then the opaque visuals draw before
// the blended ones.
#pragma once

#include "engine/scenery/visual.h"
#include "general/thread_system.h"
#include "geometry/instance.h"
#include "math/camera.h"
#include "math/object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Engine {

template <typename Renderer, typename Def> class Scenery;

// The frustum of the last culling pass, shared by every scenery.
extern Math::Frustum frustum;
// The frustum of the camera: corners from the inverse projection and camera system, then the normals.
void updateFrustum(Math::Frustum& frustum, const Aspect& camera);

// The empty base whose address was the scenery's mark; the mark is now a serial no scenery reuses.
class Signature
{
};

template <> class Scenery<OpenGL, CGS::StdDef> : public Signature
{
public:
    using Entity = StructureEntity<CGS::StdDef>;
    using Visual = Material<OpenGL, CGS::StdDef>;
    using Geometry = CGS::Geometry<CGS::StdDef>;

    // The renderer is the most recently constructed display, which may be null.
    Scenery();
    Scenery(const Scenery&) = delete;
    Scenery& operator=(const Scenery&) = delete;
    virtual ~Scenery();

    // lock: false when the caller holds the lock already (a batch).
    Entity* embed(Geometry* geometry, unsigned flags, bool lock);
    // Finds or creates the visual for one material of a geometry being embedded.
    static Visual* embed(CGS::MaterialA<CGS::StdDef>& material, Scenery& scenery, Entity& entity);
    // One visual of the dummy material, never merged and so never drawn.
    void embedDummyMaterial();
    // The entity holding the object, with the object entity's position in index (NoObject when none).
    Entity* lookupEntity(const CGS::SubGeometryA<CGS::StdDef>* object, unsigned& index);
    // check: changing the renderer of a non-idle scenery is a broken invariant.
    void setRenderer(Display<OpenGL>* renderer, bool check);
    virtual void rebuild();
    // reset: the geometries may be gone already, so their hooks and textures are left alone.
    virtual void clear(bool reset);
    // Called at the end of each render while the lock is held.
    virtual void postRender() {}
    void remove(Geometry* geometry, bool lock);
    void remove(CGS::StaticInstance<CGS::StdDef>* instance);

    // Culls with the camera, then draws opaque before blended visuals.
    void render(const Aspect* camera);
    // Draws every entity at the level, hidden ones too, without culling.
    void render(unsigned level);
    // Visibility and detail level of every entity and object from the camera.
    static void updateVisibility(std::vector<std::unique_ptr<Entity>>& entities, const Aspect& camera);

    // The visual of a hook, when the hook names a visual of this scenery that still lives.
    Visual* hookedVisual(const CGS::MaterialA<CGS::StdDef>::Hook& hook) const;
    Entity* findEntity(const double* key) const;

    const std::uint64_t mark;
    CGS::TextureA dummyTexture;
    CGS::MaterialA<CGS::StdDef> dummyMaterial;
    std::uint32_t batchCounter = 0;
    StringList errors;
    Display<OpenGL>* renderer;
    System::Mutex lock;
    // Sorted by key address.
    std::vector<std::unique_ptr<Entity>> structures;
    TextureTable<OpenGL> textureTable;
    std::vector<std::unique_ptr<Visual>> opaqueVisuals;
    std::vector<std::unique_ptr<Visual>> blendedVisuals;
    // Off: each material gets a visual of its own (the geometry editor draws one material alone).
    bool mergeMaterials = true;

private:
    void ensureRenderer(const char* failure);
    void deleteVisuals(std::vector<std::unique_ptr<Visual>>& visuals);
    void drawVisuals();

    std::unordered_map<std::uint64_t, Visual*> liveVisuals;
};

} // namespace Engine
