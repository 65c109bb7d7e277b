// The OBJ importer: reads a Wavefront OBJ file and its MTL material libraries into a CGS geometry,
// with one object per group, one material with one render object per group for every OBJ material,
// PNG-encoded textures from the maps, welded vertices and a welded visual hull per object.
//
// The stages live in obj_reader.cpp (file and lines), obj_material.cpp (material libraries and
// maps), obj_sections.cpp (normals and material sections) and obj_output.cpp (the CGS geometry).
#pragma once

#include "container/array.h"
#include "container/buffer.h"
#include "container/object_list.h"
#include "geometry/cgs.h"
#include "geometry/converter/converter.h"
#include "geometry/converter/vertex_hash_table.h"
#include "image/generic_image.h"
#include "io/file_system.h"
#include "math/vector.h"
#include "string/str_class.h"
#include "string/string_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

class LogFile;

namespace Converter {

class ObjMaterial;
class ObjMaterialSection;

using Object = CGS::SubGeometryA<CGS::StdDef>;

// One stored face: 1-based indices, the fourth position index 0 for a triangle; normal and texture
// coordinate index 0 stand for none.
struct TObjFace
{
    int v[4];
    int n[4];
    int t[4];
    unsigned smoothing;
    ObjMaterial* material;
};

// The faces of a group in blocks that double up to a fixed size: appending never moves the faces
// stored before, so a model of millions of faces is never copied while it is read, and a group of a
// few faces takes little room.
class FaceList
{
public:
    static constexpr unsigned firstBlock = 16, largestBlock = 1u << 14;

    template <typename Face> class Iterator
    {
    public:
        Iterator(const FaceList& list, std::size_t block, unsigned index)
            : list(&list), block(block), index(index)
        {
        }
        Face& operator*() const { return list->blocks[block].faces[index]; }
        Iterator& operator++()
        {
            if (++index == list->blocks[block].used) {
                ++block;
                index = 0;
            }
            return *this;
        }
        bool operator==(const Iterator& other) const { return block == other.block && index == other.index; }

    private:
        const FaceList* list;
        std::size_t block;
        unsigned index;
    };

    void append(const TObjFace& face)
    {
        if (blocks.empty() || blocks.back().used == blocks.back().size) {
            const unsigned size =
                blocks.empty() ? firstBlock : std::min(2 * blocks.back().size, largestBlock);
            // Left uninitialised: every face is written before it is read.
            blocks.push_back({std::unique_ptr<TObjFace[]>(new TObjFace[size]), size, 0});
        }
        TBlock& last = blocks.back();
        last.faces[last.used++] = face;
        ++faceCount;
    }
    unsigned count() const { return faceCount; }
    bool isEmpty() const { return faceCount == 0; }
    Iterator<TObjFace> begin() { return {*this, 0, 0}; }
    Iterator<TObjFace> end() { return {*this, blocks.size(), 0}; }
    Iterator<const TObjFace> begin() const { return {*this, 0, 0}; }
    Iterator<const TObjFace> end() const { return {*this, blocks.size(), 0}; }

private:
    struct TBlock
    {
        std::unique_ptr<TObjFace[]> faces;
        unsigned size;
        unsigned used;
    };
    std::vector<TBlock> blocks;
    unsigned faceCount = 0;
};

// One group of the file; it becomes one object of the geometry.
class ObjFaceGroup
{
public:
    StringTemplate<char> nameText() const;

    // The object the group becomes; linked when the sections are made.
    Object* object = nullptr;
    // Eight blank-padded characters, the first in the lowest byte.
    std::int64_t name = 0;
    FaceList faces;
};

// A texture made from the maps of a material, held until the geometry takes it over.
class ObjTexture
{
public:
    CGS::Name64 name = 0;
    Array<CGS::TextureA::Face, Strategy::Adopt> faces;
    // The geometry's texture that took this one over.
    CGS::TextureA* link = nullptr;
};

struct TObjTriangle
{
    unsigned v[3];
};

struct TObjQuad
{
    unsigned v[4];
};

// The faces of one material within one group, welded into distinct vertices. A section uses the
// textured table when its material has texture layers, the plain one otherwise; the triangles and
// quads count into the table in use.
class ObjMaterialSection
{
public:
    ObjFaceGroup* group = nullptr;
    VertexHashTable<ObjVertexNT> texturedVertices;
    VertexHashTable<ObjVertexN> plainVertices;
    Buffer<TObjTriangle, 0, Strategy::Primitive> triangles;
    Buffer<TObjQuad, 0, Strategy::Primitive> quads;
    // The section's faces in file order, gathered before the sections are welded side by side.
    std::vector<const TObjFace*> pendingFaces;
    bool textured = false;

