// The compiled geometry (CGS) in memory: a tree of objects with their hulls, wheels, accelerators,
// mountings and constructs, the materials whose render objects carry the drawn vertices, the textures,
// the animators and the connectors. Parts refer to each other by name; the name tables and the link
// passes turn names into pointers, and the integrity checks verify the result.
//
// Template definitions live in cgs.tpl.h (model, names and links), cgs_measure.tpl.h (transforms and
// measures) and cgs_integrity.tpl.h; cgs.cpp instantiates them for StdDef, the only definition in use.
#pragma once

#include "container/array.h"
#include "container/buffer.h"
#include "general/replacement_file.h"
#include "geometry/mesh.h"
#include "math/object.h"
#include "math/vector.h"
#include "string/str_class.h"
#include "string/string_tables.h"

#include <cstdint>
#include <functional>
#include <type_traits>

class RiffFile;
class RiffChunk;

namespace CGS {

// The definition every geometry template is instantiated with.
struct StdDef
{
    // Collision hulls and visual detail meshes.
    using Hull = ObjectMath::Mesh<TVsDef<float>>;
};

// Bit 0 of the flags of an object, wheel, accelerator or construct: the part is the target of an
// animation trace.
inline constexpr unsigned AnimationTargetFlag = 1;

// The bits of Geometry::remap, one per name table; RemapParts stands for the objects, wheels and
// accelerators together and links the parts afterwards.
inline constexpr int RemapParts = 1, RemapObjects = 2, RemapAnimators = 4, RemapWheels = 8,
                     RemapAccelerators = 16;

// A path of indices into the object tree (see Geometry::remap).
using Path = Array<unsigned, Strategy::Primitive>;
// A name table: name to path.
using NameTable = HashTable<Path, Strategy::Adopt>;
// A 64-bit texture name: eight blank-padded characters, the first in the lowest byte.
using Name64 = std::int64_t;

template <typename T> void loadIdentity(T (&system)[16])
{
    for (unsigned i = 0; i < 16; ++i)
        system[i] = i % 5 == 0 ? 1 : 0;
}

// A 4x4 coordinate system (16 doubles by columns: x axis, y axis, z axis, origin) that can tell an
// owner when it changed.
template <typename T> class System
{
public:
    class Callback
    {
    public:
        virtual ~Callback() = default;
        // The system was changed; world systems that derive from it are due.
        virtual void onSystemChanged() = 0;
    };

    System() { loadIdentity(); }
    void loadIdentity() { CGS::loadIdentity(matrix); }
    // Calls the callback, when one is set.
    void notifyChange()
    {
        if (callback != nullptr)
            callback->onSystemChanged();
    }

    T matrix[16];
    Callback* callback = nullptr;
};

// The empty base that marks a geometry as the holder of material hooks.
class MaterialHook
{
};

// The empty base of the renderer's visual that a material hook names.
class MaterialObject
{
};

// What the renderer's shared texture keeps beside its GL texture: how many layers use it, the content
// kind of its first face, and the texture references to it should name instead (never set by the
// scenery's own table).
class TextureObject
{
public:
    unsigned count = 0;
    unsigned kind = 1;
    TextureObject* forward = nullptr;
};

template <typename Def> class Geometry;
template <typename Def> class SubGeometryA;
namespace Detail {
template <typename Def> class PartIndex;
}
template <typename Def> struct TWheel;
template <typename Def> struct TAccelerator;
template <typename Def> class MaterialA;
template <typename Def> class AnimatorA;
template <typename T, unsigned N> class TraceA;
class TextureResource;

// The operations that animation.h and cgs_file.h document, declared here so that the records below can
// offer them as members too.
template <typename T, unsigned N> void evaluate(const TraceA<T, N>& trace, double time, double (&out)[N]);
template <typename T, unsigned N> void updateSlopes(TraceA<T, N>& trace);
template <typename T, unsigned N> void reverse(TraceA<T, N>& trace);
template <typename Def> double getDuration(const AnimatorA<Def>& animator);
template <typename Def> void reverse(AnimatorA<Def>& animator);
// Which lines of a load its report receives: those a person is shown, or every line.
enum class ReportLines
{
    shown,
    every
};
bool loadFromFile(Geometry<StdDef>& geometry, const char* path, StringTemplate<char>* report,
                  ReportLines lines);
bool saveToFile(const Geometry<StdDef>& geometry, const char* path,
                ::System::Links links = ::System::Links::follow, int* systemError = nullptr);
bool loadEmbedded(Geometry<StdDef>& geometry, RiffFile& riff, TextureResource* source,
                  StringTemplate<char>* report, ReportLines lines);
bool saveEmbedded(const Geometry<StdDef>& geometry, RiffChunk& root);
void linkTextures(MaterialA<StdDef>& material, TextureResource& source);

// ---- textures -----------------------------------------------------------------------------------

// A texture: its 64-bit name and its faces, each one compressed-image field; six faces make a cube map.
class TextureA
{
public:
    using Face = Array<unsigned char, Strategy::Primitive>;

