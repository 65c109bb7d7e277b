// The scenery without GL: structure and object entities built from geometries (no objects, no detail
// mesh, one geometry twice, linked instances), the culling pass from hand-built cameras (levels by
// distance, clamps, entity flags, the strict sphere test) and the descriptors of a visual's layouts.
#include "engine/renderer/material.h"
#include "engine/renderer/vertex_binding.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Engine;
using namespace ScenerySupport;
using Entity = StructureEntity<CGS::StdDef>;
using SceneryGL = Scenery<OpenGL, CGS::StdDef>;

TEST(StructureEntityTest, AGeometryWithoutObjectsHasDefaults)
{
    Geometry geometry;
    finishGeometry(geometry);
    // An empty geometry leaves detailFactor at the largest finite float. The flags, here 9, are
    // stored unchanged, and key is compared as an address, so the entity must point at the
    // geometry's own root matrix rather than at an equal copy.
    const Entity entity(&geometry, 9);
    EXPECT_TRUE(entity.objects.empty());
    EXPECT_EQ(entity.detailFactor, 3.4028235e38f);
    EXPECT_EQ(entity.deepestLevel, 0u);
    EXPECT_EQ(entity.radius, 1.0f);
    EXPECT_EQ(entity.cullingRadius, 1.0f);
    EXPECT_EQ(entity.scale, 1.0f);
    EXPECT_EQ(entity.flags, 9u);
    EXPECT_EQ(entity.key, geometry.rootSystem.matrix);
}

TEST(StructureEntityTest, ObjectsFollowInPreOrderWithBoxesRadiiAndCorners)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0, 2);
    addObject(geometry, "tail", 5, 0, 0, 1);
    // The reference is taken only once both objects exist, because addObject resizes the array
    // that holds them.
    CGS::SubGeometryA<CGS::StdDef>& body = geometry.object_field[0];
    body.meta.detail = 0.25f;
    body.child_field.setSize(1);
    // This child gets a name but no vs_hull_field entry, so it has no mesh to measure.
    body.child_field[0].name = "bare";
    addMaterial(geometry, "paint", {1, 0, 0, 1}, {{"body", 0}, {"tail", 3}});
    finishGeometry(geometry);
    const Entity entity(&geometry, 0);
    ASSERT_EQ(entity.objects.size(), 3u);
    // Pre-order puts a child directly after its parent: body, bare, tail. The top-level tail
    // therefore has index 2 here although it is entry 1 of object_field.
    EXPECT_EQ(entity.objects[0].object, &body);
    EXPECT_EQ(entity.objects[1].object, &body.child_field[0]);
    EXPECT_EQ(entity.objects[2].object, &geometry.object_field[1]);
    // The level comes from the material's squares: the one for tail has detail 3, the deepest
    // used.
    EXPECT_EQ(entity.deepestLevel, 3u);
    EXPECT_EQ(entity.detailFactor, 0.1f);
    // The farthest vertex of the body's square is (2, 2, 0), so the radius is the square root of 4
    // + 4.
    EXPECT_NEAR(entity.objects[0].radius, std::sqrt(8.0f), 1e-6);
    EXPECT_EQ(entity.objects[0].box.min.x, -2.0f);
    // The mesh lies in z = 0, so the box has no depth. Corner 4 takes the greater x and corner 3
    // the greater y.
    EXPECT_EQ(entity.objects[0].corners[1][2], 0.0f);
    EXPECT_EQ(entity.objects[0].corners[4][0], 2.0f);
    EXPECT_EQ(entity.objects[0].corners[3][1], 2.0f);
    // No detail mesh: zero box and corners, radius 1.
    const ObjectEntity<CGS::StdDef>& bare = entity.objects[1];
    EXPECT_EQ(bare.radius, 1.0f);
    for (const auto& corner : bare.corners) {
        EXPECT_EQ(corner[0], 0.0f);
        EXPECT_EQ(corner[1], 0.0f);
        EXPECT_EQ(corner[2], 0.0f);
        EXPECT_EQ(corner[3], 1.0f);
    }
    // A world system is looked up to an index into the entity's pre-order list, and a null one
    // gives NoObject.
    EXPECT_EQ(entity.lookupObject(*geometry.object_field[1].activeWorldSystem), 2u);
    EXPECT_EQ(entity.lookupObject(nullptr), NoObject);
}

