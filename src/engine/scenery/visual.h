// Visuals: one OpenGL material state (composition, vertex binding, program) with one vertex and one
// index buffer that draws the render objects of every CGS material merged into it, organised in
// render groups (one per source material) split into detail levels.
#pragma once

#include "engine/gl/buffer.h"
#include "engine/gl/shader.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/entity.h"
#include "engine/scenery/texture_table.h"
#include "string/string_list.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Engine {

template <typename Def> class VisualDetail;
template <typename Def> class RenderGroup;
template <typename Renderer, typename Def> class Material;

template <> class VisualDetail<CGS::StdDef>
{
public:
    std::vector<CGS::RenderObjectA<CGS::StdDef>*> renderObjects;
    // Where each render object's indices start in the visual's index data; written by the rebuild.
    std::vector<unsigned> indexOffsets;
    // Per render object, the object entity whose world system it follows, or NoObject.
    std::vector<unsigned> objectIndices;
};

template <> class RenderGroup<CGS::StdDef>
{
public:
    using Entity = StructureEntity<CGS::StdDef>;

    explicit RenderGroup(CGS::MaterialA<CGS::StdDef>* source) : source(source) {}

    // Appends the material's render objects, each to its detail level with the object entity it
    // follows; flags gains their vertex-format bits.
    static void merge(RenderGroup& group, CGS::MaterialA<CGS::StdDef>& material, Entity& entity,
                      unsigned& flags);

    // Sorted by address, not owned.
    std::vector<Entity*> entities;
    CGS::MaterialA<CGS::StdDef>* source;
    std::vector<CGS::RenderObjectA<CGS::StdDef>*> renderObjects;
    // The levels that hold render objects, by level: a level costs memory only once a render object
    // stands at it, so a level number far beyond the others (a file may hold any) costs no more than
    // level 0.
    std::map<unsigned, VisualDetail<CGS::StdDef>> details;
};

template <> class Material<OpenGL, CGS::StdDef> : public CGS::MaterialObject
{
public:
    using Entity = StructureEntity<CGS::StdDef>;
    using Group = RenderGroup<CGS::StdDef>;
    using Source = CGS::MaterialA<CGS::StdDef>;
    using Table = TextureTable<OpenGL>;

    Material(Display<OpenGL>* renderer, Source* source, Table* textureTable);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    // Unhooks the source, gives back the textures it retrieved and frees buffers and program.
    ~Material();

    // Fills the material state from the source, retrieves the textures and composes the program.
    void init();
    // Maps the entity and the material's render objects into the visual; rebuilds at once when
    // rebuildNow, else marks it.
    static void merge(StringList* errors, Material& visual, Entity& entity, Source& material,
                      bool rebuildNow);
    // Opaque unless a texture with an alpha channel needs blending.
    static bool isOpaque(const Material& visual);
    static void unmap(Material& visual, Entity& entity);
    // Fills the vertex and index data from the groups and uploads it; a bad index disables the visual.
    // An upload the driver has no memory for raises std::bad_alloc; needsRebuild is cleared only once
    // both buffers are loaded.
    void rebuild(StringList* errors, bool force);
    void render();

    // The source's hook names this visual through this serial, which no other visual shares.
    std::uint64_t serial;
    bool initialised = false;
    // Sorted by source address.
    std::vector<std::unique_ptr<Group>> groups;
    std::unordered_map<Entity*, Group*> entityGroups;
    Display<OpenGL>* renderer;
    Source* source;
    unsigned short coordinateLayers = 0;
    unsigned vertexFlags = 0;
    Array<float, Strategy::Primitive> vertices;
    Array<unsigned, Strategy::Primitive> indices;
    bool persistent = false;
    bool needsRebuild = false;
    Table* textureTable;
    MaterialComposition<GL::Reference<GL::Texture, GenericTexture>> composition;
    VertexBinding binding;
    GL::Shader shader;
    GL::SmartGeometryBuffer<unsigned> indexBuffer;
    GL::SmartGeometryBuffer<float> vertexBuffer;

private:
    // Retrieves the source's layer textures into the composition; the keys that registered are kept.
    void retrieveTextures();
    // Gives back the keys retrieveTextures registered.
    void discardTextures();
    void composeProgram();
    // After the group of the source went: the first remaining group's material becomes the source.
    void passSource();

    std::vector<CGS::TextureA*> retrievedTextures;
};

// Floats per vertex of the flags (bit 0 normal, bit 1 tangent, bit 2 colour) and coordinate layers.
unsigned vertexSize(unsigned flags, unsigned coordinateLayers);

} // namespace Engine