    TextureA() = default;
    TextureA(const TextureA&) = delete;
    // Name and a copy of every face.
    TextureA& operator=(const TextureA& other);

    // Copies the name and takes over the faces; the source is left without faces.
    void adopt(TextureA& source);
    // Each destination texture from first to last (exclusive) gets the name and copies of the faces of
    // the source texture at the same position.
    static void copyRange(const TextureA* first, const TextureA* last, TextureA* destination);
    bool isCubeMap() const { return faces.count() == 6; }

    // Halves both sides of every face (none below 2) and encodes it as PNG. Faces that are too short,
    // already 2 x 2 or cannot be decoded are left alone and reported to the log, when one is given.
    void downSample(StringTemplate<char>* log);
    // Shrinks every face whose width or height exponent is above the exponent to at most 2^exponent
    // per side; exponent 0 does nothing.
    void limitExponent(unsigned char exponent, StringTemplate<char>* log);
    // downSample and limitExponent made aside, with the same log, the texture left as it is: reduced gets
    // as many faces as the texture, each the new face of that index, or empty where the face stays.
    void downSampled(Array<Face, Strategy::Adopt>& reduced, StringTemplate<char>* log) const;
    void exponentLimited(unsigned char exponent, Array<Face, Strategy::Adopt>& reduced,
                         StringTemplate<char>* log) const;
    // Takes over every face of the array that is not empty, at its index (the others stay); needs no
    // memory.
    void takeFaces(Array<Face, Strategy::Adopt>& replacing) noexcept;
    // Calls reduce(texture, logs[i]) for every texture i from first to last (exclusive), several
    // textures at a time. The faces, the logs and the encoder's trace in "compression.log" come out as
    // a serial run in texture order makes them: the traces are written once every texture is done.
    static void reduceRange(TextureA* first, TextureA* last,
                            const std::function<void(TextureA&, StringTemplate<char>&)>& reduce,
                            StringTemplate<char>* logs);

    Name64 name = 0;
    Array<Face, Strategy::Adopt> faces;
};

// A source of textures found by their 64-bit name: the geometry's own list, or a pool shared by
// several geometries (the road tracks' tile textures, the graph textures).
class TextureResource
{
public:
    virtual ~TextureResource() = default;
    virtual unsigned count() const = 0;
    // The first texture of that name, or NULL.
    virtual TextureA* find(Name64 name) = 0;
    // The texture at the index, or NULL past the end.
    virtual TextureA* get(unsigned index) = 0;
};

// The textures a geometry owns.
class LocalTexResource : public TextureResource
{
public:
    unsigned count() const override { return textures.count(); }
    // Linear search in array order.
    TextureA* find(Name64 name) override;
    TextureA* get(unsigned index) override { return index < textures.count() ? &textures[index] : nullptr; }