TEST(StructureEntityTest, AScaledRootSystemGivesTheMeanAxisLength)
{
    double system[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    // The three axes have lengths 2, 3 and 4, whose mean is (2 + 3 + 4) / 3 = 3.
    EXPECT_EQ(axisScale(system), 3.0f);
}

// An entity with one object, both at (0, 0, -z) in front of a camera at the origin looking down -z.
struct TPlaced
{
    Geometry geometry;
    std::unique_ptr<Entity> entity;
    // The entity and its object both keep a pointer to this array, so a later write to it moves
    // both. The TPlaced has to outlive the entity even after the unique_ptr has been moved out of
    // it.
    double system[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    TPlaced(float z, unsigned flags, unsigned deepest, float radius = 1)
    {
        addObject(geometry, "body", 0, 0, 0);
        finishGeometry(geometry);
        entity = std::make_unique<Entity>(&geometry, flags);
        // A positive z puts the object in front of the camera, a negative one behind it.
        system[14] = -z;
        entity->key = system;
        entity->objects[0].key = system;
        // These values replace what the constructor derived from the geometry, so the expected
        // levels depend only on the numbers given here.
        entity->objects[0].radius = radius;
        entity->cullingRadius = 1;
        entity->scale = 1;
        entity->detailFactor = 0.1f;
        entity->deepestLevel = deepest;
    }
};

Camera perspective()
{
    Camera camera;
    camera.updateRotation();
    // The far distance of 1e6 exceeds the farthest placement used, 300001.
    camera.makePerspective(90, 1, 0.5f, 1e6f);
    return camera;
}

TEST(CullingTest, TheLevelDoublesWithTheDistance)
{
    // Distances d beyond the culling radius (the origin lies d + 1 away).
    const struct
    {
        float d;
        unsigned flags, deepest, level;
        std::uint8_t visible;
    } cases[] = {
        {-0.5f, 0, 20, 0, 1},   // inside the culling radius
        {10, 0, 20, 0, 1},      // x = 1
        {20, 0, 20, 1, 1},      // x = 2
        {40, 0, 20, 2, 1},      // x = 4
        {81920, 0, 20, 12, 1},  // x = 2^13: the rounded logarithm gives one level less
        {300000, 0, 20, 13, 1}, // treated as 100000
        {40, 0, 1, 1, 1},       // limited to the deepest level
        {40, 8, 20, 0, 1},      // no levels of detail
        {40, 2, 20, 0, 0},      // hidden: visibility cleared, level untouched
    };
    const Camera camera = perspective();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.d);
        // The extra 1 is the culling radius, so d is what remains after subtracting it. With the
        // detail factor 0.1, d = 40 gives x = 4 and level 2; 300000 is cut to 100000, so x =
        // 10000, whose base-2 logarithm of about 13.3 gives level 13.
        TPlaced placed(entry.d + 1, entry.flags, entry.deepest);
        // Starting from 7, which no case expects, shows that the pass writes the value both when
        // it shows and when it hides the entity.
        placed.entity->visible = 7;
        // Declared after placed and so destroyed before it, while the matrix and geometry the
        // entity points to still exist.
        std::vector<std::unique_ptr<Entity>> entities;
        entities.push_back(std::move(placed.entity));
        SceneryGL::updateVisibility(entities, camera);
        EXPECT_EQ(entities[0]->detailLevel, entry.level);
        EXPECT_EQ(entities[0]->visible, entry.visible);
    }
}

TEST(CullingTest, ObjectsBehindTheCameraAreCulledUnlessTheEntityAsksOtherwise)
{
    const Camera camera = perspective();
    for (const unsigned flags : {0u, EntityNoFrustumTest}) {
        TPlaced placed(-10, flags, 0);
        std::vector<std::unique_ptr<Entity>> entities;
        entities.push_back(std::move(placed.entity));
        SceneryGL::updateVisibility(entities, camera);
        // The entity itself stays visible in both cases; the frustum test decides only about its
        // object.
        EXPECT_EQ(entities[0]->visible, 1);
        EXPECT_EQ(entities[0]->objects[0].visible, flags == 0 ? 0 : 1);
    }
}

TEST(CullingTest, ASphereTouchingASidePlaneFromOutsideIsCulled)
{
    Camera camera;
    ASSERT_TRUE(camera.makeOrthographic(-10, 10, -10, 10, 1, 100));
    const struct
    {
        double x;
        std::uint8_t visible;
    } cases[] = {{-10.5, 0}, {-10.25, 1}, {10.5, 0}, {0, 1}};
    // The side planes lie at x = -10 and 10 and the radius is 0.5. At -10.5 the sphere just
    // touches the plane and is culled; at -10.25 it reaches 0.25 inside and stays. These values
    // are exact in binary, so the touching case is a true equality.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.x);
        TPlaced placed(50, 0, 0, 0.5f);
        // Takes effect although the entity is already built, since its key points to this array.
        placed.system[12] = entry.x;
        std::vector<std::unique_ptr<Entity>> entities;
        entities.push_back(std::move(placed.entity));
        SceneryGL::updateVisibility(entities, camera);
        EXPECT_EQ(entities[0]->objects[0].visible, entry.visible);
    }
    // Sides 0 and 2 of an orthographic view are parallel and face each other, so their x
    // components cancel.
    EXPECT_EQ(frustum.sideNormal[0][0] + frustum.sideNormal[2][0], 0.0f);
}