    // Welds the pending faces' corners into the table in use and lets the faces go.
    void weld(const Buffer<Math::TVec3<float>, 0, Strategy::Primitive>& positions,
              const Buffer<Math::TVec3<float>, 0, Strategy::Primitive>& normals,
              const Buffer<Math::TVec2<float>, 0, Strategy::Primitive>& texcoords);
};

class ObjMaterial
{
public:
    StringTemplate<char> name;
    List::Vector<ObjMaterialSection> sections;
    ObjMaterialSection* lastSection = nullptr;
    ObjTexture* colorTexture = nullptr;
    ObjTexture* bumpTexture = nullptr;
    float textureScale[3] = {1, 1, 1};
    CGS::MaterialInfo info;
};

// The axes of the plane a polygon is projected into: x and z span it, normal is its normal.
struct TPolygonProjection
{
    float x[3];
    float normal[3];
    float z[3];
};

// The box of a group's hull vertices, for its log line.
struct TObjHullBox
{
    bool found = false;
    float lower[3];
    float upper[3];
};

// Progress of a pass over total items: about a hundred reports to the sink.
class StepProgress
{
public:
    StepProgress(ProgressCallback& sink, unsigned total)
        : sink(sink), total(total), step(total / 100 > 0 ? total / 100 : 1)
    {
    }
    void next()
    {
        if (counter % step == 0)
            sink.progress(float(counter + 1) / float(total));
        ++counter;
    }

private:
    ProgressCallback& sink;
    unsigned total;
    unsigned step;
    unsigned counter = 0;
};

class ObjConverter : public Root
{
public:
    ObjConverter() = default;

    bool read(Geometry& geometry, const StringTemplate<char>& path) override;
    // OBJ files are not written: always false, nothing touched.
    bool write(Geometry& geometry, const StringTemplate<char>& path) override;

    // Empties the whole parse state.
    void reset();

    // What the parse state holds now: during an import, as the sink's messages arrive, the counts of
    // the model read (normals replaced by the generated ones once they exist).
    unsigned positionCount() const { return positions.count(); }
    unsigned normalCount() const { return normals.count(); }
    unsigned texcoordCount() const { return texcoords.count(); }
    unsigned faceCount() const { return totalFaces; }

    // The log that gets the importer's trace lines ("OBJ: " in front); none when null.
    LogFile* log = nullptr;

private:
    // ---- reading (obj_reader.cpp) ----
    bool readFile(Geometry& geometry, const StringTemplate<char>& path);
    // Parses the open file of the given size line by line.
    bool parseFile(std::FILE* file, std::size_t size);
    // One line without its line end, NUL at end. False when the line refuses the import.
    bool parseLine(char* begin, char* end);
    void parseObjFace(char* begin, char* end);
    void startGroup(const StringTemplate<char>& rawName);
    void storePolygon(const int* corners, unsigned count);
    void storeFace(const int* corners, const unsigned* order, unsigned count);
    void useMaterial(const StringTemplate<char>& name);
    void readMaterialLibrary(const StringTemplate<char>& name);

    // ---- materials (obj_material.cpp) ----
    void loadObjMaterialLibrary(const StringTemplate<char>& path);
    void finishMaterial(ObjMaterial* material, const StringTemplate<char>& colorPath,
                        const StringTemplate<char>& transparencyPath, const StringTemplate<char>& bumpPath,
                        bool announce);
    StringTemplate<char> parseMapOptions(const StringTemplate<char>& line, const StringTemplate<char>& folder,
                                         float (&scale)[3]);
    ObjTexture* loadColorTexture(const StringTemplate<char>& transparencyPath,
                                 const StringTemplate<char>& colorPath);
    ObjTexture* loadBumpTexture(const StringTemplate<char>& path);
    // The log line and the warning of a map whose picture cannot be had.
    void warnUnloaded(const StringTemplate<char>& path, const StringTemplate<char>& failure);
    // Whether a loaded picture fits a texture; one larger than a texture takes is warned about as a map
    // that does not load, since its face could never be read again.
    bool fitsTexture(const StringTemplate<char>& path, const GenericImage& image);
    ObjTexture* newTexture(const StringTemplate<char>& key, const StringTemplate<char>& nameText);
    void encodeTexture(ObjTexture& texture, const GenericImage& image, const StringTemplate<char>& key);

    // ---- normals and sections (obj_sections.cpp) ----
    bool prepareFaces(Geometry& geometry);
    bool normalsNeedGeneration() const;
    void generateNormals();
    void mapSections(Geometry& geometry);

    // ---- output (obj_output.cpp) ----
    void writeTextures(Geometry& geometry);
    void writeMaterials(Geometry& geometry);
    // The vertices and indices of one section; touches nothing but the render object.
    void writeRenderObject(CGS::RenderObjectA<CGS::StdDef>& renderObject, ObjMaterialSection& section,
                           unsigned short layers);
    // A message for every vertex of the pool whose generated normal is not of unit length.
    void checkGeneratedNormals(const CGS::VertexPool& pool, unsigned objectIndex, unsigned materialIndex);
    void writeHulls(Geometry& geometry);
    // The welded hull of one group's positions, placed at the centre of its box; its faces link to it.
    void buildHull(ObjFaceGroup& group, TObjHullBox& box) const;
    void relocate(Geometry& geometry);