    Array<TextureA, Strategy::Adopt> textures;
};

// ---- materials ------------------------------------------------------------------------------------

// One texture layer of a material.
struct TLayer
{
    unsigned combiner = 0; // an OpenGL texture-environment mode such as 0x2100 (GL_MODULATE)
    bool cubeMap = false;  // the linked texture has six faces
    bool mirror_map = false;
    bool clamp_x = false;
    bool clamp_y = false;
    // The name a file or the editor gave; a layer whose texture is not found keeps it, and is saved
    // with it, while the layer is linked to no texture.
    Name64 textureName = 0;
    TextureA* texture = nullptr;
    // Set by the editor on the cube layers it adds, so that it can take them away again; files
    // neither read nor write it.
    bool addedCube = false;
};

// The appearance of a material, shared by the scenery's materials and the OBJ importer.
class MaterialInfo
{
public:
    MaterialInfo() = default;
    MaterialInfo(const MaterialInfo&) = delete;
    // Copies everything, the layers element by element.
    MaterialInfo& operator=(const MaterialInfo& source);

    // Equal layer counts, flags and combiners, similar colours, equal shininess and alpha threshold,
    // equal mirror_map on layers whose texture is a cube map. Textures themselves are not compared.
    static bool isSimilar(const MaterialInfo& a, const MaterialInfo& b);
    // Similar, and every layer of both linked to textures with the same encoded faces.
    static bool isIdentical(const MaterialInfo& a, const MaterialInfo& b);
    // Copies the scalar fields and takes over the layers; the source is left without layers.
    void adopt(MaterialInfo& source);

    bool alphaTest = false;
    Array<TLayer, Strategy::Copy> layer_field;
    Math::TVec4<float> ambient{0.2f, 0.2f, 0.2f, 1};
    Math::TVec4<float> diffuse{0.8f, 0.8f, 0.8f, 1};
    Math::TVec4<float> specular{0, 0, 0, 1};
    Math::TVec4<float> emission{0, 0, 0, 1};
    float shininess = 0.5f;
    float alphaThreshold = 0.5f;
};

// A particle of a render object. Files do not carry particles; no operation of the model creates one.
template <typename Def> struct TParticle
{
    float position[3];
};

// The vertices of a render object: vcnt records of vsize() floats each. A record holds the position,
// then the normal (flag bit 0), the tangent (bit 1), the colour RGBA (bit 2) and two floats per
// texture-coordinate layer.
struct VertexPool
{
    static constexpr unsigned NormalFlag = 1, TangentFlag = 2, ColorFlag = 4;

    // Floats per vertex.
    unsigned vsize() const
    {
        return 3 + ((vflags & NormalFlag) ? 3 : 0) + ((vflags & TangentFlag) ? 3 : 0) +
               ((vflags & ColorFlag) ? 4 : 0) + 2u * vlyr;
    }
    // Sizes the float array for the vertices and stores the three values; the floats are not set.
    static void setSize(VertexPool& pool, unsigned vertices, unsigned short layers, unsigned flags);