// A material with a normal flag and two flat layers, then with colours; a mirrored cube layer.
TEST(VisualLayoutTest, StridesFollowTheFlagsAndLayers)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    CgsMaterial& material = addMaterial(geometry, "paint", {1, 1, 1, 1}, {{"body"}}, 2);
    addTexture(geometry, "flat", 1, 2, 2, {1, 2, 3});
    addTexture(geometry, "cube", 6, 2, 2, {1, 2, 3});
    addLayer(material, geometry.localTextures.textures[0].name);
    // A layer with texture name 0 still takes its two coordinates in the vertex.
    addLayer(material, 0);
    finishGeometry(geometry);
    VertexBinding binding;
    binding.setFromMaterial(material, 1);
    // Three floats of position and three of normal put the first layer at 6; two layers of two
    // floats end at 10.
    EXPECT_EQ(binding.stride, 10u);
    EXPECT_EQ(binding.sections[0].offset, 6u);
    EXPECT_EQ(binding.sections[1].offset, 8u);
    EXPECT_EQ(binding.stride, vertexSize(1, 2));
    // Flags 5 add four colour floats between the normal and the layers, moving both layers by 4.
    binding.setFromMaterial(material, 5);
    EXPECT_EQ(binding.stride, 14u);
    EXPECT_EQ(binding.color.offset, 6u);
    EXPECT_EQ(binding.color.count, 4u);
    EXPECT_EQ(binding.sections[0].offset, 10u);
    EXPECT_EQ(binding.sections[1].offset, 12u);
    EXPECT_EQ(binding.stride, vertexSize(5, 2));

    material.info.layer_field[1].textureName = geometry.localTextures.textures[1].name;
    material.info.layer_field[1].mirror_map = true;
    // Linking again is needed after the name change: it finds the six-faced texture and sets
    // cubeMap from its face count.
    finishGeometry(geometry);
    ASSERT_TRUE(material.info.layer_field[1].cubeMap);
    binding.setFromMaterial(material, 1);
    // A mirrored cube layer reads no coordinates from the vertex, so only the flat layer's two
    // follow the six floats of position and normal, giving 8.
    EXPECT_EQ(binding.sections[1].count, 0u);
    EXPECT_EQ(binding.sections[1].reflection, 1u);
    EXPECT_EQ(binding.stride, 8u);
    MaterialConfiguration configuration;
    configuration.setFromMaterial(material, 1);
    EXPECT_EQ(configuration.layers[1].dimension, 4u);
    EXPECT_EQ(configuration.layers[1].coordinateSource, 2u);
}

} // namespace

namespace {

TEST(ReferencedTextureTest, AReferenceToAForwardingEntryNamesItsTarget)
{
    Engine::ReferencedTexture<Engine::OpenGL> entry, target;
    target.handle = 42;
    Engine::GL::Reference<Engine::GL::Texture, Engine::GenericTexture> direct(&entry);
    EXPECT_EQ(direct.texture, &entry);
    EXPECT_EQ(entry.kind, 1u);
    EXPECT_EQ(entry.count, 0u);
    // The link is followed when a reference is constructed, so the next one names target and takes
    // its handle.
    entry.forward = &target;
    Engine::GL::Reference<Engine::GL::Texture, Engine::GenericTexture> forwarded(&entry);
    EXPECT_EQ(forwarded.texture, &target);
    EXPECT_EQ(forwarded.handle, 42u);
    // 42 was never created by GL, so it is cleared before target is destroyed.
    target.handle = 0;
}

TEST(SceneryMarkTest, EverySceneryHasAMarkOfItsOwn)
{
    const auto first = std::make_unique<Engine::Scenery<Engine::OpenGL, CGS::StdDef>>();
    const auto second = std::make_unique<Engine::Scenery<Engine::OpenGL, CGS::StdDef>>();
    EXPECT_NE(first->mark, 0u);
    EXPECT_NE(first->mark, second->mark);
    // Starting from a plausible index shows that a failed lookup overwrites it with NoObject
    // besides returning null.
    unsigned index = 3;
    CGS::SubGeometryA<CGS::StdDef> object;
    EXPECT_EQ(first->lookupEntity(&object, index), nullptr);
    EXPECT_EQ(index, Engine::NoObject);
}

} // namespace
