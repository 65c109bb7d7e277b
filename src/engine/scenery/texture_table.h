// The GL textures of one scenery: every CGS texture that a visual's layer uses becomes one GL texture,
// decoded and uploaded once and shared by reference count among the layers that retrieved it.
#pragma once

#include "engine/gl/texture.h"
#include "geometry/cgs.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Engine {

class OpenGL;
class MaterialLayer;

template <typename Renderer> class ReferencedTexture;
template <typename Renderer> class TextureTable;

// An allocation that failed while a texture's faces were decoded or its GL texture made (OpenGL out of
// memory as well), with the name of the texture, so that the line about it can say which texture that
// was.
class TextureAllocationFailure : public std::bad_alloc
{
public:
    explicit TextureAllocationFailure(CGS::Name64 texture) : texture(texture) {}

    CGS::Name64 texture;
};

// A texture OpenGL would not take (a cube of faces that are not square, a face larger than it takes),
// with its name and the reason in OpenGL's words; the table left it without a GL name.
struct TTextureRefusal
{
    const CGS::TextureA* texture;
    CGS::Name64 name;
    StringTemplate<char> reason;
};

// A GL texture shared through the table; new ones have GL name 0, 0 x 0, 3 channels, not a cube.
template <> class ReferencedTexture<OpenGL> : public GL::Texture, public CGS::TextureObject
{
public:
    Texture* forwarded() override
    {
        return forward ? static_cast<ReferencedTexture*>(forward) : static_cast<Texture*>(this);
    }
};

template <> class TextureTable<OpenGL>
{
public:
    using Entry = ReferencedTexture<OpenGL>;
    using Reference = GL::Reference<GL::Texture, GenericTexture>;

    TextureTable() = default;
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;
    // Deletes every GL texture: needs the owning context current while it holds any.
    ~TextureTable() { clear(); }

    // Fills the reference with the texture's shared GL texture, decoding and uploading it on its first
    // retrieval, and sets the layer's role to its content kind and, for an enabled layer, its dimension
    // to the target the texture was made on (1D for an image one pixel high). False, with the empty
    // reference, for a
    // null texture or one without faces: nothing is registered then. True otherwise, also when the
    // faces could not be decoded or OpenGL refused them (GL name 0: the layer is drawn without it; a
    // refusal is kept for takeRefusals). An allocation that fails meanwhile (OpenGL running out of
    // memory among them) raises TextureAllocationFailure and leaves nothing registered, unless the
    // table leaves textures out for lack of memory: the texture is then refused as one OpenGL refuses,
    // with the reason "out of memory", and made again only once the table is cleared.
    static bool retrieve(CGS::TextureA* texture, Reference& reference, TextureTable& table,
                         MaterialLayer& layer);
    // Gives back one retrieval; the last deletes the GL texture and the entry. An unnamed texture that
    // is not in the table is ignored; a named one is a broken invariant.
    static void discard(CGS::TextureA* texture, TextureTable& table);
    // The entry of the texture, created empty (count 0, kind 1) when absent.
    static Entry* obtain(TextureTable& table, CGS::TextureA* texture);

    // Deletes every entry and its GL texture; the refusals not taken go with them.
    void clear();
    // The refusals since the last call, in the order they came; the table keeps none of them.
    std::vector<TTextureRefusal> takeRefusals() { return std::exchange(refusals, {}); }
    unsigned count() const { return static_cast<unsigned>(entries.size()); }
    Entry* find(const CGS::TextureA* texture) const;

    // Set by an owner whose picture may go on without a texture that memory runs short for.
    bool leavesOutWithoutMemory = false;
    // Whether a texture was left out for lack of memory since the table was last cleared: only a new
    // embedding makes it.
    bool leftOutForMemory() const { return leftOut; }

private:
    // Decodes the faces and uploads them into the new entry, setting the layer's role; a refusal of
    // OpenGL leaves the entry without a GL name and is kept in the table.
    static void make(const CGS::TextureA& texture, Entry& entry, MaterialLayer& layer, TextureTable& table);

    std::unordered_map<const CGS::TextureA*, std::unique_ptr<Entry>> entries;
    std::vector<TTextureRefusal> refusals;
    bool leftOut = false;
};

} // namespace Engine