    void logLine(const StringTemplate<char>& text);
    void message(const StringTemplate<char>& text) { sink->message(text); }
    // A name resolved in the folder: the path of an existing regular file, or empty.
    StringTemplate<char> locate(const StringTemplate<char>& folder, const StringTemplate<char>& name);
    // Called before a file the model names is read: one whose normalised absolute path lies outside
    // the model's folder is named on the sink and in the log, once per import. It is read all the same.
    void noteRead(const StringTemplate<char>& path);

    // ---- parse state ----
    Buffer<Math::TVec3<float>, 0, Strategy::Primitive> positions;
    Buffer<Math::TVec3<float>, 0, Strategy::Primitive> normals;
    Buffer<Math::TVec2<float>, 0, Strategy::Primitive> texcoords;
    // The model's folder, as given and normalised.
    StringTemplate<char> folder;
    std::filesystem::path canonicalFolder;
    // The files outside the model's folder named so far.
    GenericHashSet<StringTemplate<char>> outsideFiles;
    List::Vector<ObjFaceGroup> groups;
    ObjFaceGroup* currentGroup = nullptr;
    unsigned currentSmoothing = 0;
    unsigned smoothingCount = 1;
    IndexTable<unsigned> smoothingMap;
    List::Vector<ObjMaterial> materials;
    HashTable<ObjMaterial*> materialTable;
    HashTable<ObjFaceGroup*> groupTable;
    GenericHashSet<StringTemplate<char>> groupNames;
    GenericHashSet<StringTemplate<char>> textureNames;
    ObjMaterial* currentMaterial = nullptr;
    HashContainer<ObjTexture> textures;
    unsigned brokenVertexLinks = 0;
    unsigned brokenNormalLinks = 0;
    unsigned brokenTexcoordLinks = 0;
    // Until the first "g" line an "o" line names the group of the faces that follow it.
    bool groupLineSeen = false;
    bool objectPending = false;
    StringTemplate<char> pendingObject;
    // The corners of the face line being read: position, normal and texture coordinate index each.
    Buffer<int, 1024, Strategy::Primitive> corners;

    // ---- later stages ----
    unsigned totalFaces = 0;
    bool normalsGenerated = false;
    unsigned writtenVertices = 0;
    // Whether an import runs: the progress display pumps window messages, so a second import could
    // start from a console command meanwhile.
    bool busy = false;
};

// The one OBJ converter of the process, built at its first use.
ObjConverter& objConverter();

// ---- pieces of the reader, open for tests ----

// Appends one vector of the text (fields separated by runs of blanks and TABs; a missing or
// unconvertible field is 0, further fields are ignored). False, nothing appended, for a value that is
// not finite.
bool parseObjVector(char* text, Buffer<Math::TVec3<float>, 0, Strategy::Primitive>& buffer);
bool parseObjTexCoord(char* text, Buffer<Math::TVec2<float>, 0, Strategy::Primitive>& buffer);
// A corner's index as the file gives it: 1-based, negative counting back from the latest entry, 0 for
// none. Wider than the face's 32-bit index, so an index that does not fit it is seen, not wrapped.
using ObjIndex = std::int64_t;
// What an index that does not fit 32 bits reads as: beyond every count, a broken link.
inline constexpr ObjIndex unfittingIndex = ObjIndex{1} << 33;
// The position, texture coordinate and normal index of one corner token ("1", "1/2", "1//3",
// "1/2/3"); a missing or unconvertible field is 0, a number that does not fit 32 bits
// unfittingIndex. The token is cut in place.
void parseObjCorner(char* token, ObjIndex& position, ObjIndex& texcoord, ObjIndex& normal);
// The plane of a polygon with the normal: x and z are unit vectors orthogonal to it and to each other.
TPolygonProjection polygonProjection(const float (&normal)[3]);

// ---- pieces of the material reader, open for tests ----

// Reads three blank-separated values into red, green and blue; alpha becomes 1. Unless the text has
// exactly three parts the colour keeps its red, green and blue.
void parseColor(const StringTemplate<char>& text, Math::TVec4<float>& color);
bool beginsWithNoCase(const StringTemplate<char>& text, const char* prefix);
StringTemplate<char> firstWord(const StringTemplate<char>& text);
// The colour image becomes RGBA with byte 0 of the transparency image as alpha; nothing happens for a
// missing transparency image or images of different size.
void mergeTransparency(GenericImage& color, const GenericImage* transparency);
// Rewrites a bump map as a normal map (content kind 2); one- and two-channel images become three
// channels first.
void convertBumpToNormalMap(GenericImage& image);

// ---- pieces of the output, open for tests ----

// (n . c) / (6 |n|^2) with n = a x b, 0 when |n|^2 <= 1e-6; single precision.
float signedTetraVolume(const float (&a)[3], const float (&b)[3], const float (&c)[3]);
float meshVolume(const CGS::StdDef::Hull& mesh);

} // namespace Converter