    Array<float, Strategy::Primitive> vdata;
    unsigned short vlyr = 0;
    unsigned vcnt = 0;
    unsigned vflags = 0;
};

// The drawable vertex and index data of one object at one detail level.
template <typename Def> class RenderObjectA
{
public:
    RenderObjectA() = default;
    RenderObjectA(const RenderObjectA&) = delete;
    RenderObjectA& operator=(const RenderObjectA&) = delete;

    // Takes over indices, counts, vertices, particles, target and detail; the target name is copied.
    void adopt(RenderObjectA& other);

    StringTemplate<char> targetName;
    SubGeometryA<Def>* target = nullptr;
    unsigned detail = 0; // 0 is the finest level
    // All triangles (three indices each) first, then all quads (four each).
    Array<unsigned, Strategy::Primitive> indices;
    unsigned triangles = 0;
    unsigned quads = 0;
    VertexPool vpool;
    Array<TParticle<Def>, Strategy::Copy> particles;
    // The eight corners of the box around the vertex positions (minimum x, y, z varied fastest in z,
    // then y, then x), filled by the editor when it embeds the geometry for picking; never stored in
    // files.
    float corners[8][3] = {};
};

template <typename Def> class MaterialA
{
public:
    // The scenery that embedded the material (its mark, a serial no scenery reuses) and the visual
    // that draws it with that visual's serial, by which a scenery tells a live visual from a freed
    // one; set and cleared by the scenery alone.
    struct Hook
    {
        std::uint64_t owner = 0;
        MaterialObject* object = nullptr;
        std::uint64_t objectSerial = 0;
    };

    MaterialA() = default;
    MaterialA(const MaterialA&) = delete;
    MaterialA& operator=(const MaterialA&) = delete;

    // Takes over info, render objects, layer count and name. The hook stays with each material.
    void adopt(MaterialA& other);
    // Every render object's target from the object table: NULL when no object bears its name.
    void linkRenderObjects(Geometry<Def>& geometry);
    // Every layer's texture from the source by its name (see cgs_file.h).
    void linkTextures(TextureResource& source) { CGS::linkTextures(*this, source); }
    // Every vertex position times the factor.
    void scale(float factor);

    // Sums over the render objects; the forms with a detail level count only that level.
    unsigned countFaces() const; // triangles + quads
    unsigned countFaces(unsigned detail) const;
    unsigned countTriangles() const; // triangles + 2 x quads
    unsigned countTriangles(unsigned detail) const;
    unsigned countQuads() const;
    unsigned countQuads(unsigned detail) const;
    unsigned countVertices() const;

    MaterialInfo info;
    Hook hook;
    Array<RenderObjectA<Def>, Strategy::Adopt> object_field;
    // The texture-coordinate layers every render object of the material carries.
    unsigned short coord_layers = 0;
    StringTemplate<char> name;
};

// ---- animators ------------------------------------------------------------------------------------

// One keyframe step of N channels. Steps follow each other: each begins where the previous one ended,
// the first at 0 (seconds from the start of the animation). value is the change of each channel over
// the step, slope0 and slope1 its derivatives at the start and the end.
template <unsigned N> struct TStep
{
    double begin;
    double end;
    double slope0[N];
    double slope1[N];
    double value[N];
};

// The steps of one animated target, named by the target's name and linked to it.
template <typename T, unsigned N> class TraceA
{
public:
    TraceA() = default;
    TraceA(const TraceA&) = delete;
    TraceA& operator=(const TraceA& other) = default;

    void adopt(TraceA& other);
    // The keyframe operations of animation.h.
    void evaluate(double time, double (&out)[N]) const { CGS::evaluate(*this, time, out); }
    void updateSlopes() { CGS::updateSlopes(*this); }
    void reverse() { CGS::reverse(*this); }

    StringTemplate<char> name;
    T* target = nullptr;
    Array<TStep<N>, Strategy::Copy> steps;
};

template <typename Def> class AnimatorA
{
public:
    // Translation x, y, z and rotation vector x, y, z (its length the angle in degrees).
    using ObjectTrace = TraceA<SubGeometryA<Def>, 6>;
    using AcceleratorTrace = TraceA<TAccelerator<Def>, 1>;
    // Acceleration and brake.
    using WheelTrace = TraceA<TWheel<Def>, 2>;

    AnimatorA() = default;
    AnimatorA(const AnimatorA&) = delete;
    // Name, then every trace copied (name, target and steps).
    AnimatorA& operator=(const AnimatorA& other);

    void adopt(AnimatorA& other);
    // Links every trace to its target by name; traces whose target is missing are dropped for good.
    void link(Geometry<Def>& geometry);
    // True when every trace target lies in the geometry's object tree.
    bool verifyTargets(const Geometry<Def>& geometry) const;
    bool verifyTargets(const Detail::PartIndex<Def>& parts) const;
    // The translations of the object traces times the factor.
    void scale(float factor);
    // See animation.h.
    double getDuration() const { return CGS::getDuration(*this); }
    void reverse() { CGS::reverse(*this); }

    StringTemplate<char> name;
    Array<ObjectTrace, Strategy::Adopt> objectTraces;
    Array<AcceleratorTrace, Strategy::Adopt> acceleratorTraces;
    Array<WheelTrace, Strategy::Adopt> wheelTraces;
};

// ---- parts of objects -----------------------------------------------------------------------------

// A thruster.
template <typename Def> struct TAccelerator
{
    SubGeometryA<Def>* owner = nullptr;
    StringTemplate<char> name;
    double position[3] = {};
    double direction[3] = {};
    double power = 0;
    double zeroEfficiency = 0;
    float flameWidth = 0;
    float flameLength = 0;
    float flameColor[3] = {}; // red, green, blue
    unsigned flags = 0;
};

template <typename Def> struct TWheel
{
    SubGeometryA<Def>* owner = nullptr;
    StringTemplate<char> name;
    double position[3] = {};
    double contraction[3] = {};
    double axis[3] = {};
    double radius = 0;
    double width = 0;
    unsigned flags = 0;
    double power = 0;
    double zeroEfficiency = 0;
    double grip = 0;
    double suspensionStrength = 0;
    double suspensionFriction = 0;
    double rotationFriction = 0;
    double density = 0;
    // The wheel owns both; their traces may aim at any part of the geometry.
    AnimatorA<Def> suspensionAnimator;
    AnimatorA<Def> rotationAnimator;
};

// A payload mounting.
template <typename Def> struct TMounting
{
    static constexpr unsigned DropableFlag = 1, MissileFlag = 2, GunFlag = 4;

    unsigned flags = 0;
    float position[3] = {};
    float direction[3] = {};
    float vertical[3] = {};
    float dimension[3] = {};
    float maxPayload = 0;
};

// Two end points and a direction at which road-track tiles join. Files hold connectors as packed
// 72-byte records.
template <typename Def> struct TConnector
{
    double p0[3];
    double p1[3];
    double direction[3];
};
static_assert(sizeof(TConnector<StdDef>) == 72 && std::is_trivially_copyable_v<TConnector<StdDef>>);

// A construct: a group of wheels of one object, named by wheel.
template <typename Def> struct Tracks
{
    struct Member
    {
        StringTemplate<char> name;
        TWheel<Def>* wheel = nullptr;
    };

    SubGeometryA<Def>* owner = nullptr;
    Array<Member, Strategy::Copy> members;
    unsigned flags = 0;
};

// ---- objects --------------------------------------------------------------------------------------

template <typename Def> struct TMeta
{
    double system[16]; // the local system relative to the parent
    double center[3];
    double radius = 0;
    double volume = 0;
    double density = 1.0;
    // Scales with the geometry; read by the scenery's object entities.
    float detail = 0.1f;
    unsigned flags = 0; // bit 0: AnimationTargetFlag
};

// One object of the tree.
template <typename Def> class SubGeometryA
{
public:
    using Hull = typename Def::Hull;

    SubGeometryA();
    SubGeometryA(const SubGeometryA&) = delete;
    SubGeometryA& operator=(const SubGeometryA&) = delete;

    // Frees children, meshes and parts and restores the defaults; name and centre remain.
    void clear();
    // Takes over the other object's content; the other is left with empty arrays and name.
    void adopt(SubGeometryA& other);

    // Enters this object and its subtree into the name tables selected by the flags (see
    // Geometry::remap); the path buffer holds this object's path.
    void remap(BasicBuffer<unsigned, Strategy::Primitive>& path, Geometry<Def>& geometry, int flags);
    // Points the world-system pointers of the subtree back at their own systems, links the wheel
    // animators and the construct members.
    void link(Geometry<Def>& geometry);
    // What the file loader links, down the subtree: the owner of every accelerator, wheel and
    // construct, and the wheel animators. Construct members wait for the next linkParts.
    void linkOwners(Geometry<Def>& geometry);
    void relinkSystems();
    // world = parent world x local, down the subtree.
    void updateWorldSystems(const double (&parentWorld)[16]);

    // Whether the part lies in this object or below it (by address).
    bool ownsObject(const SubGeometryA* object) const;
    bool ownsWheel(const TWheel<Def>* wheel) const;
    bool ownsAccelerator(const TAccelerator<Def>* accelerator) const;

    // Fills the object report with this subtree's findings; false when there are any.
    bool checkIntegrity(const Geometry<Def>& geometry, const StringTemplate<char>& parentPath) const;
    bool checkIntegrity(const Detail::PartIndex<Def>& parts, const StringTemplate<char>& parentPath) const;

    void scale(float factor);
    // Grows the box by the detail-0 visual vertices of the subtree placed by parent x local (the
    // first vertex found sets it); found tells whether the box already holds one. True when it does
    // afterwards.
    bool extractDimensions(const double (&parentSystem)[16], Math::TBox<float>& box, bool found) const;
    // The box of the object's own detail-0 visual vertices in its local coordinates; a zero box and
    // false when it has none.
    bool getBoundingBox(Math::TBox<float>& box) const;
    // Raises the radius to the largest distance of a world-placed visual vertex from the origin.
    void transformedRadius(float& radius) const;
    // transformedRadius of the object and its whole subtree.
    void extractRadius(float& radius) const;

    Array<SubGeometryA, Strategy::Adopt> child_field;
    Hull hull; // the physical collision hull
    // The visual hull of each detail level (index = level).
    Array<Hull, Strategy::Adopt> vs_hull_field;
    Array<Tracks<Def>, Strategy::Copy> construct_field;
    Array<TAccelerator<Def>, Strategy::Copy> accelerator_field;
    Array<TMounting<Def>, Strategy::Copy> mounting_field;
    Array<TWheel<Def>, Strategy::Copy> wheel_field;
    StringTemplate<char> name;
    TMeta<Def> meta;
    double worldSystem[16]; // parent world x local
    // The world system that drawing follows: the own one, or a linked instance's.
    double (*activeWorldSystem)[16];
};

// ---- the geometry ---------------------------------------------------------------------------------

template <typename Def> class Geometry : public System<double>::Callback, public MaterialHook
{
public:
    using Object = SubGeometryA<Def>;
    using Wheel = TWheel<Def>;
    using Accelerator = TAccelerator<Def>;

    Geometry();
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;

    // Frees objects, materials, animators and connectors, empties the texts and points the texture
    // source and the active root system back at the own ones. Local textures and name tables remain.
    void clear();
    // Takes over the whole content of the other geometry, which is left empty, then links the parts.
    void adopt(Geometry& other);

    // Root-system change: every world system is rebuilt from the own root system.
    void onSystemChanged() override;

    // ---- files (see cgs_file.h) ----
    bool loadFromFile(const char* path, StringTemplate<char>* report = nullptr,
                      ReportLines lines = ReportLines::shown)
    {
        return CGS::loadFromFile(*this, path, report, lines);
    }
    bool saveToFile(const char* path, ::System::Links links = ::System::Links::follow,
                    int* systemError = nullptr) const
    {
        return CGS::saveToFile(*this, path, links, systemError);
    }
    bool loadEmbedded(RiffFile& riff, TextureResource* source, StringTemplate<char>* report = nullptr,
                      ReportLines lines = ReportLines::shown)
    {
        return CGS::loadEmbedded(*this, riff, source, report, lines);
    }
    bool saveEmbedded(RiffChunk& root) const { return CGS::saveEmbedded(*this, root); }

    // ---- whole-tree queries ----
    unsigned getMaxDetail() const;
    bool ownsObject(const Object* object) const;
    bool ownsAccelerator(const Accelerator* accelerator) const;
    bool ownsWheel(const Wheel* wheel) const;
    void clearAnimationTargetFlags();
    void markAnimationTargets();

    // ---- names and links ----
    // The object at the path, or NULL after a fatal report when the path does not fit the tree.
    Object* lookupChild(const unsigned* path, unsigned pathLength) const;
    // The object the object table names, or NULL. An unknown name is tried again without its
    // surrounding blanks (object names are stored trimmed).
    Object* lookupObject(const StringTemplate<char>& name) const;
    Wheel* lookupWheel(const StringTemplate<char>& name) const;
    Accelerator* lookupAccelerator(const StringTemplate<char>& name) const;
    // Rebuilds the name tables the flag bits select (the Remap constants): 1 objects, wheels and
    // accelerators, then linkParts; 2 objects; 4 animators; 8 wheels; 16 accelerators. -1 is
    // everything, -2 everything but the linking.
    void remap(int flags);
    void linkParts();
    // Writes the names of linked targets back into their referrers.
    void refreshNames();
    // Forgets every link that linkParts makes by name (trace targets, render object targets, construct
    // members), so that nothing reaches parts that moved; their names, refreshed before the parts
    // moved, stand for them until the next linkParts. Needs no memory.
    void unlinkParts() noexcept;
    // Points the active root system and every active world system back at the own ones.
    void relinkSystems();
    // Own root system := identity, active pointers back, world systems rebuilt.
    void resetSystems();

    // ---- integrity ----
    // Fills the geometry report; false on any finding.
    bool checkIntegrity() const;
    // checkIntegrity, with a failure reported fatally with the geometry report as message.
    void verifyIntegrity() const;

    // ---- transforms and measures ----
    // A quarter turn taking axis b to axis a (new a = -old b, new b = old a); nothing for equal axes
    // or an axis above 2.
    void swapAxes(unsigned a, unsigned b);
    void translate(const float (&vector)[3]);
    void scale(const float& factor);
    // The box of every detail-0 visual vertex placed by the local systems (the root system is
    // ignored); false, box unchanged, when there is none.
    bool extractDimensions(Math::TBox<float>& box) const;
    // The largest distance of a world-placed visual vertex from the origin.
    void extractRadius(float& radius) const;

    float radius = 0;
    Array<Object, Strategy::Adopt> object_field;
    LocalTexResource localTextures;
    // Where layers find their textures: the local textures unless a shared pool was given; never owned.
    TextureResource* textureSource;
    Array<AnimatorA<Def>, Strategy::Adopt> animator_field;
    Array<TConnector<Def>, Strategy::Copy> connector_field;
    Array<MaterialA<Def>, Strategy::Adopt> material_field;
    StringTemplate<char> info;
    // An XML document kept as text and stored verbatim.
    StringTemplate<char> xml;
    // The own root system unless an instance has borrowed the geometry.
    System<double>* activeRootSystem;
    System<double> rootSystem;
    NameTable objectTable;
    NameTable wheelTable;
    NameTable acceleratorTable;
    // Top-level animators by name; wheel animators as "wheel.animator".
    NameTable animatorTable;

private:
    void updateWorldSystems();
};

// The process-wide reports of the integrity checks: the geometry report begins "errors:", the object
// report "obj_err:". Each check overwrites them; read them right after the check on the same thread.
extern StringTemplate<char> geometryReport;
extern StringTemplate<char> objectReport;

extern template class Geometry<StdDef>;
extern template class SubGeometryA<StdDef>;
extern template class MaterialA<StdDef>;
extern template class RenderObjectA<StdDef>;
extern template class AnimatorA<StdDef>;

} // namespace CGS
