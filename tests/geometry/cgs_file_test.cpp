// CGS geometry files: a vehicle built in code survives a save and a load byte for byte and field for
// field; files built here byte by byte, in the current and in the older chunk forms, read as expected;
// damaged files load or fail cleanly, never touching memory they do not own.
#include "geometry/cgs_file.h"

#include "general/thread_system.h"
#include "geometry_test_support.h"
#include "image/compressed_image.h"
#include "string/name64.h"
#include "string/quoted_bytes.h"
#include "support/failing_bzip2.h"
#include "support/temporary_folder.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using Material = CGS::MaterialA<CGS::StdDef>;
using RenderObject = CGS::RenderObjectA<CGS::StdDef>;
using Animator = CGS::AnimatorA<CGS::StdDef>;
using Hull = CGS::StdDef::Hull;
using String = StringTemplate<char>;
using GeometryTestSupport::buildMesh;

// ---- bytes built by hand -------------------------------------------------------------------------------

// A payload written value by value, little-endian, without any code of the file writer.
struct Bytes
{
    // May hold any byte, NUL among them, since std::string keeps its length.
    std::string data;

    // Appends the lowest byte first by shifting, so the result does not depend on the byte order
    // of the machine: 258 becomes 02 01 00 00. Like the other writers it returns the object, so
    // that a record can be written as one chain of calls.
    Bytes& u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data += static_cast<char>(value >> (8 * i));
        return *this;
    }
    Bytes& u16(std::uint16_t value)
    {
        data += static_cast<char>(value);
        data += static_cast<char>(value >> 8);
        return *this;
    }
    // Takes the bits of the float as they are, without converting the value.
    Bytes& f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
    // The low half goes first and u32 writes its low byte first, which together give the eight
    // bytes in little-endian order.
    Bytes& f64(double value)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
    }
    Bytes& f64s(std::initializer_list<double> values)
    {
        for (double value : values)
            f64(value);
        return *this;
    }
    Bytes& f32s(std::initializer_list<float> values)
    {
        for (float value : values)
            f32(value);
        return *this;
    }
    // Writes the characters alone, without a length or a terminator. A record that needs either
    // has to write it itself.
    Bytes& text(const std::string& characters)
    {
        data += characters;
        return *this;
    }
    // Eight characters, blank-padded.
    Bytes& name8(const std::string& name) { return text((name + "        ").substr(0, 8)); }
    // Implicit, so that a chain of calls can be passed where chunk or list expects a string.
    operator std::string() const { return data; }
};

// A chunk is a four-byte id, the size of its payload and the payload, padded with a zero to an
// even length. The pad byte is not counted in the size: "abc" gives the size 3 and 12 bytes in
// all. The expected offsets in the tests below follow from this rule.
std::string chunk(const char* id, const std::string& payload)
{
    // Takes exactly four bytes and does not stop at a NUL, so ids with any byte can be written.
    // The literal must hold at least four characters.
    std::string bytes(id, 4);
    bytes += Bytes().u32(static_cast<std::uint32_t>(payload.size())).data + payload;
    if (payload.size() % 2 != 0)
        bytes += '\0';
    return bytes;
}

// Plain concatenation, so an empty string among the parts adds nothing. Some tests use that to
// leave out an optional chunk.
std::string join(std::initializer_list<std::string> parts)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += part;
    return joined;
}

// The children follow the header directly. There is no form type after the size as in common RIFF
// files, and the same holds for the RIFF chunk below. The first child therefore starts 8 bytes
// after the header.
std::string list(std::initializer_list<std::string> children)
{
    return chunk("LIST", join(children));
}

std::string riff(std::initializer_list<std::string> children)
{
    return chunk("RIFF", join(children));
}

// A section is two siblings: a DATA chunk with its name and the LIST with its contents. The name
// has to be eight characters, hence the blank in "OBJECTS ". With a 16-byte DATA chunk in front,
// the LIST of a file's first section starts at offset 24 and its first child at 32.
std::string section(const char* name, std::initializer_list<std::string> children)
{
    return chunk("DATA", name) + list(children);
}

// A whole META record: identity system, the defaults after it.
std::string defaultMeta()
{
    // 22 doubles and a float make 180 bytes, the length that the report lines about META chunks
    // name as needed.
    return Bytes()
        .f64s({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
        .f64s({0, 0, 0})
        .f64(0)
        .f64(0)
        .f64(1)
        .f32(0.1f);
}

// ---- geometry built in code ----------------------------------------------------------------------------

// A pyramid: a quad base and four triangles.
void buildPyramid(Hull& mesh, float size)
{
    // The base lists its corners as 3, 2, 1, 0, so that its normal points down, away from the tip.
    // The round trip test checks that normal.
    buildMesh(mesh, {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}, {size / 2, size / 2, size}},
              {{3, 2, 1, 0}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
    // Has to come after the faces are in place, as the edges are made from them.
    mesh.generateEdges();
}

// Adds a trace to any of the three kinds of trace array and fills its steps one after the other
// without gaps: the durations 0.5, 1 and 0.25 give [0, 0.5], [0.5, 1.5] and [1.5, 1.75]. The
// returned reference holds only until the next call on the same array, which may move the
// elements.
template <typename Traces>
auto& addTrace(Traces& traces, const char* name, std::initializer_list<double> durations)
{
    traces.resizePreserveContent(traces.count() + 1);
    auto& trace = traces[traces.count() - 1];
    trace.name = name;
    trace.steps.setSize(static_cast<unsigned>(durations.size()));
    double time = 0;
    unsigned s = 0;
    for (double duration : durations) {
        auto& step = trace.steps[s];
        step.begin = time;
        time += duration;
        step.end = time;
        // The channel count is read from the step's own array, so one function serves object
        // traces with 6 channels, wheel traces with 2 and accelerator traces with 1.
        constexpr unsigned N = sizeof step.value / sizeof step.value[0];
        for (unsigned c = 0; c < N; ++c) {
            // Each channel of a step gets another value, so that channels or steps exchanged on
            // the way through a file show up. The thirds have no exact binary form, so a loss of
            // precision would show as well.
            step.value[c] = 0.25 * (s + 1) + c;
            step.slope0[c] = -0.5 * c;
            step.slope1[c] = 1.0 / 3.0 + s;
        }
        ++s;
    }
    return trace;
}

// Encodes a 16 by 16 image with three channels. The seed shifts all bytes, so textures made with
// different seeds can be told apart.
CGS::TextureA::Face encodeFace(unsigned codec, unsigned char seed)
{
    // Runs of equal bytes, so that bzip2 finds something to compress.
    GenericImage image(16, 16, 3);
    for (unsigned i = 0; i < 16 * 16 * 3; ++i)
        image.data()[i] = static_cast<unsigned char>(seed + i / 40);
    CGS::TextureA::Face face;
    // A count of 0 means that the codec failed. Without this check a face without data could pass
    // through the round trip unnoticed.
    EXPECT_NE(0u, compressImage(image, face, codec));
    return face;
}

// The material's coord_layers has to be set before the call, since the size of a vertex depends on
// it. The object is given by name only and linked later by remap.
void addRenderObject(Material& material, const char* target, unsigned detail, unsigned flags,
                     unsigned triangles, unsigned quads)
{
    material.object_field.resizePreserveContent(material.object_field.count() + 1);
    RenderObject& renderObject = material.object_field[material.object_field.count() - 1];
    renderObject.targetName = target;
    renderObject.detail = detail;
    const unsigned vertices = 5;
    // Sizes the float array from the vertex count, the coordinate layers and the flags, so the
    // loop below fills whatever layout the caller chose.
    CGS::VertexPool::setSize(renderObject.vpool, vertices, material.coord_layers, flags);
    for (unsigned i = 0; i < renderObject.vpool.vdata.count(); ++i)
        renderObject.vpool.vdata[i] = 0.125f * static_cast<float>(i) - 1;
    renderObject.triangles = triangles;
    renderObject.quads = quads;
    // Three indices for each triangle and four for each quad, triangles first. The loader refuses
    // counts and indices that do not add up this way.
    renderObject.indices.setSize(3 * triangles + 4 * quads);
    // The remainder keeps each index within the five vertices, which expectSound requires. The
    // detail shifts the sequence, so that render objects of different levels differ.
    for (unsigned i = 0; i < renderObject.indices.count(); ++i)
        renderObject.indices[i] = (i * 3 + detail) % vertices;
}

// A vehicle with every record kind: three textures of different codecs and a cube map, two materials
// on three detail levels, a body with hulls, accelerators, a mounting, two wheels with animators and
// a construct, a turret with a gun below it, an animator and connectors.
void buildVehicle(Geometry& geometry)
{
    // The line break matters: the reader turns the NULs of an INFO chunk into line breaks, so a
    // text of two lines has to come back as it was.
    geometry.info = "vehicle\nsecond line";
    geometry.xml = "<vehicle wheels=\"2\"/>";
    auto& textures = geometry.localTextures.textures;
    // Sized once, before the layers below take pointers to its elements.
    textures.setSize(4);
    const unsigned codecs[] = {ImageCodec::Uncompressed, ImageCodec::Bzip2, ImageCodec::Png};
    for (unsigned t = 0; t < 3; ++t) {
        textures[t].name = charsToName64(("tex" + std::to_string(t)).c_str());
        textures[t].faces.setSize(1);
        textures[t].faces[0] = encodeFace(codecs[t], static_cast<unsigned char>(t * 40));
    }
    // Six faces make this a cube map. The layer that uses it has its cubeMap flag set by hand
    // here, and the loader has to come to the same flag by itself.
    textures[3].name = charsToName64("sky");
    textures[3].faces.setSize(6);
    for (unsigned f = 0; f < 6; ++f)
        textures[3].faces[f] = encodeFace(ImageCodec::Uncompressed, static_cast<unsigned char>(f));

    geometry.object_field.setSize(1);
    Object& body = geometry.object_field[0];
    body.name = "body";
    body.meta.system[12] = 6;
    body.meta.system[13] = 6.5;
    body.meta.system[14] = 7;
    body.meta.center[0] = 1.5;
    body.meta.center[1] = -2;
    body.meta.center[2] = 0.25;
    body.meta.radius = 3.5;
    body.meta.volume = 12;
    body.meta.density = 0.75;
    body.meta.detail = 0.2f;
    body.vs_hull_field.setSize(3);
    buildPyramid(body.vs_hull_field[0], 2);
    // Detail 1 has vertices but no faces; detail 2 is empty.
    buildMesh(body.vs_hull_field[1], {{0, 0, 0}, {1, 2, 3}}, {});
    // The collision hull is a mesh of its own with a different size, so that mixing it up with a
    // visual hull would show.
    buildPyramid(body.hull, 3);

    body.accelerator_field.setSize(2);
    auto& jet = body.accelerator_field[0];
    jet.name = "jet";
    jet.position[0] = 1;
    jet.direction[2] = -1;
    jet.power = 1000;
    jet.zeroEfficiency = 0.5;
    jet.flameWidth = 0.25f;
    jet.flameLength = 2;
    jet.flameColor[0] = 1;
    jet.flameColor[1] = 0.5f;
    body.accelerator_field[1].power = 7; // no name: an ACC2 of exactly 84 bytes

    // The text of the geometry shows whether the owner is the object itself, so the links have to
    // be set here as the loader sets them for what it reads.
    for (auto& accelerator : body.accelerator_field)
        accelerator.owner = &body;

    body.mounting_field.setSize(1);
    auto& mounting = body.mounting_field[0];
    mounting.flags = CGS::TMounting<CGS::StdDef>::MissileFlag;
    mounting.position[1] = 1;
    mounting.direction[2] = 1;
    mounting.vertical[1] = 1;
    mounting.dimension[0] = 0.5f;
    mounting.maxPayload = 250;

    body.wheel_field.setSize(2);
    // The two wheels differ in name, side and power, so an exchange of their records would be
    // noticed.
    for (unsigned w = 0; w < 2; ++w) {
        auto& wheel = body.wheel_field[w];
        wheel.owner = &body;
        wheel.name = w == 0 ? "wheel_l" : "wheel_r";
        wheel.position[0] = w == 0 ? -1 : 1;
        wheel.contraction[1] = 0.125;
        wheel.axis[0] = 1;
        wheel.radius = 0.5;
        wheel.width = 0.25;
        wheel.power = 100 + w;
        wheel.zeroEfficiency = 0.5;
        wheel.grip = 1.25;
        wheel.suspensionStrength = 2;
        wheel.suspensionFriction = 0.375;
        wheel.rotationFriction = 0.0625;
        wheel.density = 3;
        wheel.suspensionAnimator.name = "spring";
        addTrace(wheel.suspensionAnimator.objectTraces, "body", {0.5});
        wheel.rotationAnimator.name = "spin";
        // Each wheel's rotation animator drives the other wheel. The trace of the first wheel
        // therefore names one that is read later, which works only when names are linked after the
        // whole object has been read.
        addTrace(wheel.rotationAnimator.wheelTraces, w == 0 ? "wheel_r" : "wheel_l", {0.125, 0.375});
    }
    body.construct_field.setSize(1);
    body.construct_field[0].members.setSize(2);
    body.construct_field[0].members[0].name = "wheel_l";
    body.construct_field[0].members[1].name = "wheel_r";

    // The child array is sized before the reference to the turret is taken, and likewise for the
    // gun below it. The gun makes a third level of objects.
    body.child_field.setSize(1);
    Object& turret = body.child_field[0];
    turret.name = "turret";
    turret.meta.system[13] = 1;
    turret.meta.center[0] = turret.meta.center[1] = turret.meta.center[2] = 0;
    turret.vs_hull_field.setSize(1);
    buildMesh(turret.vs_hull_field[0], {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    turret.vs_hull_field[0].generateEdges();
    turret.child_field.setSize(1);
    Object& gun = turret.child_field[0];
    gun.name = "gun";
    gun.meta.system[14] = 0.5;
    gun.meta.center[0] = gun.meta.center[1] = gun.meta.center[2] = 0;
    buildMesh(gun.hull, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    gun.hull.generateEdges();

    geometry.material_field.setSize(2);
    Material& paint = geometry.material_field[0];
    paint.name = "paint";
    paint.info.alphaTest = true;
    paint.info.ambient = {0.1f, 0.2f, 0.3f, 1};
    paint.info.specular = {0.5f, 0.5f, 0.5f, 1};
    paint.info.emission = {0, 0.25f, 0, 1};
    paint.info.shininess = 16;
    paint.info.alphaThreshold = 0.25f;
    paint.info.layer_field.setSize(2);
    paint.info.layer_field[0].combiner = 0x2100;
    paint.info.layer_field[0].clamp_x = true;
    paint.info.layer_field[0].textureName = textures[1].name;
    // The pointer and the name both say which texture is meant. The pointer leads into
    // localTextures, so that array must not be resized from here on.
    paint.info.layer_field[0].texture = &textures[1];
    paint.info.layer_field[1].combiner = 0x2101;
    paint.info.layer_field[1].mirror_map = true;
    paint.info.layer_field[1].clamp_y = true;
    paint.info.layer_field[1].textureName = textures[3].name;
    paint.info.layer_field[1].texture = &textures[3];
    paint.info.layer_field[1].cubeMap = true;
    // Has to precede the render objects, whose vertex layout depends on it.
    paint.coord_layers = 1;
    // The three render objects use different flags, so that several vertex sizes pass through the
    // file: normals with colours, normals alone and the flags 7.
    addRenderObject(paint, "body", 0, CGS::VertexPool::NormalFlag | CGS::VertexPool::ColorFlag, 2, 1);
    addRenderObject(paint, "body", 1, CGS::VertexPool::NormalFlag, 1, 0);
    addRenderObject(paint, "gun", 2, 7, 0, 2);
    Material& glass = geometry.material_field[1];
    glass.name = "glass";
    glass.coord_layers = 0;
    addRenderObject(glass, "turret", 0, 0, 3, 0);

    geometry.animator_field.setSize(1);
    Animator& open = geometry.animator_field[0];
    open.name = "open";
    // Three steps, two traces of one kind and one each of the others. The gun's trace names an
    // object two levels down.
    addTrace(open.objectTraces, "turret", {0.5, 1.0, 0.25});
    addTrace(open.objectTraces, "gun", {0.125});
    addTrace(open.acceleratorTraces, "jet", {2, 0.5});
    addTrace(open.wheelTraces, "wheel_r", {1});

    geometry.connector_field.setSize(2);
    for (unsigned c = 0; c < 2; ++c) {
        auto& connector = geometry.connector_field[c];
        for (unsigned k = 0; k < 3; ++k) {
            connector.p0[k] = c + k;
            connector.p1[k] = -0.5 * (c + k);
            connector.direction[k] = k == 2 ? 1 : 0;
        }
    }
    // Links the names in traces and render objects to their targets, so it comes last, when none
    // of the arrays is resized any more. The dump shows links as well as values, so an unlinked
    // geometry would not compare equal to a loaded one.
    geometry.remap(-1);
}

// ---- a text of every stored field, for comparing geometries ------------------------------------------

struct Dump
{
    // The text so far. Comparing two of these instead of fields one by one lets a failed test show
    // where the geometries differ.
    std::string text;

    Dump& operator<<(const std::string& part)
    {
        text += part;
        return *this;
    }
    Dump& operator<<(const char* part) { return *this << std::string(part); }
    // Uses the stored length and not the first NUL, and sets quotes, so that an empty name and one
    // with blanks at its end stay visible.
    Dump& operator<<(const String& part)
    {
        return *this << ('"' + std::string(part.c_str(), part.length()) + '"');
    }
    // Seventeen significant digits are enough to tell any two different doubles apart, so equal
    // text means equal values. Integers, flags and floats go through here too and convert to
    // double without loss.
    Dump& operator<<(double value)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %.17g", value);
        return *this << std::string(buffer);
    }
    // Takes arrays by reference with their length, so that positions, matrices and colours are
    // written whole without a count from the caller.
    template <typename T, std::size_t N> Dump& operator<<(const T (&values)[N])
    {
        for (const T& value : values)
            *this << static_cast<double>(value);
        return *this;
    }
};

// Pointers differ between two geometries, so links are written as positions in the array they
// point into. The element has to lie in that array. Null becomes 4294967295.
template <typename T, typename S> unsigned indexOf(const Array<T, S>& array, const void* element)
{
    return element == nullptr ? 0xFFFFFFFFu
                              : static_cast<unsigned>(static_cast<const T*>(element) - array.data());
}

// Writes faces and edges through vertex positions in the array, so two meshes compare equal when
// they have the same shape and the same order of elements.
void dumpMesh(Dump& out, const Hull& mesh)
{
    out << "\n  mesh";
    for (const auto& vertex : mesh.vertex_field)
        out << vertex.position;
    out << "\n  triangles";
    for (const auto& triangle : mesh.triangle_field) {
        for (const auto* corner : triangle.v)
            out << indexOf(mesh.vertex_field, corner);
    }
    out << "\n  quads";
    for (const auto& quad : mesh.quad_field) {
        for (const auto* corner : quad.v)
            out << indexOf(mesh.vertex_field, corner);
    }
    out << "\n  edges";
    for (const auto& edge : mesh.edge_field) {
        out << indexOf(mesh.vertex_field, edge.v[0]) << indexOf(mesh.vertex_field, edge.v[1]);
        // Tells the two kinds of faces apart by sign: triangle 2 is written as 2 and quad 2 as -3.
        // The edge chunks of the file number quads the same way.
        for (const auto& neighbor : edge.neighbor)
            out << (neighbor.isQuad ? -1.0 - indexOf(mesh.quad_field, neighbor.face)
                                    : indexOf(mesh.triangle_field, neighbor.face));
    }
}

void dumpAnimator(Dump& out, const Animator& animator)
{
    out << "\n animator " << animator.name;
    // Generic, as the three arrays hold different trace types. Only whether the target is linked
    // is written. Which one it is follows from the trace's name.
    const auto traces = [&](const auto& list, const char* kind) {
        for (const auto& trace : list) {
            out << "\n  " << kind << " " << trace.name << (trace.target != nullptr ? " linked" : " unlinked");
            for (const auto& step : trace.steps)
                out << " [" << step.begin << step.end << step.value << step.slope0 << step.slope1 << "]";
        }
    };
    traces(animator.objectTraces, "object");
    traces(animator.acceleratorTraces, "accelerator");
    traces(animator.wheelTraces, "wheel");
}

// Writes the object, then its children by calling itself, so nesting shows through the order of
// the lines. Any field that should survive a save has to be written here, or a loss of it goes
// unnoticed.
void dumpObject(Dump& out, const Object& object)
{
    out << "\nobject " << object.name << object.meta.system << object.meta.center << object.meta.radius
        << object.meta.volume << object.meta.density << object.meta.detail;
    for (const Hull& hull : object.vs_hull_field)
        dumpMesh(out, hull);
    out << "\n collision";
    // The label keeps the collision hull apart from the visual hulls, which dumpMesh writes in the
    // same form.
    dumpMesh(out, object.hull);
    for (const auto& accelerator : object.accelerator_field)
        out << "\n accelerator " << accelerator.name << (accelerator.owner == &object ? " owned" : " stray")
            << accelerator.position << accelerator.direction << accelerator.power
            << accelerator.zeroEfficiency << accelerator.flameWidth << accelerator.flameLength
            << accelerator.flameColor;
    for (const auto& mounting : object.mounting_field)
        out << "\n mounting" << mounting.flags << mounting.position << mounting.direction << mounting.vertical
            << mounting.dimension << mounting.maxPayload;
    for (const auto& wheel : object.wheel_field) {
        out << "\n wheel " << wheel.name << (wheel.owner == &object ? " owned" : " stray") << wheel.position
            << wheel.contraction << wheel.axis << wheel.radius << wheel.width << wheel.power
            << wheel.zeroEfficiency << wheel.grip << wheel.suspensionStrength << wheel.suspensionFriction
            << wheel.rotationFriction << wheel.density;
        dumpAnimator(out, wheel.suspensionAnimator);
        dumpAnimator(out, wheel.rotationAnimator);
    }
    for (const auto& construct : object.construct_field) {
        out << "\n construct";
        for (const auto& member : construct.members)
            out << " " << member.name;
    }
    for (const Object& child : object.child_field)
        dumpObject(out, child);
}

std::string dump(const Geometry& geometry)
{
    Dump out;
    out << "info " << geometry.info << "\nxml " << geometry.xml;
    for (const auto& texture : geometry.localTextures.textures) {
        out << "\ntexture " << name64ToString(texture.name);
        // The encoded bytes as they are, so a face has to come back without being encoded again.
        for (const auto& face : texture.faces)
            out << " face " << std::string(reinterpret_cast<const char*>(face.data()), face.count());
    }
    for (const Material& material : geometry.material_field) {
        const auto& info = material.info;
        out << "\nmaterial " << material.name << info.alphaTest << info.ambient.x << info.ambient.y
            << info.ambient.z << info.ambient.w << info.diffuse.x << info.diffuse.y << info.diffuse.z
            << info.diffuse.w << info.specular.x << info.specular.y << info.specular.z << info.specular.w
            << info.emission.x << info.emission.y << info.emission.z << info.emission.w << info.shininess
            << info.alphaThreshold << material.coord_layers;
        for (const auto& layer : info.layer_field)
            out << "\n layer" << layer.combiner << layer.mirror_map << layer.clamp_x << layer.clamp_y << " "
                << name64ToString(layer.textureName) << (layer.texture != nullptr ? " linked" : " unlinked")
                << layer.cubeMap;
        for (const RenderObject& renderObject : material.object_field) {
            // Both the stored name and the name of the linked object, so a link that leads to the
            // wrong object shows although the stored name is right.
            out << "\n render " << renderObject.targetName
                << (renderObject.target != nullptr ? renderObject.target->name : String("(none)"))
                << renderObject.detail << renderObject.triangles << renderObject.quads
                << renderObject.vpool.vlyr << renderObject.vpool.vcnt << renderObject.vpool.vflags << "\n  ";
            for (float value : renderObject.vpool.vdata)
                out << value;
            out << "\n  ";
            for (unsigned index : renderObject.indices)
                out << index;
        }
    }
    for (const Object& object : geometry.object_field)
        dumpObject(out, object);
    for (const Animator& animator : geometry.animator_field)
        dumpAnimator(out, animator);
    for (const auto& connector : geometry.connector_field)
        out << "\nconnector" << connector.p0 << connector.p1 << connector.direction;
    return out.text;
}

// ---- helpers -------------------------------------------------------------------------------------------

struct TLoaded
{
    // Starts as false, and the report stays empty unless the load wrote something.
    bool loaded = false;
    std::string report;
};

// Goes through a real file in a folder of its own, so the tests cover opening and reading as a
// user's load does. The text of the report is copied out and does not depend on the folder or the
// geometry.
TLoaded loadBytes(Geometry& geometry, const std::string& bytes)
{
    TemporaryFolder folder;
    const std::string path = folder.write("file.cgs", bytes);
    String report;
    TLoaded result;
    result.loaded = geometry.loadFromFile(path.c_str(), &report);
    result.report = report.c_str();
    return result;
}

// The counterpart of loadBytes. A save that fails is recorded as a failure but does not stop the
// test, which then goes on with whatever can be read from the path.
std::string saveBytes(const Geometry& geometry)
{
    TemporaryFolder folder;
    const std::string path = folder.path("file.cgs");
    EXPECT_TRUE(geometry.saveToFile(path.c_str()));
    return TemporaryFolder::readFile(path);
}

// Every mesh of the tree passes the check and every render object's indices fit its vertices.
void expectSound(const Geometry& geometry)
{
    // A lambda cannot name itself, so it is passed to itself as the last argument in order to
    // reach the children.
    const auto objects = [](const Object& object, auto& self) -> void {
        // The error text is shared by all hulls, so it is read right after the check it belongs
        // to.
        EXPECT_TRUE(object.hull.valid()) << Hull::errorStr().c_str();
        for (const Hull& hull : object.vs_hull_field)
            EXPECT_TRUE(hull.valid()) << Hull::errorStr().c_str();
        for (const Object& child : object.child_field)
            self(child, self);
    };
    for (const Object& object : geometry.object_field)
        objects(object, objects);
    for (const Material& material : geometry.material_field) {
        for (const RenderObject& renderObject : material.object_field) {
            // A render object without its target must have been dropped at linking, so none may be
            // left here.
            EXPECT_NE(nullptr, renderObject.target);
            // The counts and the index array have to agree exactly, since drawing takes the
            // triangles from the front and the quads after them. An index at or beyond the vertex
            // count would read past the vertex data.
            EXPECT_EQ(renderObject.indices.count(), 3 * renderObject.triangles + 4 * renderObject.quads);
            for (unsigned index : renderObject.indices)
                EXPECT_LT(index, renderObject.vpool.vcnt);
            // The array holds floats, so its length is the vertex count times the floats of one
            // vertex.
            EXPECT_EQ(renderObject.vpool.vdata.count(), renderObject.vpool.vcnt * renderObject.vpool.vsize());
        }
    }
}

} // namespace

// ---- round trip ----------------------------------------------------------------------------------------

TEST(CgsFile, VehicleSurvivesSaveAndLoadByteForByte)
{
    // Goes round once and compares in two ways. The dump shows that the loaded geometry has the
    // same fields, and saving it again shows that the file has the same bytes, which would also
    // catch something the dump leaves out.
    Geometry original;
    buildVehicle(original);
    const std::string saved = saveBytes(original);

    Geometry loaded;
    const TLoaded result = loadBytes(loaded, saved);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ("", result.report);
    EXPECT_EQ(dump(original), dump(loaded));
    EXPECT_EQ(saved, saveBytes(loaded));
    expectSound(loaded);
    // Run before checkIntegrity, as in the other test that checks a loaded geometry this way.
    loaded.remap(-1);
    EXPECT_TRUE(loaded.checkIntegrity()) << CGS::geometryReport.c_str();

    // The links and measures the loader adds.
    EXPECT_EQ(6u, loaded.material_field[0].info.layer_field[1].texture->faces.count());
    EXPECT_TRUE(loaded.material_field[0].info.layer_field[1].cubeMap);
    EXPECT_EQ(&loaded.object_field[0].child_field[0], loaded.animator_field[0].objectTraces[0].target);
    const Object& gun = loaded.object_field[0].child_field[0].child_field[0];
    // The origins add up through the tree: the body at y = 6.5 and the turret at 1 give 7.5, and
    // the body at z = 7 and the gun at 0.5 give the same height. A level left out would change one
    // of the sums.
    EXPECT_DOUBLE_EQ(6.5 + 1, gun.worldSystem[13]);
    EXPECT_DOUBLE_EQ(7 + 0.5, gun.worldSystem[14]);
    EXPECT_GT(loaded.radius, 0);
    // The third hull is empty and must be kept all the same, since the position of a visual hull
    // in the array is its detail level.
    EXPECT_EQ(3u, loaded.object_field[0].vs_hull_field.count());
    // The collision hull's normals: the base quad faces down.
    const auto& base = loaded.object_field[0].hull.quad_field[0];
    EXPECT_FLOAT_EQ(-1, base.normal[2]);
}

TEST(CgsFile, FrameIsWrittenAsLaidOut)
{
    // Pins the layout byte by byte: even an empty geometry writes its five sections, with an empty
    // CNCT chunk in the last, while the empty info and XML texts write no chunk.
    Geometry empty;
    const std::string saved = saveBytes(empty);
    const std::string expected =
        riff({chunk("VERS", Bytes().u32(258)), section("TEXTURES", {}), section("MATERIAL", {}),
              section("OBJECTS ", {}), section("ANIMATOR", {}), section("CONNECTR", {chunk("CNCT", "")})});
    EXPECT_EQ(expected, saved);

    // A short XML text, whose bzip2 stream is longer than itself, is kept.
    Geometry withXml;
    withXml.xml = "<a/>";
    Geometry loaded;
    ASSERT_TRUE(loadBytes(loaded, saveBytes(withXml)).loaded);
    EXPECT_STREQ("<a/>", loaded.xml.c_str());
}

// ---- hand-built files ----------------------------------------------------------------------------------

TEST(CgsFile, CurrentFormBuiltByHandReads)
{
    // A trace record in the current form: the length of the name, the name, then steps of 152
    // bytes, each a duration and 6 values, 6 slopes at the start and 6 at the end. The file stores
    // durations and no begin or end times. The 100 bytes behind the third step are less than a
    // fourth.
    const std::string trace = Bytes()
                                  .u32(4)
                                  .text("body")
                                  .f64(0.5)
                                  .f64s({1, 2, 3, 4, 5, 6})
                                  .f64s({0, 0, 0, 0, 0, 0})
                                  .f64s({0, 0, 0, 0, 0, 0.5})
                                  .f64(1.0)
                                  .f64s({1, 1, 1, 1, 1, 1})
                                  .f64s({0, 0, 0, 0, 0, 0})
                                  .f64s({0, 0, 0, 0, 0, 0})
                                  .f64(0.25)
                                  .f64s({2, 2, 2, 2, 2, 2})
                                  .f64s({0, 0, 0, 0, 0, 0})
                                  .f64s({0, 0, 0, 0, 0, 0})
                                  .text(std::string(100, 'x')); // a partial record, left out
    // A whole file in the current form, written without the writer, so that an error made alike in
    // writing and reading cannot hide. It holds one of almost everything, with different numbers
    // in neighbouring fields, so that a field read from the wrong place gives a wrong value.
    const std::string file = riff({
        chunk("VERS", Bytes().u32(258)),
        chunk("INFO", std::string("a\0b", 3)),
        section("TEXTURES",
                {chunk("ID  ", Bytes().name8("rock")), chunk("FACE", "abc"), chunk("FACE", "de")}),
        section(
            "MATERIAL",
            {list({chunk("MATR", Bytes()
                                     .u32(1)
                                     .f32s({0.1f, 0.2f, 0.3f, 0.4f})
                                     .f32s({0.5f, 0.6f, 0.7f, 0.8f})
                                     .f32s({0.9f, 1.0f, 1.1f, 1.2f}) // emission
                                     .f32s({1.3f, 1.4f, 1.5f, 1.6f}) // specular
                                     .f32(8)
                                     .f32(0.75f)),
                   chunk("NAME", std::string("stone\0", 6)),
                   chunk("TLYR", Bytes().u32(0x2100).u32(2 | 8).name8("rock")), chunk("VCRD", Bytes().u16(1)),
                   list({chunk("ROB3", Bytes().u32(3).u32(1).u32(2).text("body")),
                         chunk("RVTX", Bytes().f32s({0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 1, 0, 0, 0,
                                                     0, 1, 1, 0, 0, 1, 0,    0,    1, 0, 1, 0})),
                         chunk("IOBJ", Bytes().u32(0).u32(1).u32(2)),
                         chunk("ICMP", Bytes().u32(1).u32(0))})})}),
        section(
            "OBJECTS ",
            {chunk("OBJ ", " body\t"),
             list({chunk("META", Bytes()
                                     .f64s({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1})
                                     .f64s({0.5, 0.25, 0.125})
                                     .f64(2)
                                     .f64(3)
                                     .f64(4)
                                     .f32(0.5f)),
                   // Detail 0: a triangle whose edge links quad 2 (none), triangle 0 and no face.
                   chunk("VVX3", Bytes().f32s({0, 0, 0, 1, 0, 0, 0, 1, 0})),
                   chunk("VFC3", Bytes().u32(0).u32(1).u32(2)), chunk("VFC4", ""),
                   chunk("VEDG",
                         Bytes()
                             .u32(0)
                             .u32(1)
                             .u32(0)
                             .u32(0x7fffffff)
                             .u32(1)
                             .u32(2)
                             .u32(static_cast<std::uint32_t>(-3))
                             .u32(0)),
                   // Detail 1: vertices only; its empty face chunks do not take detail 2's faces.
                   chunk("VVX3", Bytes().f32s({0, 0, 0, 2, 0, 0, 0, 2, 0})), chunk("VFC3", ""),
                   chunk("VFC4", ""), chunk("VEDG", ""),
                   chunk("VVX3", Bytes().f32s({0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 3, 0})), chunk("VFC3", ""),
                   chunk("VFC4", Bytes().u32(0).u32(1).u32(2).u32(3)), chunk("VEDG", ""),
                   chunk("HVX3", Bytes().f32s({0, 0, 0, 1, 0, 0, 0, 1, 0})),
                   chunk("HTRI", Bytes().u32(0).u32(1).u32(2)), chunk("HQAD", ""),
                   chunk("HEDG", Bytes().u32(0).u32(1).u32(0).u32(0x7fffffff)),
                   chunk("ACC2", Bytes().f64s({1, 2, 3}).f64s({0, 0, 1}).f64(50).f64(0.5).f32(1).f32(2).f32s(
                                     {1, 0, 0})),
                   chunk(
                       "MNT ",
                       Bytes().u32(4).f32s({1, 2, 3}).f32s({0, 0, 1}).f32s({0, 1, 0}).f32s({1, 1, 2}).f32(9)),
                   chunk("WHL2", Bytes()
                                     .f64s({1, 0, 0})
                                     .f64s({0, 0.5, 0})
                                     .f64s({1, 0, 0})
                                     .f64(0.4)
                                     .f64(0.2)
                                     .f64s({10, 0.5, 1.5, 2, 0.25, 0.125, 7})
                                     .text("front")),
                   chunk("ANIM", "bounce"), list({chunk("OTR2", trace)}), chunk("ANIM", "roll"), list({}),
                   chunk("TRK2", Bytes().u32(2).u32(5).text("front").u32(4).text("back")),
                   chunk("OBJ ", "child"), list({chunk("META", defaultMeta())})})}),
        section("ANIMATOR", {chunk("ANIM", " lift "), list({chunk("OTR2", trace)})}),
        section("CONNECTR", {chunk(
                                "CNCT", Bytes()
                                            .f64s({1, 2, 3, 4, 5, 6, 7, 8, 9})
                                            .f64s({9, 8, 7, 6, 5, 4, 3, 2, 1})
                                            .text(std::string(6, '\0')))}),
    });

    Geometry geometry;
    const TLoaded result = loadBytes(geometry, file);
    ASSERT_TRUE(result.loaded) << result.report;
    // Each report line starts with the place in the code that wrote it. The tests put it in front
    // of the expected text.
    const std::string at = "CGS::Geometry<class CGS::StdDef>::loadEmbedded: ";
    // Bytes too few for a record may have been meant as one or not: the line names the bytes.
    EXPECT_EQ(
        result.report,
        at +
            "the 100 bytes at the end of object trace 0 of the suspension animator of wheel 0 of object "
            "\"body\" (0) at offset 1372 are too few for a step\n" +
            at +
            "the 100 bytes at the end of object trace 0 of animator \"lift\" (0) at offset 2250 are too "
            "few for a step\n" +
            at + "the 6 bytes at the end of the CNCT chunk at offset 2846 are too few for a connector\n");
    // The NUL between the two parts of the INFO chunk is read as a line break.
    EXPECT_STREQ("a\nb", geometry.info.c_str());

    ASSERT_EQ(1u, geometry.localTextures.textures.count());
    const CGS::TextureA& rock = geometry.localTextures.textures[0];
    EXPECT_STREQ("rock", name64ToString(rock.name).c_str());
    // The two FACE chunks after the ID both belong to the texture named by it. The second one has
    // a single pad byte less than the first, so this also covers payloads of odd and even length.
    ASSERT_EQ(2u, rock.faces.count());
    EXPECT_EQ(std::string("de"), std::string(reinterpret_cast<const char*>(rock.faces[1].data()), 2));

    ASSERT_EQ(1u, geometry.material_field.count());
    const Material& stone = geometry.material_field[0];
    EXPECT_STREQ("stone", stone.name.c_str());
    EXPECT_TRUE(stone.info.alphaTest);
    // The record stores the emission before the specular colour, so these two checks would fail if
    // the reader took them the other way round.
    EXPECT_FLOAT_EQ(0.9f, stone.info.emission.x);
    EXPECT_FLOAT_EQ(1.6f, stone.info.specular.w);
    EXPECT_FLOAT_EQ(8, stone.info.shininess);
    EXPECT_FLOAT_EQ(0.75f, stone.info.alphaThreshold);
    ASSERT_EQ(1u, stone.info.layer_field.count());
    const CGS::TLayer& layer = stone.info.layer_field[0];
    EXPECT_EQ(0x2100u, layer.combiner);
    // The flags 2 and 8 in the layer record stand for the mirror map and the clamp along y. The
    // clamp along x is not among them and stays off.
    EXPECT_TRUE(layer.mirror_map);
    EXPECT_FALSE(layer.clamp_x);
    EXPECT_TRUE(layer.clamp_y);
    EXPECT_EQ(&rock, layer.texture);
    EXPECT_FALSE(layer.cubeMap);
    ASSERT_EQ(1u, stone.object_field.count());
    const RenderObject& renderObject = stone.object_field[0];
    EXPECT_EQ(2u, renderObject.detail);
    // Three floats of position, three of normal and two for the one coordinate layer. Element 6 is
    // therefore the first coordinate of the first vertex.
    EXPECT_EQ(8u, renderObject.vpool.vsize());
    EXPECT_FLOAT_EQ(0.5f, renderObject.vpool.vdata[6]);
    EXPECT_EQ(1u, renderObject.triangles);
    EXPECT_EQ(&geometry.object_field[0], renderObject.target);

    ASSERT_EQ(1u, geometry.object_field.count());
    const Object& body = geometry.object_field[0];
    // The name in the file has a blank in front and a tab behind it, and both are taken off.
    EXPECT_STREQ("body", body.name.c_str());
    EXPECT_DOUBLE_EQ(6, body.meta.system[13]);
    EXPECT_DOUBLE_EQ(0.125, body.meta.center[2]);
    EXPECT_DOUBLE_EQ(4, body.meta.density);
    EXPECT_FLOAT_EQ(0.5f, body.meta.detail);
    // Each VVX3 chunk starts a hull, even one whose faces are empty. If the second hull were
    // skipped, the quad of the third would move to the wrong detail level.
    ASSERT_EQ(3u, body.vs_hull_field.count());
    const Hull& detail0 = body.vs_hull_field[0];
    ASSERT_EQ(2u, detail0.edge_field.count());
    // The first edge links triangle 0. The value 0x7fffffff on its other side means that there is
    // no face.
    EXPECT_EQ(&detail0.triangle_field[0], detail0.edge_field[0].neighbor[0].face);
    EXPECT_FALSE(detail0.edge_field[0].neighbor[1].isSet());
    // -3 names quad 2, which does not exist; the link moves to the triangle.
    EXPECT_EQ(&detail0.triangle_field[0], detail0.edge_field[1].neighbor[0].face);
    EXPECT_FALSE(detail0.edge_field[1].neighbor[1].isSet());
    EXPECT_EQ(3u, body.vs_hull_field[1].vertex_field.count());
    EXPECT_EQ(0u, body.vs_hull_field[1].quad_field.count());
    EXPECT_EQ(1u, body.vs_hull_field[2].quad_field.count());
    EXPECT_EQ(1u, body.hull.triangle_field.count());
    // The file holds no normals for the hull. The loader works them out from the corners, and the
    // order 0, 1, 2 in the plane z = 0 makes them point up.
    EXPECT_FLOAT_EQ(1, body.hull.triangle_field[0].normal[2]);
    EXPECT_FLOAT_EQ(1, body.hull.edge_field[0].normal[2]);
    EXPECT_FLOAT_EQ(1, body.hull.vertex_field[0].normal[2]);

    ASSERT_EQ(1u, body.accelerator_field.count());
    // The ACC2 record ends after its 84 fixed bytes, so there is nothing left for a name.
    EXPECT_TRUE(body.accelerator_field[0].name.isEmpty());
    EXPECT_DOUBLE_EQ(50, body.accelerator_field[0].power);
    EXPECT_FLOAT_EQ(2, body.accelerator_field[0].flameLength);
    ASSERT_EQ(1u, body.mounting_field.count());
    EXPECT_EQ(4u, body.mounting_field[0].flags);
    EXPECT_FLOAT_EQ(2, body.mounting_field[0].dimension[2]);
    EXPECT_FLOAT_EQ(9, body.mounting_field[0].maxPayload);
    ASSERT_EQ(1u, body.wheel_field.count());
    const auto& front = body.wheel_field[0];
    EXPECT_STREQ("front", front.name.c_str());
    EXPECT_DOUBLE_EQ(0.4, front.radius);
    EXPECT_DOUBLE_EQ(7, front.density);
    EXPECT_EQ(&body, front.owner);
    // The first ANIM and LIST after a wheel record are its suspension animator and the second pair
    // its rotation animator. The empty LIST gives "roll" no traces.
    EXPECT_STREQ("bounce", front.suspensionAnimator.name.c_str());
    EXPECT_EQ(1u, front.suspensionAnimator.objectTraces.count());
    EXPECT_STREQ("roll", front.rotationAnimator.name.c_str());
    ASSERT_EQ(1u, body.construct_field.count());
    ASSERT_EQ(2u, body.construct_field[0].members.count());
    EXPECT_STREQ("back", body.construct_field[0].members[1].name.c_str());
    ASSERT_EQ(1u, body.child_field.count());
    EXPECT_STREQ("child", body.child_field[0].name.c_str());

    ASSERT_EQ(1u, geometry.animator_field.count());
    const Animator& lift = geometry.animator_field[0];
    EXPECT_STREQ("lift", lift.name.c_str());
    ASSERT_EQ(1u, lift.objectTraces.count());
    const auto& steps = lift.objectTraces[0].steps;
    ASSERT_EQ(3u, steps.count());
    // The durations 0.5, 1 and 0.25 are added up on reading: the second step runs from 0.5 to 1.5
    // and the third ends at 1.75.
    EXPECT_DOUBLE_EQ(0.5, steps[1].begin);
    EXPECT_DOUBLE_EQ(1.5, steps[1].end);
    EXPECT_DOUBLE_EQ(1.75, steps[2].end);
    EXPECT_DOUBLE_EQ(3, steps[0].value[2]);
    EXPECT_DOUBLE_EQ(0.5, steps[0].slope1[5]);
    EXPECT_EQ(&body, lift.objectTraces[0].target);

    // The chunk has 150 bytes: two records of 72 and 6 left over, which are reported and not read
    // as a third connector.
    ASSERT_EQ(2u, geometry.connector_field.count());
    EXPECT_DOUBLE_EQ(8, geometry.connector_field[0].direction[1]);
    EXPECT_DOUBLE_EQ(9, geometry.connector_field[1].p0[0]);
}

// The record forms that files written before the current one use, together in a file without a
// VERS chunk. Names have fixed eight characters here, hull vertices and faces carry extra words,
// and some records are shorter, with defaults in place of what they lack.
TEST(CgsFile, OlderFormsBuiltByHandRead)
{
    // An older trace: a name of eight characters without a length, then two steps of half a
    // second. The numbers of step 0 are all 1 and those of step 1 all 2, so a check on a value
    // tells from which step it was read.
    const auto oldTrace = [](const char* name, unsigned channels) {
        Bytes bytes;
        bytes.name8(name);
        for (int s = 0; s < 2; ++s) {
            bytes.f64(0.5);
            for (unsigned k = 0; k < 3 * channels; ++k)
                bytes.f64(s + 1);
        }
        return bytes.data;
    };
    const std::string file = riff({
        chunk("IDNT", std::string("first\0middle\0last\0tail", 22)),
        section(
            "MATERIAL",
            {list(
                {chunk(
                     "MATR",
                     Bytes().u32(0).f32s({0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}).f32(1).f32(0.5f)),
                 chunk("VINF", Bytes().u32(5).u32(2)),
                 list({chunk("ROB2", Bytes().name8("hull").u32(2).u32(0).u32(1)),
                       chunk("RVTX", std::string(2 * 7 * 4, '\0')),
                       chunk("IOBJ", Bytes().u32(0).u32(1).u32(0).u32(0).u32(1).u32(0).u32(1)),
                       chunk("SOBJ", Bytes().u32(3)), chunk("QOBJ", Bytes().u32(4))}),
                 list({chunk("ROBJ", Bytes().text(std::string(20, 'z')).u32(1).u32(0).u32(3)),
                       chunk("RVTX", std::string(1 * 10 * 4, '\0'))}),
                 list({chunk("ROB2", Bytes().name8("hull").u32(1).u32(0).u32(0)),
                       chunk("RVTX", std::string(7 * 4, '\0')),
                       chunk("IOBJ", Bytes().u32(0).u32(0).u32(0))})})}),
        section("OBJECTS ",
                {chunk("OBJ ", "hull"),
                 list({chunk("META", Bytes()
                                         .f64s({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
                                         .f64s({0, 0, 0})
                                         .f64(1)
                                         .f64(2)
                                         .f64(3)),
                       chunk("VVTX", Bytes().f32s({0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9})),
                       chunk("VFCE", Bytes().u32(0).u32(1).u32(2).u32(77)),
                       chunk("VEDG", Bytes().u32(0).u32(1).u32(0).u32(0x7fffffff)),
                       chunk("VVX3", Bytes().f32s({0, 0, 0, 1, 0, 0})),
                       chunk("HVTX", Bytes().f32s({0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9})),
                       chunk("HFCE", Bytes().u32(0).u32(2).u32(1).text(std::string(32, '\0'))),
                       chunk("HEDG", Bytes().u32(0).u32(2).u32(0).u32(0x7fffffff)),
                       chunk("ACC2", Bytes().text(std::string(90, '\0'))),
                       chunk("ACCL", Bytes().name8("thrust").f64s({1, 2, 3, 0, 0, 1}).f64(40).f64(0.25)),
                       chunk("ACCL", Bytes()
                                         .name8("boost")
                                         .f64s({0, 0, 0, 0, 0, 1})
                                         .f64(80)
                                         .f64(0.5)
                                         .f32(1)
                                         .f32(3)
                                         .f32s({0, 0, 1})),
                       chunk("WHEL", Bytes()
                                         .name8("left")
                                         .text(std::string(16, '\0'))
                                         .f64s({-1, 0, 0, 0, 0.5, 0, 1, 0, 0})
                                         .f64(0.5)
                                         .f64(0.3)
                                         .f64s({1, 2, 3, 4, 5, 6, 7})),
                       chunk("ANIM", "sus"), list({chunk("OTRC", oldTrace("hull", 6))}), chunk("ANIM", "rot"),
                       list({chunk("WTRC", oldTrace("left", 2)), chunk("ATRC", oldTrace("thrust", 1))}),
                       chunk("CNST", Bytes().name8("left").name8("right")), chunk("TRK2", Bytes().u32(0))})}),
        section("ANIMATOR",
                {chunk("ANIM", "old"),
                 list({chunk("OTRC", oldTrace("hull", 6)), chunk("OTR2", Bytes().u32(4).text("hull")),
                       chunk("ATR2", Bytes().u32(6).text("thrust").f64(1).f64s({2, 3, 4})),
                       chunk("WTRC", oldTrace("nowhere", 2))})}),
    });

    Geometry geometry;
    const TLoaded result = loadBytes(geometry, file);
    ASSERT_TRUE(result.loaded) << result.report;
    // Of the NUL-separated parts of the IDNT chunk the first and the third become the info, joined
    // by a line break.
    EXPECT_STREQ("first\nlast", geometry.info.c_str());

    ASSERT_EQ(1u, geometry.material_field.count());
    const Material& material = geometry.material_field[0];
    // The second word of the VINF chunk gives the number of coordinate layers. Two layers without
    // normals make 3 + 2 * 2 = 7 floats a vertex, the size the RVTX chunks of both ROB2 render
    // objects are written for.
    EXPECT_EQ(2u, material.coord_layers);
    // The ROBJ render object names no object and is dropped when linked.
    EXPECT_NE(std::string::npos, result.report.find("unable to find object \"\" in object 1 material 0"));
    ASSERT_EQ(2u, material.object_field.count());
    const RenderObject& rob2 = material.object_field[0];
    EXPECT_STREQ("hull", rob2.targetName.c_str());
    EXPECT_EQ(1u, rob2.detail);
    // SOBJ and QOBJ count indices and not faces: 3 indices make one triangle and 4 make one quad,
    // and together they use up the 7 indices of the IOBJ chunk.
    EXPECT_EQ(1u, rob2.triangles);
    EXPECT_EQ(1u, rob2.quads);
    // Indices alone count as triangles.
    EXPECT_EQ(1u, material.object_field[1].triangles);
    EXPECT_EQ(0u, material.object_field[1].quads);

    const Object& hull = geometry.object_field[0];
    EXPECT_DOUBLE_EQ(3, hull.meta.density);
    // This META ends after its doubles, so the detail factor stays at its default.
    EXPECT_FLOAT_EQ(0.1f, hull.meta.detail);
    // One hull comes from the older VVTX chunk and one from a VVX3, so both forms may stand in one
    // object and each starts a hull.
    ASSERT_EQ(2u, hull.vs_hull_field.count());
    // Each older vertex takes four floats and each older triangle four words. The last of each,
    // here 9 and 77, is passed over. Read without that gap, the 48 bytes would make four vertices
    // instead of three.
    EXPECT_EQ(3u, hull.vs_hull_field[0].vertex_field.count());
    EXPECT_EQ(1u, hull.vs_hull_field[0].triangle_field.count());
    EXPECT_EQ(1u, hull.vs_hull_field[0].edge_field.count());
    EXPECT_EQ(2u, hull.vs_hull_field[1].vertex_field.count());
    EXPECT_EQ(1u, hull.hull.triangle_field.count());
    // The corners are stored as 0, 2, 1, so the second one is vertex 2 and the normal points down.
    // The 32 bytes after the corners are passed over.
    EXPECT_EQ(&hull.hull.vertex_field[2], hull.hull.triangle_field[0].v[1]);
    EXPECT_FLOAT_EQ(-1, hull.hull.triangle_field[0].normal[2]);

    // The ACC2 chunk beside the two ACCL chunks adds no accelerator here: the first one is already
    // "thrust".
    ASSERT_EQ(2u, hull.accelerator_field.count());
    EXPECT_STREQ("thrust", hull.accelerator_field[0].name.c_str());
    // The shorter ACCL form of 72 bytes ends before the flame values, so these are defaults. The
    // form of 92 bytes, used for the second accelerator, carries them.
    EXPECT_FLOAT_EQ(0.5f, hull.accelerator_field[0].flameColor[1]);
    EXPECT_FLOAT_EQ(0, hull.accelerator_field[0].flameLength);
    EXPECT_FLOAT_EQ(3, hull.accelerator_field[1].flameLength);
    EXPECT_FLOAT_EQ(1, hull.accelerator_field[1].flameColor[2]);

    ASSERT_EQ(1u, hull.wheel_field.count());
    const auto& left = hull.wheel_field[0];
    EXPECT_STREQ("left", left.name.c_str());
    // The older wheel record has 24 bytes in front, the name and 16 that are passed over. The rest
    // has the fields of the current record in the same order.
    EXPECT_DOUBLE_EQ(0.3, left.width);
    EXPECT_DOUBLE_EQ(7, left.density);
    EXPECT_EQ(1u, left.suspensionAnimator.objectTraces.count());
    ASSERT_EQ(1u, left.rotationAnimator.wheelTraces.count());
    EXPECT_DOUBLE_EQ(1, left.rotationAnimator.wheelTraces[0].steps[1].end);
    ASSERT_EQ(1u, left.rotationAnimator.acceleratorTraces.count());
    // The trace names an accelerator of the object that holds the wheel, so an animator inside a
    // wheel can reach its neighbours.
    EXPECT_EQ(&hull.accelerator_field[0], left.rotationAnimator.acceleratorTraces[0].target);
    EXPECT_DOUBLE_EQ(2, left.rotationAnimator.acceleratorTraces[0].steps[1].value[0]);
    ASSERT_EQ(1u, hull.construct_field.count());
    // One CNST chunk with two names of eight characters gives one construct. The TRK2 chunk beside
    // it adds none.
    ASSERT_EQ(2u, hull.construct_field[0].members.count());
    EXPECT_STREQ("right", hull.construct_field[0].members[1].name.c_str());

    const Animator& old = geometry.animator_field[0];
    // One of the two object traces is left, and its two steps show that it is the one from the
    // older chunk.
    ASSERT_EQ(1u, old.objectTraces.count());
    EXPECT_EQ(2u, old.objectTraces[0].steps.count());
    ASSERT_EQ(1u, old.acceleratorTraces.count());
    // The single step of the ATR2 chunk holds the duration 1 and then the value 2 and the slopes 3
    // and 4.
    EXPECT_DOUBLE_EQ(4, old.acceleratorTraces[0].steps[0].slope1[0]);
    EXPECT_EQ(0u, old.wheelTraces.count()); // its target does not exist
}

// ---- damaged and foreign files -------------------------------------------------------------------------

TEST(CgsFile, FilesThatHoldNoGeometryAreRefused)
{
    // Each of these has to be refused as a whole, for another reason each. The last is cut to 14
    // of its 20 bytes, so the RIFF chunk claims more than the file has.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"top chunk is not RIFF", chunk("LIST", chunk("VERS", Bytes().u32(258)))},
        {"nothing a geometry holds", riff({chunk("JUNK", "abcd")})},
        {"empty RIFF", riff({})},
        {"later version", riff({chunk("VERS", Bytes().u32(259)), section("OBJECTS ", {})})},
        {"top chunk past the end", riff({chunk("VERS", Bytes().u32(258))}).substr(0, 14)},
    };
    for (const auto& entry : cases) {
        Geometry geometry;
        // A refused load must leave the geometry as it was, so that a failed open does not cost
        // the user the geometry already loaded.
        geometry.info = "untouched";
        const TLoaded result = loadBytes(geometry, entry.bytes);
        EXPECT_FALSE(result.loaded) << entry.name;
        EXPECT_FALSE(result.report.empty()) << entry.name;
        EXPECT_STREQ("untouched", geometry.info.c_str()) << entry.name;
    }
    Geometry geometry;
    String report;
    EXPECT_FALSE(CGS::loadFromFile(geometry, "/nonexistent/file.cgs", &report));
}

// A RIFF file opened at its top level, as a caller that embeds a geometry in its own file has it.
void openTopLevel(RiffFile& file, const std::string& path)
{
    // The assertions leave only this helper when they fail. The calling test goes on, and its own
    // checks then fail as well.
    ASSERT_TRUE(file.open(path.c_str()));
    ASSERT_TRUE(file.reset());
}

TEST(CgsFile, EmbeddedGeometryTakesItsTexturesFromTheGivenSource)
{
    Geometry original;
    buildVehicle(original);
    TemporaryFolder folder;
    const std::string path = folder.write("embedded.cgs", saveBytes(original));
    // The textures as a pool that several geometries share.
    CGS::LocalTexResource pool;
    const auto& textures = original.localTextures.textures;
    pool.textures.setSize(textures.count());
    // The target array is sized first, since copyRange copies into elements that are already
    // there.
    CGS::TextureA::copyRange(textures.data(), textures.data() + textures.count(), pool.textures.data());

    RiffFile file;
    openTopLevel(file, path);
    Geometry loaded;
    String report;
    ASSERT_TRUE(loaded.loadEmbedded(file, &pool, &report));
    EXPECT_STREQ("", report.c_str());
    EXPECT_EQ(dump(original), dump(loaded));
    EXPECT_EQ(&pool, loaded.textureSource);
    const CGS::TLayer& layer = loaded.material_field[0].info.layer_field[1];
    ASSERT_NE(nullptr, layer.texture);
    // The layer must point at the texture in the pool and not at one of the geometry's own,
    // although the file holds textures of the same names.
    EXPECT_EQ(pool.find(layer.textureName), layer.texture);
}

TEST(CgsFile, EmbeddedLevelWithoutGeometryLeavesTheGeometryAlone)
{
    TemporaryFolder folder;
    const std::string path = folder.write("other.riff", riff({chunk("JUNK", "abcd")}));
    RiffFile file;
    openTopLevel(file, path);
    Geometry geometry;
    buildVehicle(geometry);
    // The whole text is taken before the failed load and compared after it, so a change to any
    // dumped field is noticed.
    const std::string before = dump(geometry);
    String report;
    EXPECT_FALSE(geometry.loadEmbedded(file, nullptr, &report));
    EXPECT_FALSE(report.isEmpty());
    EXPECT_EQ(before, dump(geometry));
}

TEST(CgsFile, VersionChunkIsOptional)
{
    // Without a VERS chunk, or with one too short to hold a number, the file still loads. Only a
    // readable number above the current one refuses it, as an earlier test shows.
    for (const std::string& version :
         {std::string(), chunk("VERS", "abc"), chunk("VERS", Bytes().u32(258))}) {
        Geometry geometry;
        const TLoaded result =
            loadBytes(geometry, riff({version, section("OBJECTS ", {chunk("OBJ ", "a"), list({})})}));
        EXPECT_TRUE(result.loaded);
        EXPECT_EQ(1u, geometry.object_field.count());
    }
}

TEST(CgsFile, SectionsReadInAnyOrderAndBrokenFramesAreSkipped)
{
    // Three of the sections must not be read: one has nine characters in its name, one has another
    // chunk between its name and its LIST, and one has an unknown name. The objects called "wrong"
    // would show if any of them were.
    const std::string objects = chunk("OBJ ", "a") + list({});
    const std::string file = riff({
        chunk("DATA", "OBJECTS  ") + list({chunk("OBJ ", "wrong"), list({})}),
        chunk("DATA", "OBJECTS ") + chunk("JUNK", "") + list({chunk("OBJ ", "wrong"), list({})}),
        chunk("DATA", "UNKNOWN!") + list({chunk("OBJ ", "wrong"), list({})}),
        section("ANIMATOR", {chunk("ANIM", "move"), list({chunk("OTR2", Bytes().u32(1).text("a"))})}),
        chunk("DATA", "OBJECTS ") + list({objects}),
        section("MATERIAL",
                {list({chunk("MATR", std::string(76, '\0')), chunk("VCRD", Bytes().u16(0)),
                       list({chunk("ROB3", Bytes().u32(0).u32(0).u32(0).text("a")), chunk("RVTX", "")})})}),
    });
    Geometry geometry;
    ASSERT_TRUE(loadBytes(geometry, file).loaded);
    ASSERT_EQ(1u, geometry.object_field.count());
    EXPECT_STREQ("a", geometry.object_field[0].name.c_str());
    ASSERT_EQ(1u, geometry.animator_field.count());
    // The animators and their trace come before the objects in this file. The link can exist only
    // because names are linked after all sections have been read.
    EXPECT_EQ(&geometry.object_field[0], geometry.animator_field[0].objectTraces[0].target);
    ASSERT_EQ(1u, geometry.material_field.count());
    ASSERT_EQ(1u, geometry.material_field[0].object_field.count());
    EXPECT_EQ(&geometry.object_field[0], geometry.material_field[0].object_field[0].target);
}

TEST(CgsFile, DamagedXmlReadsAsNoText)
{
    unsigned char compressed[600];
    const char text[] = "<xml/>";
    // Compresses the six characters of the text. The buffer is far larger than the text, as a
    // bzip2 stream has a fixed overhead that makes it longer than so short an input.
    const unsigned length = bzCompressBuffer(text, 6, compressed, sizeof compressed);
    ASSERT_NE(0u, length);
    const std::string stream(reinterpret_cast<const char*>(compressed), length);
    // The payload is the length of the text followed by the stream. Only the first case has a
    // length that matches. The others claim one byte too many, far too much, just over the allowed
    // maximum, or hold no length or no stream at all.
    const struct
    {
        std::string payload;
        const char* xml;
        bool reported;
    } cases[] = {
        {Bytes().u32(6).text(stream), "<xml/>", false},
        {Bytes().u32(7).text(stream), "", true},
        {Bytes().u32(0xFFFFFFFFu).text(stream), "", true},
        {Bytes().u32(CGS::maximumXmlLength + 1).text(stream), "", true},
        {"ab", "", true},
        {Bytes().u32(6).text("garbage"), "", true},
    };
    for (const auto& entry : cases) {
        Geometry geometry;
        const TLoaded result = loadBytes(geometry, riff({chunk("CXML", entry.payload)}));
        // Damage to the text costs the text alone. The file still loads, with a line in the report
        // wherever something was lost.
        EXPECT_TRUE(result.loaded);
        EXPECT_STREQ(entry.xml, geometry.xml.c_str());
        EXPECT_EQ(entry.reported, !result.report.empty()) << result.report;
    }
}

TEST(CgsFile, RenderObjectsThatCannotBeDrawnAreDropped)
{
    // Builds two render objects that differ only in the indices and counts given for the first.
    // The second is sound and has to survive in each case, which shows that a dropped one does not
    // take its neighbours with it.
    const auto material = [](const std::string& indices, const std::string& counts) {
        return riff(
            {section("MATERIAL",
                     {list({chunk("MATR", std::string(76, '\0')), chunk("VCRD", Bytes().u16(0)),
                            list({chunk("ROB3", Bytes().u32(3).u32(0).u32(0).text("a")),
                                  chunk("RVTX", std::string(36, '\0')), chunk("IOBJ", indices), counts}),
                            list({chunk("ROB3", Bytes().u32(3).u32(0).u32(0).text("a")),
                                  chunk("RVTX", std::string(36, '\0')),
                                  chunk("IOBJ", Bytes().u32(0).u32(1).u32(2))})})}),
             section("OBJECTS ", {chunk("OBJ ", "a"), list({})})});
    };
    // Two cases aim at sums that would wrap in 32 bits. 0x40000000 quads of 4 indices would come
    // to 0, so that one triangle and the 3 indices would seem to fit. 0x55555556 vertices of 12
    // bytes would come to 8, exactly the size of the RVTX chunk given.
    const struct
    {
        const char* name;
        std::string file;
    } cases[] = {
        {"index beyond the vertices", material(Bytes().u32(0).u32(1).u32(3), "")},
        {"more triangles than indices",
         material(Bytes().u32(0).u32(1).u32(2), chunk("ICMP", Bytes().u32(2).u32(0)))},
        {"quad count overflowing",
         material(Bytes().u32(0).u32(1).u32(2), chunk("ICMP", Bytes().u32(1).u32(0x40000000)))},
        {"indices left over", material(Bytes().u32(0).u32(1).u32(2).u32(1), "")},
        {"vertex count overflowing",
         riff(
             {section("MATERIAL", {list({chunk("MATR", std::string(76, '\0')), chunk("VCRD", Bytes().u16(0)),
                                         list({chunk("ROB3", Bytes().u32(0x55555556).u32(0).u32(0).text("a")),
                                               chunk("RVTX", std::string(8, '\0'))})})}),
              section("OBJECTS ", {chunk("OBJ ", "a"), list({})})})},
    };
    for (const auto& entry : cases) {
        Geometry geometry;
        const TLoaded result = loadBytes(geometry, entry.file);
        ASSERT_TRUE(result.loaded) << entry.name;
        ASSERT_EQ(1u, geometry.material_field.count()) << entry.name;
        expectSound(geometry);
        // The last file holds only the damaged render object, so nothing is left of it, while the
        // others keep the sound second one.
        const unsigned expected = std::string(entry.name) == "vertex count overflowing" ? 0 : 1;
        EXPECT_EQ(expected, geometry.material_field[0].object_field.count()) << entry.name;
        if (expected == 1) {
            EXPECT_NE(std::string::npos,
                      result.report.find("render object 0 of material 0 at offset 134 dropped"))
                << entry.name;
        }
    }
}

// Every part of the texture and material sections that a damaged file leaves out gets a line saying
// what was dropped, at which offset, and which sizes did not match, so the user knows before a save
// writes the geometry without it.
TEST(CgsFile, PartsLeftOutOfTexturesAndMaterialsAreReported)
{
    // A sound header, sound vertices and a sound triangle. Each render object below leaves one of
    // them out or spoils it, so each line has one cause.
    const std::string header = Bytes().u32(3).u32(0).u32(0).text("a");
    const std::string vertices(36, '\0');
    const std::string triangle = Bytes().u32(0).u32(1).u32(2);
    const std::string file = riff(
        {section("TEXTURES",
                 {chunk("FACE", "x"), chunk("ID  ", "first   "), chunk("ID  ", "short"), chunk("FACE", "y")}),
         section("MATERIAL",
                 {list({chunk("NAME", std::string("none\0", 5))}),
                  list({chunk("MATR", std::string(40, '\0'))}),
                  list({chunk("MATR", std::string(76, '\0')), chunk("TLYR", std::string(12, '\0')),
                        chunk("TLYR", std::string(16, '\0')), chunk("VCRD", Bytes().u16(0)),
                        list({chunk("ROB3", header), chunk("RVTX", vertices), chunk("IOBJ", triangle)}),
                        list({chunk("RVTX", vertices), chunk("IOBJ", triangle)}),
                        list({chunk("ROB2", std::string(19, '\0')), chunk("RVTX", vertices)}),
                        list({chunk("ROB3", header), chunk("RVTX", std::string(32, '\0'))}),
                        list({chunk("ROB3", header)}),
                        list({chunk("ROB3", header), chunk("RVTX", vertices),
                              chunk("IOBJ", std::string(10, '\0'))}),
                        list({chunk("ROB3", header), chunk("RVTX", vertices)}),
                        list({chunk("ROB3", header), chunk("RVTX", vertices), chunk("IOBJ", "")})}),
                  list({chunk("MATR", std::string(76, '\0')), chunk("VCRD", std::string(3, '\0')),
                        list({chunk("ROB3", header), chunk("RVTX", vertices), chunk("IOBJ", triangle)}),
                        list({chunk("ROB3", header), chunk("RVTX", vertices), chunk("IOBJ", triangle)})})}),
         section("OBJECTS ", {chunk("OBJ ", "a"), list({})})});
    Geometry geometry;
    const TLoaded result = loadBytes(geometry, file);
    ASSERT_TRUE(result.loaded);
    const std::string at = "CGS::Geometry<class CGS::StdDef>::loadEmbedded: ";
    // The whole report is compared, so a line too many, a line out of order or a changed offset
    // fails as well as a line that is not there.
    std::string expected;
    for (const char* line : {
             "texture face 0 at offset 32 dropped: no texture ID comes before it",
             "texture ID 1 at offset 58 dropped: its ID chunk holds 5 bytes, 8 are needed",
             "texture face 1 at offset 72 read as a face of texture 0: a chunk between them names no texture",
             "material 0 at offset 106 dropped: it has no MATR chunk",
             "material 1 at offset 128 dropped: its MATR chunk holds 40 bytes, 76 are needed",
             "layer 0 of material 2 at offset 276 dropped: its TLYR chunk holds 12 bytes, 16 are needed",
             "render object 1 of material 2 at offset 424 dropped: it has no ROB3, ROB2 or ROBJ header",
             "render object 2 of material 2 at offset 496 dropped: its ROB2 chunk holds 19 bytes, 20 are "
             "needed",
             "render object 3 of material 2 at offset 576 dropped: its RVTX chunk holds 32 bytes, 36 are "
             "needed "
             "for 3 vertices of 3 floats",
             "render object 4 of material 2 at offset 646 dropped: it has no RVTX chunk for its 3 vertices "
             "of 3 "
             "floats",
             "render object 5 of material 2 at offset 676 kept without faces: its IOBJ chunk holds 10 bytes, "
             "a "
             "multiple of 4 is needed",
             "render object 6 of material 2 at offset 768 kept without faces: it has no IOBJ chunk",
             "render object 0 of material 3 at offset 1028 dropped: its VCRD chunk holds 3 bytes, 2 are "
             "needed",
             "render object 1 of material 3 at offset 1122 dropped: its VCRD chunk holds 3 bytes, 2 are "
             "needed",
         })
        expected += at + line + "\n";
    EXPECT_EQ(result.report, expected);
    // The drops themselves are as they were: what is left loads and is sound.
    ASSERT_EQ(geometry.localTextures.textures.count(), 1u);
    // The face after the damaged ID chunk is read as a face of the texture before it, so it counts
    // here and has its own line above.
    EXPECT_EQ(geometry.localTextures.textures[0].faces.count(), 1u);
    ASSERT_EQ(geometry.material_field.count(), 2u);
    EXPECT_EQ(geometry.material_field[0].info.layer_field.count(), 1u);
    // Of eight render objects four are dropped. The two whose indices are damaged or absent stay
    // without faces, and the one with an empty IOBJ chunk stays without a line, since it has
    // nothing to lose.
    EXPECT_EQ(geometry.material_field[0].object_field.count(), 4u);
    // Without a readable VCRD chunk the size of a vertex is unknown, so neither render object of
    // this material can be read.
    EXPECT_EQ(geometry.material_field[1].object_field.count(), 0u);
    expectSound(geometry);
}

// The chunk and the LIST of one object.
std::string object(const char* name, std::initializer_list<std::string> chunks)
{
    // The reader takes these two chunks together as one object, so they are built together.
    return chunk("OBJ ", name) + list(chunks);
}

// Every chunk of the object section that its size leaves unread, and every object without its LIST,
// gets a line saying what was dropped, where, and which sizes did not match. What loads is what loads
// from the same file without the chunk (or with what the chunk still gave), so the drops are as they
// were; empty chunks, a META without its detail factor and ignored extra bytes print nothing.
TEST(CgsFile, PartsLeftOutOfObjectsAreReported)
{
    const std::string vertices = Bytes().f32s({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string otherVertices = Bytes().f32s({0, 0, 0, 2, 0, 0, 0, 2, 0});
    const std::string triangle = Bytes().u32(0).u32(1).u32(2);
    const std::string edge = Bytes().u32(0).u32(1).u32(0).u32(0x7fffffff);
    const auto bytes = [](std::size_t count) { return std::string(count, '\0'); };
    // A whole mounting record of 56 bytes. The flags tell the mountings of one object apart.
    const auto mounting = [](std::uint32_t flags) {
        return chunk(
            "MNT ",
            Bytes().u32(flags).f32s({1, 2, 3}).f32s({0, 0, 1}).f32s({0, 1, 0}).f32s({1, 1, 2}).f32(9));
    };
    // The 84 fixed bytes followed by the name, which takes the rest of the chunk.
    const auto accelerator = [](const std::string& name) {
        return chunk(
            "ACC2",
            Bytes().f64s({1, 2, 3}).f64s({0, 0, 1}).f64(50).f64(0.5).f32(1).f32(2).f32s({1, 0, 0}).text(
                name));
    };
    // The older accelerator record of 72 bytes. With five more floats for the flame it becomes the
    // longer form of 92 bytes, and no other length is taken.
    const std::string olderThrust = Bytes().name8("thrust").f64s({1, 2, 3, 0, 0, 1}).f64(40).f64(0.25);
    // The 144 fixed bytes of a wheel without its name. The older form puts 24 bytes in front of
    // the same fields.
    const std::string wheelRecord = Bytes()
                                        .f64s({1, 0, 0})
                                        .f64s({0, 0.5, 0})
                                        .f64s({1, 0, 0})
                                        .f64(0.4)
                                        .f64(0.2)
                                        .f64s({10, 0.5, 1.5, 2, 0.25, 0.125, 7});
    // The two animators a wheel record expects after it, with names and without traces.
    const auto animators = [](const char* first, const char* second) {
        return chunk("ANIM", first) + list({}) + chunk("ANIM", second) + list({});
    };
    // A construct record: the number of members, then the length and the characters of each name.
    // The damaged cases write the same record by hand with numbers that do not fit.
    const auto members = [](std::initializer_list<std::string> names) {
        Bytes bytes;
        bytes.u32(static_cast<std::uint32_t>(names.size()));
        for (const std::string& name : names)
            bytes.u32(static_cast<std::uint32_t>(name.size())).text(name);
        return chunk("TRK2", bytes);
    };
    // A META whose system has a scale of 2 in its first twelve values, cut after them, and the record
    // of older files that the defaults complete.
    const std::string scaled = Bytes().f64s({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0});
    // 176 bytes, everything but the detail factor. The case "cut" stores only the first 12 doubles
    // and 4 bytes more, and has to read like this record, which holds the defaults for the rest.
    const std::string olderMeta =
        Bytes().text(scaled).f64s({0, 0, 0, 1}).f64s({0, 0, 0}).f64(0).f64(0).f64(1);

    // Each case gives a damaged object, the sound one that it has to load like, and the lines it
    // prints. In "constructs" the claim of 2147483647 members needs 4 + 4 * 2147483647 =
    // 8589934592 bytes. That number fits no 32-bit word, so the line also shows that the check
    // counts in a wider type.
    const struct
    {
        const char* name;
        std::string damaged;
        std::string sound;
        std::vector<const char*> lines;
    } cases[] = {
        {"visual hull vertices",
         object("a", {chunk("VVX3", vertices), chunk("VFC3", triangle), chunk("VFC4", ""), chunk("VEDG", ""),
                      chunk("VVX3", bytes(13)), chunk("VFC3", triangle), chunk("VFC4", ""), chunk("VEDG", ""),
                      chunk("VVX3", otherVertices), chunk("VFC3", ""), chunk("VFC4", ""), chunk("VEDG", "")}),
         object("a", {chunk("VVX3", vertices), chunk("VFC3", triangle), chunk("VFC4", ""), chunk("VEDG", ""),
                      chunk("VVX3", otherVertices), chunk("VFC3", ""), chunk("VFC4", ""), chunk("VEDG", "")}),
         {"visual hull 1 of object \"a\" (0) at offset 130 dropped: its VVX3 chunk holds 13 bytes, a "
          "multiple of 12 is "
          "needed"}},
        {"visual hull faces and edges",
         object("a", {chunk("VVX3", vertices), chunk("VFC3", bytes(13)), chunk("VFC3", triangle),
                      chunk("VFC4", bytes(15)), chunk("VEDG", bytes(20)), chunk("VEDG", edge)}),
         object("a", {chunk("VVX3", vertices), chunk("VFC3", triangle), chunk("VEDG", edge)}),
         {"triangles of visual hull 0 of object \"a\" (0) at offset 94 dropped: its VFC3 chunk holds 13 "
          "bytes, a multiple "
          "of 12 is needed",
          "quads of visual hull 0 of object \"a\" (0) at offset 136 dropped: its VFC4 chunk holds 15 bytes, "
          "a multiple of "
          "16 is needed",
          "edges of visual hull 0 of object \"a\" (0) at offset 160 dropped: its VEDG chunk holds 20 bytes, "
          "a multiple of "
          "16 is needed"}},
        {"older visual hulls",
         object("a", {chunk("VVTX", ""), chunk("VVTX", bytes(20)), chunk("VFCE", triangle + bytes(4)),
                      chunk("VVTX", Bytes().f32s({0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9})),
                      chunk("VFCE", bytes(20)), chunk("VFCE", triangle + bytes(4)), chunk("VVX3", ""),
                      chunk("VFC3", ""), chunk("VFC4", ""), chunk("VEDG", "")}),
         object("a", {chunk("VVTX", Bytes().f32s({0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9})),
                      chunk("VFCE", triangle + bytes(4)), chunk("VVX3", ""), chunk("VFC3", ""),
                      chunk("VFC4", ""), chunk("VEDG", "")}),
         {"visual hull 1 of object \"a\" (0) at offset 58 dropped: its VVTX chunk holds 20 bytes, a multiple "
          "of 16 is "
          "needed",
          "triangles of visual hull 2 of object \"a\" (0) at offset 166 dropped: its VFCE chunk holds 20 "
          "bytes, a multiple "
          "of 16 is needed"}},
        {"collision hull parts",
         object("a", {chunk("HVX3", bytes(13)), chunk("HVX3", vertices), chunk("HTRI", bytes(14)),
                      chunk("HTRI", triangle), chunk("HQAD", bytes(6)), chunk("HEDG", bytes(8)),
                      chunk("HEDG", edge)}),
         object("a", {chunk("HVX3", vertices), chunk("HTRI", triangle), chunk("HEDG", edge)}),
         {"vertices of the collision hull of object \"a\" (0) at offset 50 dropped: its HVX3 chunk holds 13 "
          "bytes, a "
          "multiple of 12 is needed",
          "triangles of the collision hull of object \"a\" (0) at offset 116 dropped: its HTRI chunk holds "
          "14 bytes, a "
          "multiple of 12 is needed",
          "quads of the collision hull of object \"a\" (0) at offset 158 dropped: its HQAD chunk holds 6 "
          "bytes, a multiple "
          "of 16 is needed",
          "edges of the collision hull of object \"a\" (0) at offset 172 dropped: its HEDG chunk holds 8 "
          "bytes, a multiple "
          "of 16 is needed"}},
        {"older collision hull",
         object("a", {chunk("HVTX", bytes(20)), chunk("HFCE", bytes(40))}),
         object("a", {}),
         {"collision hull of object \"a\" (0) at offset 50 dropped: its HVTX chunk holds 20 bytes, a "
          "multiple of 16 is "
          "needed",
          "triangles of the collision hull of object \"a\" (0) at offset 78 dropped: its HFCE chunk holds 40 "
          "bytes, a "
          "multiple of 44 is needed"}},
        {"META records",
         object("cut", {chunk("META", Bytes().text(scaled).text(bytes(4)))}) +
             object("almost", {chunk("META", olderMeta + bytes(3))}) + object("empty", {chunk("META", "")}) +
             object("older", {chunk("META", olderMeta)}) +
             object("longer", {chunk("META", defaultMeta() + bytes(4))}),
         object("cut", {chunk("META", olderMeta)}) + object("almost", {chunk("META", olderMeta)}) +
             object("empty", {}) + object("older", {chunk("META", olderMeta)}) +
             object("longer", {chunk("META", defaultMeta())}),
         {"META of object \"cut\" (0) at offset 52 read in part, the rest left at defaults: its META chunk "
          "holds 100 "
          "bytes, 180 are needed",
          "META of object \"almost\" (1) at offset 182 read in part, the rest left at defaults: its META "
          "chunk holds 179 "
          "bytes, 180 are needed"}},
        {"mountings",
         object("a", {mounting(1), chunk("MNT ", bytes(50)), chunk("MNT ", bytes(60)), mounting(2)}),
         object("a", {mounting(1), mounting(2)}),
         {"mounting 1 of object \"a\" (0) at offset 114 dropped: its MNT chunk holds 50 bytes, 56 are needed",
          "mounting 2 of object \"a\" (0) at offset 172 dropped: its MNT chunk holds 60 bytes, 56 are "
          "needed"}},
        {"accelerators",
         object("a", {chunk("ACC2", bytes(83)), accelerator(""), accelerator("jet")}),
         object("a", {accelerator(""), accelerator("jet")}),
         {"accelerator 0 of object \"a\" (0) at offset 50 dropped: its ACC2 chunk holds 83 bytes, at least "
          "84 are "
          "needed"}},
        {"older accelerators",
         object("a", {chunk("ACCL", olderThrust), chunk("ACCL", bytes(80)),
                      chunk("ACCL", Bytes().text(olderThrust).f32(1).f32(3).f32s({0, 0, 1}))}),
         object("a", {chunk("ACCL", olderThrust),
                      chunk("ACCL", Bytes().text(olderThrust).f32(1).f32(3).f32s({0, 0, 1}))}),
         {"accelerator 1 of object \"a\" (0) at offset 130 dropped: its ACCL chunk holds 80 bytes, 72 or 92 "
          "are needed"}},
        {"wheels",
         object("a", {chunk("WHL2", bytes(143)), animators("lost", "gone"),
                      chunk("WHL2", wheelRecord + "front"), animators("bounce", "roll")}),
         object("a", {chunk("WHL2", wheelRecord + "front"), animators("bounce", "roll")}),
         {"wheel 0 of object \"a\" (0) at offset 50 dropped: its WHL2 chunk holds 143 bytes, at least 144 "
          "are needed"}},
        {"older wheels",
         object("a", {chunk("WHEL", bytes(167)),
                      chunk("WHEL", Bytes().name8("left").text(bytes(16)).text(wheelRecord))}),
         object("a", {chunk("WHEL", Bytes().name8("left").text(bytes(16)).text(wheelRecord))}),
         {"wheel 0 of object \"a\" (0) at offset 50 dropped: its WHEL chunk holds 167 bytes, at least 168 "
          "are needed"}},
        {"constructs",
         object("a", {chunk("TRK2", "ab"), chunk("TRK2", Bytes().u32(0x7FFFFFFF).u32(1)),
                      chunk("TRK2", Bytes().u32(2).u32(1).text("a").u32(50).text("b")),
                      chunk("TRK2", Bytes().u32(2).u32(5).text("front").text("x")), members({"back"})}),
         object("a", {members({}), members({}), members({}), members({"back"}), members({})}),
         {"construct 0 of object \"a\" (0) at offset 50 dropped: its TRK2 chunk holds 2 bytes, at least 4 "
          "are needed",
          "members of construct 1 of object \"a\" (0) at offset 60 dropped: its TRK2 chunk holds 8 bytes, at "
          "least "
          "8589934592 are needed for 2147483647 members",
          "members of construct 2 of object \"a\" (0) at offset 76 dropped: its TRK2 chunk holds 14 bytes, "
          "63 are needed "
          "for member 1",
          "members of construct 3 of object \"a\" (0) at offset 98 dropped: its TRK2 chunk holds 14 bytes, "
          "at least 17 "
          "are needed for member 1"}},
        {"older constructs",
         object("a", {chunk("CNST", bytes(12)), chunk("CNST", Bytes().name8("left").name8("right")),
                      chunk("CNST", "")}),
         object("a",
                {chunk("CNST", ""), chunk("CNST", Bytes().name8("left").name8("right")), chunk("CNST", "")}),
         {"members of construct 0 of object \"a\" (0) at offset 50 dropped: its CNST chunk holds 12 bytes, a "
          "multiple of "
          "8 is needed"}},
        {"objects without their LIST",
         object("a", {}) + chunk("OBJ ", " lost ") +
             object("b", {object("child", {chunk("MNT ", bytes(8))}), chunk("OBJ ", "stray")}) +
             chunk("OBJ ", "last"),
         object("a", {}) + object("b", {object("child", {})}),
         {"object \"lost\" at offset 50 dropped: no LIST follows its OBJ chunk directly",
          "object \"last\" at offset 134 dropped: no LIST follows its OBJ chunk directly",
          "child \"stray\" of object \"b\" (1) at offset 120 dropped: no LIST follows its OBJ chunk",
          "mounting 0 of object \"child\" (1/0) at offset 104 dropped: its MNT chunk holds 8 bytes, 56 are "
          "needed"}},
    };
    const std::string at = "CGS::Geometry<class CGS::StdDef>::loadEmbedded: ";
    for (const auto& entry : cases) {
        Geometry damaged, sound;
        const TLoaded result = loadBytes(damaged, riff({section("OBJECTS ", {entry.damaged})}));
        const TLoaded reference = loadBytes(sound, riff({section("OBJECTS ", {entry.sound})}));
        ASSERT_TRUE(result.loaded) << entry.name;
        ASSERT_TRUE(reference.loaded) << entry.name;
        // The sound file must print nothing. Otherwise the comparison would be between two damaged
        // geometries.
        EXPECT_EQ(reference.report, "") << entry.name;
        std::string expected;
        for (const char* line : entry.lines)
            expected += at + line + "\n";
        EXPECT_EQ(result.report, expected) << entry.name;
        // Checks that the loss is no larger than the lines say: apart from what they name, both
        // geometries have the same fields.
        EXPECT_EQ(dump(damaged), dump(sound)) << entry.name;
        expectSound(damaged);
    }
}

// ---- every part a damaged file loses is named -----------------------------------------------------------

namespace {

// A chunk of a well-formed file, found by walking its bytes.
struct TFileChunk
{
    // Offset of the chunk's id in the file, the value that report lines give as the place of a
    // chunk. It also serves as the chunk's key in the maps below.
    std::size_t header = 0;
    std::string id;
    std::uint32_t size = 0;
    std::vector<TFileChunk> children;

    std::size_t payload() const { return header + 8; }
    // Where the next chunk begins. A payload of odd size is followed by a pad byte: a chunk at
    // offset 8 with 3 bytes of payload has its payload at 16 and ends at 20.
    std::size_t end() const { return payload() + size + (size & 1u); }
};

// Puts the word together from its highest byte down to its lowest. The cast to unsigned char keeps
// bytes from 0x80 up from spreading their sign over the bits above.
std::uint32_t wordAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i > 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
    return value;
}

// Reads the tree of chunks from the bytes alone, without the reader under test. Only RIFF and LIST
// hold chunks. It trusts the sizes, so it is meant for files from the writer or built whole, not
// for damaged ones.
TFileChunk walkFile(const std::string& bytes, std::size_t header = 0)
{
    TFileChunk found;
    found.header = header;
    found.id = bytes.substr(header, 4);
    found.size = wordAt(bytes, header + 4);
    if (found.id == "RIFF" || found.id == "LIST") {
        for (std::size_t at = found.payload(); at < found.payload() + found.size;) {
            found.children.push_back(walkFile(bytes, at));
            at = found.children.back().end();
        }
    }
    return found;
}

// The bytes of the tree with the chunks at the header offsets in the map replaced by the bytes it holds
// for them (none to remove one), every container's size made to fit its children.
std::string rebuilt(const TFileChunk& tree, const std::string& bytes,
                    const std::map<std::size_t, std::string>& replaced)
{
    // A replaced chunk is not looked into, so entries for chunks inside it have no effect. The top
    // chunk has offset 0 and is kept, as the result would otherwise be no file.
    if (const auto found = replaced.find(tree.header); found != replaced.end() && tree.header != 0)
        return found->second;
    // Copied with its pad byte, so that the chunk after it keeps an even offset.
    if (tree.id != "RIFF" && tree.id != "LIST")
        return bytes.substr(tree.header, tree.end() - tree.header);
    std::string payload;
    for (const TFileChunk& child : tree.children)
        payload += rebuilt(child, bytes, replaced);
    // Built anew, which gives the container the size of its changed children. The offsets in the
    // map are those of the file as it was and need no adjustment while chunks before them grow or
    // shrink.
    return chunk(tree.id.c_str(), payload);
}

// The bytes of the tree, every container's size made to fit its children.
std::string fileOf(const TFileChunk& tree, const std::string& bytes)
{
    // With nothing replaced, a file from the writer has to come out unchanged. A later test
    // asserts that before it relies on it.
    return rebuilt(tree, bytes, {});
}

// Every chunk of the tree below the top, depth first.
void eachChunk(const TFileChunk& tree, const std::function<void(const TFileChunk&, const TFileChunk&)>& visit)
{
    // Hands the visitor the chunk and then its parent, whose end some of the damages need.
    for (const TFileChunk& child : tree.children) {
        visit(child, tree);
        eachChunk(child, visit);
    }
}

// The bytes with the chunk at the header offset changed: its id (or as much of it as given), or its size.
std::string withId(std::string bytes, std::size_t header, const std::string& id)
{
    // Replaces as many bytes as it is given, so the file keeps its length and each other chunk its
    // offset. It is also used with an offset inside a DATA payload, to change letters of a
    // section's name.
    return bytes.replace(header, id.size(), id);
}
std::string withSize(std::string bytes, std::size_t header, std::uint32_t size)
{
    // Only the number changes and no byte moves, so the size and the contents disagree afterwards.
    // That is the damage wanted here. rebuilt is for changes that keep a file well-formed.
    return bytes.replace(header + 4, 4, Bytes().u32(size));
}

// The file of the vehicle, as the writer lays it out.
std::string vehicleFile()
{
    Geometry vehicle;
    buildVehicle(vehicle);
    return saveBytes(vehicle);
}

std::string numberText(double value)
{
    // The same form as the numbers in the dump. The file side and the loaded side both use it for
    // keys, so equal values give equal text.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// A part of a geometry by what it holds, so that it is found again when parts before it are lost.
// Render objects and traces also name the part they follow: losing that part drops them at linking.
struct TPart
{
    // The last three arguments have defaults, as top-level parts have no parent and most parts
    // follow no other by name.
    TPart(std::string key, std::size_t begin, std::size_t end, std::string parent = {},
          std::string targetKind = {}, std::string target = {})
        : key(std::move(key)), begin(begin), end(end), parent(std::move(parent)),
          targetKind(std::move(targetKind)), target(std::move(target))
    {
    }

    // Text made of the owner's key and what the part holds, without its position among its
    // neighbours. The loaded geometry gives the same text for the same part, which is how the two
    // are matched.
    std::string key;
    // Range of bytes of the intact file the part is read from.
    std::size_t begin, end;
    // The key of the part that holds it, or empty.
    std::string parent;
    // "object", "wheel" or "accelerator" and its name, for parts that follow another by name.
    std::string targetKind, target;
};

std::string traceKind(const std::string& id)
{
    // Only the three trace ids of the current form come here, so whatever is neither of the first
    // two is a wheel trace.
    return id == "OTR2" ? "object" : id == "ATR2" ? "accelerator" : "wheel";
}

// The parts of a file as this writer lays it out.
std::vector<TPart> fileParts(const std::string& bytes)
{
    // Reads the parts from the raw bytes by the fixed order in which the writer puts its chunks.
    // It finds a chunk by its distance from another, so a change to the writer's order has to be
    // followed here. The test compares the result with a load of the intact file first.
    std::vector<TPart> parts;
    // The payload of a chunk from a given byte on, for records that end in a name after fields of
    // fixed length.
    const auto text = [&](const TFileChunk& from, std::size_t skip) {
        return bytes.substr(from.payload() + skip, from.size - skip);
    };
    // Turns the chunks of one trace LIST into parts that hang on the given animator and follow the
    // object, wheel or accelerator they name.
    const auto traces = [&](const TFileChunk& list, const std::string& animator) {
        for (const TFileChunk& trace : list.children) {
            const std::uint32_t length = wordAt(bytes, trace.payload());
            const std::string name = bytes.substr(trace.payload() + 4, length);
            const unsigned channels = trace.id == "OTR2" ? 6 : trace.id == "ATR2" ? 1 : 2;
            // A duration and three doubles for each channel: 152 bytes for an object trace, 32 for
            // an accelerator and 56 for a wheel.
            const std::size_t stepSize = 8 + 24 * channels;
            const std::size_t steps = (trace.size - 4 - length) / stepSize;
            std::string values;
            // The values go into the key as a hash, which keeps it short and still tells two
            // traces with the same name and step count apart. Both sides compute it in the same
            // process, so the hash need not be the same between runs.
            for (std::size_t k = 0; k < steps; ++k)
                values += bytes.substr(trace.payload() + 4 + length + k * stepSize, stepSize);
            parts.push_back({animator + " " + traceKind(trace.id) + " trace " + name + " " +
                                 std::to_string(steps) + " " +
                                 std::to_string(std::hash<std::string>()(values)),
                             trace.header, trace.end(), animator, traceKind(trace.id), name});
        }
    };
    // A std::function and not a plain lambda, because it calls itself for the children.
    const std::function<void(const TFileChunk&, const TFileChunk&, const std::string&, const std::string&)>
        object = [&](const TFileChunk& name, const TFileChunk& list, const std::string& path,
                     const std::string& parent) {
            const std::string key = "object " + path;
            // The part reaches from the OBJ chunk to the end of its LIST, so a line about either
            // chunk, or about one inside them, counts as naming it.
            parts.push_back({key, name.header, list.end(), parent});
            const auto& level = list.children;
            for (std::size_t k = 0; k < level.size(); ++k) {
                const TFileChunk& at = level[k];
                if (at.id == "VVX3" || at.id == "HVX3") {
                    // A hull is four chunks in a row: vertices of 12 bytes, triangles of 12, quads
                    // of 16 and edges. The key holds the counts of the first three, and the range
                    // covers them all.
                    parts.push_back({key + (at.id == "VVX3" ? " visual hull " : " hull ") +
                                         std::to_string(at.size / 12) + " " +
                                         std::to_string(level[k + 1].size / 12) + " " +
                                         std::to_string(level[k + 2].size / 16),
                                     at.header, level[k + 3].end(), key});
                } else if (at.id == "ACC2") {
                    parts.push_back({key + " accelerator " + text(at, 84), at.header, at.end(), key});
                } else if (at.id == "MNT ") {
                    // The last float of the record, after 52 bytes. It is copied out byte by byte
                    // since it may lie at an address not aligned for a float.
                    float payload = 0;
                    std::memcpy(&payload, bytes.data() + at.payload() + 52, 4);
                    parts.push_back({key + " mounting " + numberText(payload), at.header, at.end(), key});
                } else if (at.id == "WHL2") {
                    const std::string wheel = key + " wheel " + text(at, 144);
                    // The wheel record and its two pairs of ANIM and LIST are five chunks, so the
                    // part ends with the fourth after the record.
                    parts.push_back({wheel, at.header, level[k + 4].end(), key});
                    for (unsigned a = 0; a < 2; ++a) {
                        const std::string animator =
                            wheel + (a == 0 ? " suspension " : " rotation ") + text(level[k + 1 + 2 * a], 0);
                        // The ANIM chunks are the first and the third after the record and their
                        // LISTs the second and the fourth. The range is that of the whole wheel,
                        // so a line about any of its chunks names the animators as well.
                        parts.push_back({animator, at.header, level[k + 4].end(), wheel});
                        traces(level[k + 2 + 2 * a], animator);
                    }
                } else if (at.id == "TRK2") {
                    std::string members;
                    // Steps from member to member by the stored lengths: 4 bytes for the length
                    // and then the name.
                    for (std::size_t m = 0, offset = at.payload() + 4; m < wordAt(bytes, at.payload()); ++m) {
                        const std::uint32_t length = wordAt(bytes, offset);
                        members += " " + bytes.substr(offset + 4, length);
                        offset += 4 + length;
                    }
                    parts.push_back({key + " construct" + members, at.header, at.end(), key});
                } else if (at.id == "OBJ ") {
                    // The path grows by the child's name, as in "body/turret/gun", so that objects
                    // of the same name under different parents keep different keys.
                    object(at, level[k + 1], path + "/" + text(at, 0), key);
                }
            }
        };
    const TFileChunk top = walkFile(bytes);
    // A section is a DATA chunk and the LIST after it. The last chunk cannot begin one, so the
    // loop stops before it and the access to the next is in range.
    for (std::size_t i = 0; i + 1 < top.children.size(); ++i) {
        if (top.children[i].id != "DATA")
            continue;
        const std::string section = text(top.children[i], 0);
        const auto& level = top.children[i + 1].children;
        std::string texture;
        for (std::size_t k = 0; k < level.size(); ++k) {
            const TFileChunk& at = level[k];
            if (section == "TEXTURES" && at.id == "ID  ") {
                const std::string name = text(at, 0);
                // Takes the blanks off the padded name: "sky" with five blanks becomes "sky", the
                // form in which the loaded name appears.
                texture = "texture " + name.substr(0, name.find_last_not_of(' ') + 1);
                parts.push_back({texture, at.header, at.end()});
            } else if (section == "TEXTURES") {
                parts.back().end = at.end();
                parts.push_back({texture + " face " + std::to_string(std::hash<std::string>()(text(at, 0))),
                                 at.header, at.end(), texture});
            } else if (section == "MATERIAL") {
                const std::string name = text(at.children[1], 0);
                // The stored name ends with a NUL, which the loaded name does not have.
                const std::string material = "material " + name.substr(0, name.find('\0'));
                parts.push_back({material, at.header, at.end()});
                for (const TFileChunk& inside : at.children) {
                    if (inside.id == "TLYR") {
                        // The combiner is enough as a key, since the layers of the vehicle's
                        // materials have different ones.
                        parts.push_back(
                            {material + " layer " + std::to_string(wordAt(bytes, inside.payload())),
                             inside.header, inside.end(), material});
                    } else if (inside.id == "LIST") {
                        // The LIST of a render object holds its header, vertices, indices and face
                        // counts in this order, so the counts are the fourth child.
                        const TFileChunk& header = inside.children[0];
                        const TFileChunk& counts = inside.children[3];
                        const std::string target = text(header, 12);
                        // The key takes the object name, the detail level, the vertex count and
                        // both face counts. The name is stored as the target too, since losing
                        // that object drops the render object at linking.
                        parts.push_back({material + " render " + target + " " +
                                             std::to_string(wordAt(bytes, header.payload() + 8)) + " " +
                                             std::to_string(wordAt(bytes, header.payload())) + " " +
                                             std::to_string(wordAt(bytes, counts.payload())) + " " +
                                             std::to_string(wordAt(bytes, counts.payload() + 4)),
                                         inside.header, inside.end(), material, "object", target});
                    }
                }
            } else if (section == "OBJECTS " && at.id == "OBJ ") {
                object(at, level[k + 1], text(at, 0), "");
            } else if (section == "ANIMATOR" && at.id == "ANIM") {
                const std::string animator = "animator " + text(at, 0);
                parts.push_back({animator, at.header, level[k + 1].end()});
                traces(level[k + 1], animator);
            } else if (section == "CONNECTR") {
                // All connectors share one chunk, 72 bytes each, so a part is a range inside the
                // payload and not a chunk of its own.
                for (std::size_t c = 0; c < at.size / 72; ++c) {
                    std::string key = "connector";
                    for (std::size_t v = 0; v < 9; ++v) {
                        double value = 0;
                        std::memcpy(&value, bytes.data() + at.payload() + 72 * c + 8 * v, 8);
                        key += " " + numberText(value);
                    }
                    parts.push_back({key, at.payload() + 72 * c, at.payload() + 72 * c + 72});
                }
            }
        }
    }
    return parts;
}

// The same keys for a loaded geometry, with the names of its objects, wheels and accelerators.
struct TLoadedParts
{
    // A set, as only the presence of a part matters here and not its order.
    std::set<std::string> keys;
    // The names of objects, wheels and accelerators in this order, over the whole geometry. They
    // answer whether what a trace or render object follows is still there.
    std::set<std::string> names[3];

    bool holds(const std::string& kind, const std::string& name) const
    {
        return names[kind == "object" ? 0 : kind == "wheel" ? 1 : 2].count(name) != 0;
    }
};

TLoadedParts loadedParts(const Geometry& geometry)
{
    // Has to build its keys word for word as fileParts does. A change to one of the two functions
    // needs the same change in the other.
    TLoadedParts loaded;
    const auto text = [](const String& value) { return std::string(value.c_str(), value.length()); };
    const auto traces = [&](const Animator& animator, const std::string& key) {
        const auto add = [&](const auto& list, const char* kind) {
            for (const auto& trace : list) {
                // The steps as the file holds them; the test's durations add up without rounding.
                std::string values;
                // Puts the bytes of each step together again as the file has them: the duration in
                // place of begin and end, then values and both slopes. Copying doubles from memory
                // gives the file's bytes only on a little-endian machine.
                for (const auto& step : trace.steps) {
                    const double duration = step.end - step.begin;
                    values.append(reinterpret_cast<const char*>(&duration), sizeof duration);
                    // The pointers are to whole arrays, so sizeof covers all channels of the trace
                    // at hand.
                    for (const auto* channels : {&step.value, &step.slope0, &step.slope1})
                        values.append(reinterpret_cast<const char*>(*channels), sizeof *channels);
                }
                loaded.keys.insert(key + " " + kind + " trace " + text(trace.name) + " " +
                                   std::to_string(trace.steps.count()) + " " +
                                   std::to_string(std::hash<std::string>()(values)));
            }
        };
        add(animator.objectTraces, "object");
        add(animator.acceleratorTraces, "accelerator");
        add(animator.wheelTraces, "wheel");
    };
    const auto hull = [](const Hull& mesh) {
        return std::to_string(mesh.vertex_field.count()) + " " + std::to_string(mesh.triangle_field.count()) +
               " " + std::to_string(mesh.quad_field.count());
    };
    const std::function<void(const Object&, const std::string&)> object = [&](const Object& part,
                                                                              const std::string& path) {
        const std::string key = "object " + path;
        loaded.keys.insert(key);
        loaded.names[0].insert(text(part.name));
        for (const Hull& mesh : part.vs_hull_field)
            loaded.keys.insert(key + " visual hull " + hull(mesh));
        // Added for each object, with or without a collision hull, as the writer gives each one in
        // the vehicle its four hull chunks.
        loaded.keys.insert(key + " hull " + hull(part.hull));
        for (const auto& accelerator : part.accelerator_field) {
            // The name goes into two places: the key shows that this part was read, and the list
            // of names shows that traces can find it.
            loaded.keys.insert(key + " accelerator " + text(accelerator.name));
            loaded.names[2].insert(text(accelerator.name));
        }
        for (const auto& mounting : part.mounting_field)
            loaded.keys.insert(key + " mounting " + numberText(mounting.maxPayload));
        for (const auto& wheel : part.wheel_field) {
            const std::string name = key + " wheel " + text(wheel.name);
            loaded.keys.insert(name);
            loaded.names[1].insert(text(wheel.name));
            // Both animators are added even when they are empty. A wheel that lost an animator
            // then has a key with an empty name, and the intact key is found to be lost.
            loaded.keys.insert(name + " suspension " + text(wheel.suspensionAnimator.name));
            traces(wheel.suspensionAnimator, name + " suspension " + text(wheel.suspensionAnimator.name));
            loaded.keys.insert(name + " rotation " + text(wheel.rotationAnimator.name));
            traces(wheel.rotationAnimator, name + " rotation " + text(wheel.rotationAnimator.name));
        }
        for (const auto& construct : part.construct_field) {
            std::string members;
            for (const auto& member : construct.members)
                members += " " + text(member.name);
            loaded.keys.insert(key + " construct" + members);
        }
        for (const Object& child : part.child_field)
            object(child, path + "/" + text(child.name));
    };
    for (const auto& texture : geometry.localTextures.textures) {
        const std::string key = "texture " + text(name64ToString(texture.name));
        loaded.keys.insert(key);
        for (const auto& face : texture.faces)
            loaded.keys.insert(key + " face " +
                               std::to_string(std::hash<std::string>()(
                                   std::string(reinterpret_cast<const char*>(face.data()), face.count()))));
    }
    for (const Material& material : geometry.material_field) {
        const std::string key = "material " + text(material.name);
        loaded.keys.insert(key);
        for (const auto& layer : material.info.layer_field)
            loaded.keys.insert(key + " layer " + std::to_string(layer.combiner));
        for (const RenderObject& renderObject : material.object_field)
            loaded.keys.insert(
                key + " render " + text(renderObject.targetName) + " " + std::to_string(renderObject.detail) +
                " " + std::to_string(renderObject.vpool.vcnt) + " " + std::to_string(renderObject.triangles) +
                " " + std::to_string(renderObject.quads));
    }
    for (const Object& part : geometry.object_field)
        object(part, text(part.name));
    for (const Animator& animator : geometry.animator_field) {
        loaded.keys.insert("animator " + text(animator.name));
        traces(animator, "animator " + text(animator.name));
    }
    for (const auto& connector : geometry.connector_field) {
        std::string key = "connector";
        // Three pointers in the order of the file, so the nine numbers come out as in the key read
        // from the bytes.
        for (const double* values : {connector.p0, connector.p1, connector.direction}) {
            for (unsigned v = 0; v < 3; ++v)
                key += " " + numberText(values[v]);
        }
        loaded.keys.insert(key);
    }
    return loaded;
}

// The ranges of bytes the report's lines name: "from offset A to B", and "at offset N" for the chunk
// that begins there in the intact file (one byte where none does); a section's name stands for the
// section, up to the end of its LIST.
std::vector<std::pair<std::size_t, std::size_t>> namedRanges(const std::string& report,
                                                             const TFileChunk& intact)
{
    // Where each chunk of the intact file ends, by its offset. A line names only the beginning.
    std::map<std::size_t, std::size_t> chunkEnds;
    eachChunk(intact,
              [&](const TFileChunk& found, const TFileChunk&) { chunkEnds[found.header] = found.end(); });
    // Done after the walk so that it replaces the entry of the DATA chunk alone. A line about a
    // section's name then covers the parts inside the section.
    for (std::size_t i = 0; i + 1 < intact.children.size(); ++i) {
        if (intact.children[i].id == "DATA" && intact.children[i + 1].id == "LIST")
            chunkEnds[intact.children[i].header] = intact.children[i + 1].end();
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // The form with two offsets comes first in the pattern, so a range is taken whole. The groups
    // that matched tell the two forms apart.
    static const std::regex spans("from offset ([0-9]+) to ([0-9]+)|at offset ([0-9]+)");
    for (std::sregex_iterator match(report.begin(), report.end(), spans), end; match != end; ++match) {
        if ((*match)[1].matched) {
            ranges.emplace_back(std::stoul((*match)[1]), std::stoul((*match)[2]));
            continue;
        }
        const std::size_t at = std::stoul((*match)[3]);
        const auto found = chunkEnds.find(at);
        // An offset that begins no chunk in the intact file, as one inside a payload, covers just
        // its own byte. That still names the part in which it lies.
        ranges.emplace_back(at, found != chunkEnds.end() ? found->second : at + 1);
    }
    return ranges;
}

// Which parts of the intact file the damaged load lacks that no line of its report names: by a range
// that overlaps the part, through the part holding it (lacking and named itself), or, for a render
// object or a trace, through the part it follows by name (lacking, and for a render object with the
// line that it cannot be found).
std::vector<std::string> unnamedLosses(const std::vector<TPart>& parts, const TLoadedParts& loaded,
                                       const std::string& report, const TFileChunk& intact)
{
    // Goes through the parts that the damaged load lacks and asks for each whether the report
    // accounts for it. What it returns are losses a user would not learn of, so the test expects
    // none.
    const auto ranges = namedRanges(report, intact);
    std::map<std::string, const TPart*> byKey;
    for (const TPart& part : parts)
        byKey[part.key] = &part;
    // The answers so far. Many parts share a parent, whose answer is then worked out only once.
    std::map<std::string, bool> verdicts;
    const std::function<bool(const TPart&)> named = [&](const TPart& part) {
        if (const auto known = verdicts.find(part.key); known != verdicts.end())
            return known->second;
        // Both ranges leave out their end, so two that only touch do not overlap.
        bool result = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
            return range.first < part.end && part.begin < range.second;
        });
        const auto parent = byKey.find(part.parent);
        // A line about an owner covers what it held, but only when the owner itself is gone. If
        // the owner was loaded without this part, the part needs a line of its own.
        if (!result && parent != byKey.end() && loaded.keys.count(part.parent) == 0)
            result = named(*parent->second);
        // A trace or render object is dropped when what it follows by name is gone. For a trace
        // that is enough, while for a render object the report also has to hold the line about the
        // object that was not found.
        if (!result && !part.target.empty() && !loaded.holds(part.targetKind, part.target))
            result = part.key.rfind("material ", 0) != 0 ||
                     report.find("unable to find object \"" + part.target + "\"") != std::string::npos;
        verdicts[part.key] = result;
        return result;
    };
    std::vector<std::string> unnamed;
    for (const TPart& part : parts) {
        if (loaded.keys.count(part.key) == 0 && !named(part))
            unnamed.push_back(part.key);
    }
    return unnamed;
}

// Which parts of the intact file the damaged load holds under another part of the intact file (a face
// read as one of the texture before its own) without a line naming where the part lies: their keys as
// loaded. A part under an owner the damage renamed goes with its owner, whose loss is named.
std::vector<std::string> unnamedMoves(const std::vector<TPart>& parts, const TLoadedParts& loaded,
                                      const std::string& report, const TFileChunk& intact)
{
    // The counterpart of unnamedLosses: it starts from what was loaded and looks for parts that
    // sit under an owner they do not belong to. Reading a part in the wrong place is worse to
    // overlook than losing it, so it needs a line as well.
    const auto ranges = namedRanges(report, intact);
    std::set<std::string> intactKeys;
    // The parts by what their key holds after their owner's.
    std::multimap<std::string, const TPart*> byLeaf;
    for (const TPart& part : parts) {
        intactKeys.insert(part.key);
        // The rest of the key begins with the blank after the owner's key. A face of one texture
        // and the same face under another therefore have the same rest.
        if (!part.parent.empty() && part.key.rfind(part.parent + " ", 0) == 0)
            byLeaf.emplace(part.key.substr(part.parent.size()), &part);
    }
    std::vector<std::string> unnamed;
    for (const std::string& key : loaded.keys) {
        if (intactKeys.count(key) != 0)
            continue;
        // Names may hold blanks, so it is not known where the owner's key ends. Each blank is
        // tried, and only a beginning that is the key of an intact part counts as an owner.
        for (std::size_t space = key.find(' '); space != std::string::npos;
             space = key.find(' ', space + 1)) {
            const std::string owner = key.substr(0, space);
            if (intactKeys.count(owner) == 0)
                continue;
            // The parts of other owners it may have come from; one of them is named where it lies.
            const auto [first, last] = byLeaf.equal_range(key.substr(space));
            // The part counts as moved when the same rest exists under another owner. Several
            // owners may have it, and one line about any of those places is enough.
            bool moved = false, named = false;
            for (auto it = first; it != last; ++it) {
                const TPart& part = *it->second;
                if (part.parent == owner)
                    continue;
                moved = true;
                named = named || std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
                            return range.first < part.end && part.begin < range.second;
                        });
            }
            if (moved && !named)
                unnamed.push_back(key);
        }
    }
    return unnamed;
}

// A chunk id as the report quotes it.
std::string quoted(const std::string& id)
{
    std::string text = "\"";
    for (const char byte : id) {
        // Compared as unsigned, so bytes from 0x80 up are escaped and not taken for negative
        // numbers. The quote and the backslash are escaped too, which keeps the end of the quoted
        // text clear.
        const unsigned char character = static_cast<unsigned char>(byte);
        if (character >= 0x20 && character < 0x7f && character != '"' && character != '\\') {
            text += byte;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", character);
            text += escape;
        }
    }
    return text + "\"";
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to)
{
    // Goes on behind what it has put in, so a replacement that contains the searched text does not
    // make it loop.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Each chunk id and section name of a vehicle changed in turn, each size shortened, lengthened and set
// past its parent's end, each section read again from a copy that lacks a part: whatever the loaded
// geometry lacks against the intact one, or holds under another part, is named by a line of the report,
// and what loads is sound. An id that is no letters costs what an id of letters costs.
TEST(CgsFile, EveryPartADamagedFileLosesIsNamed)
{
    // The vehicle's file is damaged in one place at a time, a few ways for each chunk. The
    // expected lines are not written down for each. The test works out what the load lost and only
    // asks that the report names it.
    const std::string intact = vehicleFile();
    const TFileChunk tree = walkFile(intact);
    const std::vector<TPart> parts = fileParts(intact);
    {
        // The comparison means something only if both ways of reading agree on the intact file, so
        // this is checked before any damage.
        Geometry loaded;
        const TLoaded result = loadBytes(loaded, intact);
        ASSERT_TRUE(result.loaded);
        EXPECT_EQ(result.report, "");
        // The test's own reading of the file finds the parts the reader finds.
        const TLoadedParts keys = loadedParts(loaded);
        for (const TPart& part : parts)
            EXPECT_EQ(keys.keys.count(part.key), 1u) << part.key;
    }
    struct TVariant
    {
        std::string name;
        std::string bytes;
        // For an id of other bytes: the variant with the id in letters, and both ids.
        std::string lettered = {}, id = {}, letteredId = {};
    };
    std::vector<TVariant> variants;
    // The top chunk ends 4 bytes early. eachChunk does not visit the top, so this variant is added
    // by hand.
    variants.push_back({"RIFF size - 4", withSize(intact, 0, tree.size - 4)});
    eachChunk(tree, [&](const TFileChunk& at, const TFileChunk& parent) {
        const std::string where = at.id + " at " + std::to_string(at.header);
        // The same unknown id in plain letters, the first one replaced by X. It is the measure for
        // the two ids after it, and so has to be added before them.
        const std::string lettered = "X" + at.id.substr(1);
        variants.push_back({"id of " + where, withId(intact, at.header, lettered)});
        std::string underscored = at.id, flipped = at.id;
        underscored[1] = '_';
        // Flipping the top bit makes the first byte no ASCII character. The reader must treat such
        // an id like any other that it does not know.
        flipped[0] = static_cast<char>(flipped[0] ^ 0x80);
        for (const auto& [kind, id] : {std::pair{"id byte 1 made _ of ", underscored},
                                       std::pair{"top bit of the id flipped of ", flipped}})
            variants.push_back({kind + where, withId(intact, at.header, id), "id of " + where, id, lettered});
        // For an empty chunk the subtraction wraps to 4294967292, so this variant then becomes one
        // with a size far past its parent.
        variants.push_back({"size - 4 of " + where, withSize(intact, at.header, at.size - 4)});
        // Four bytes more make the chunk swallow the id of the next one, so the walk goes on in
        // the middle of a header.
        variants.push_back({"size + 4 of " + where, withSize(intact, at.header, at.size + 4)});
        const std::size_t parentEnd = parent.payload() + parent.size;
        // The size that would reach exactly to the parent's end, and 2 bytes more.
        variants.push_back(
            {"size past the parent of " + where,
             withSize(intact, at.header, static_cast<std::uint32_t>(parentEnd - at.payload() + 2))});
        if (at.id == "DATA")
            variants.push_back({"section name of " + where, withId(intact, at.payload() + 4, "#")});
    });
    // Each section again at the end of the file, without the first chunk of its LIST (connectors with
    // one record), so that the first section's parts are lost to the one read in its place.
    for (std::size_t i = 0; i + 1 < tree.children.size(); ++i) {
        const TFileChunk& name = tree.children[i];
        const TFileChunk& section = tree.children[i + 1];
        if (name.id != "DATA" || section.id != "LIST")
            continue;
        std::string children;
        for (std::size_t k = 1; k < section.children.size(); ++k)
            children += fileOf(section.children[k], intact);
        // The connectors lie in a single chunk, and leaving it out would leave nothing. The copy
        // gets the first of the two records instead, so that the second is what the file loses.
        if (section.children.front().id == "CNCT")
            children = chunk("CNCT", intact.substr(section.children.front().payload(), 72));
        const std::string copy = fileOf(name, intact) + chunk("LIST", children);
        // The copy goes behind the last chunk, and the RIFF size grows by its length. Without that
        // the copy would lie outside the RIFF chunk and not be read as a section.
        variants.push_back({"the section of " + name.id + " at " + std::to_string(name.header) + " again",
                            withSize(intact, 0, static_cast<std::uint32_t>(tree.size + copy.size())) + copy});
    }
    TemporaryFolder folder;
    // The geometry and the report of each variant by its name.
    std::map<std::string, std::pair<std::string, std::string>> loads;
    for (const TVariant& variant : variants) {
        const std::string path = folder.write("damaged.cgs", variant.bytes);
        Geometry damaged;
        String report;
        // A refused file has no parts to compare. It only has to say why it was refused.
        if (!CGS::loadFromFile(damaged, path.c_str(), &report)) {
            EXPECT_FALSE(report.isEmpty()) << variant.name;
            continue;
        }
        expectSound(damaged);
        const std::string lines(report.c_str(), report.length());
        loads[variant.name] = {dump(damaged), lines};
        const TLoadedParts loaded = loadedParts(damaged);
        // Both lists are expected to be empty. Each entry becomes a failure of its own with the
        // whole report, and the loop goes on to the next variant.
        for (const std::string& lost : unnamedLosses(parts, loaded, lines, tree))
            ADD_FAILURE() << variant.name << ": " << lost << " is lost without a line; the report:\n"
                          << lines;
        for (const std::string& moved : unnamedMoves(parts, loaded, lines, tree))
            ADD_FAILURE() << variant.name << ": " << moved << " is read there without a line; the report:\n"
                          << lines;
        if (variant.lettered.empty())
            continue;
        // Found because the variants run in the order they were added, the one in letters first.
        const auto lettered = loads.find(variant.lettered);
        ASSERT_NE(lettered, loads.end()) << variant.name;
        EXPECT_EQ(loads[variant.name].first, lettered->second.first) << variant.name;
        // Both reports quote their own id, so one is put in place of the other before the
        // comparison. Whatever else differs would mean that the bytes of an id change what is
        // lost.
        EXPECT_EQ(replacedAll(lines, quoted(variant.id), quoted(variant.letteredId)), lettered->second.second)
            << variant.name;
    }
}

namespace {

// The report's lines with the load place taken off.
std::vector<std::string> reportLines(const std::string& report)
{
    const std::string at = "CGS::Geometry<class CGS::StdDef>::loadEmbedded: ";
    std::vector<std::string> lines;
    // Cuts at the line breaks. For a last line without one find gives its largest value, which min
    // brings back to the end of the text.
    for (std::size_t start = 0, end; start < report.size(); start = end + 1) {
        end = std::min(report.find('\n', start), report.size());
        std::string line = report.substr(start, end - start);
        // A line that does not start with the load place is kept whole, so it shows in the
        // comparison.
        lines.push_back(line.rfind(at, 0) == 0 ? line.substr(at.size()) : line);
    }
    return lines;
}

// A damaged file and the lines its load prints, the load place taken off.
struct TDamage
{
    // Names the case in the messages of failed checks.
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Each file loads with its lines into a sound geometry, which the check is also given.
void expectLoads(std::span<const TDamage> cases,
                 const std::function<void(const TDamage&, const Geometry&)>& check = nullptr)
{
    // The lines are compared as a whole, with their number and order. A file that does not load
    // ends the helper, so the cases after it are not run.
    for (const TDamage& entry : cases) {
        Geometry geometry;
        const TLoaded result = loadBytes(geometry, entry.bytes);
        ASSERT_TRUE(result.loaded) << entry.name;
        EXPECT_EQ(reportLines(result.report), entry.lines) << entry.name;
        expectSound(geometry);
        // Called with the geometry while it is still alive, so the check can look at anything in
        // it but must not keep pointers to it.
        if (check)
            check(entry, geometry);
    }
}

} // namespace

// The samples load without a line; the damage a user met in them is named where it lies.
TEST(CgsFile, SampleFilesLoadSilentlyAndTheirDamageIsNamed)
{
    // The files lie in the source tree's data folder, whose path the build passes in as a macro.
    const std::filesystem::path samples = std::filesystem::path(VESTREL_DATA) / "samples";
    const std::string buggy = TemporaryFolder::readFile((samples / "buggy.cgs").string());
    const std::string trailer = TemporaryFolder::readFile((samples / "trailer.cgs").string());
    for (const std::string* sample : {&buggy, &trailer}) {
        Geometry geometry;
        const TLoaded result = loadBytes(geometry, *sample);
        ASSERT_TRUE(result.loaded);
        EXPECT_EQ(result.report, "");
    }
    // The places the cases below change hold what they are named for.
    ASSERT_EQ(buggy.substr(250, 16), chunk("DATA", "MATERIAL"));
    for (const auto& [header, id] : {std::pair<std::size_t, const char*>{2016, "LIST"},
                                     {1214, "LIST"},
                                     {9294, "WHL2"},
                                     {9486, "WHL2"},
                                     {8462, "VVX3"},
                                     {10516, "VVX3"}})
        ASSERT_EQ(buggy.substr(header, 4), id) << header;
    ASSERT_EQ(trailer.substr(11698, 16), chunk("DATA", "ANIMATOR"));

    // Two of the cases show how a wrong size shifts the walk. With 147 bytes the WHL2 chunk at
    // 9294 ends at 9449, and the pad byte brings the next header to 9450, inside the wheel's name.
    // The rest of the object cannot be read from there, so one line names the whole range that was
    // given up.
    const TDamage cases[] = {
        {"section name MATERKAL",
         withId(buggy, 258 + 4, "RKAL"),
         {"section \"MATERKAL\" at offset 250 left out: its name is not known; the LIST at offset 266 after "
          "it "
          "is not read"}},
        {"section name ANIMATOK",
         withId(trailer, 11706 + 4, "ATOK"),
         {"section \"ANIMATOK\" at offset 11698 left out: its name is not known; the LIST at offset 11714 "
          "after "
          "it is not read"}},
        {"a material's LIST id",
         withId(buggy, 2016, "LIXT"),
         {"material 1 at offset 2016 dropped: its chunk \"LIXT\" is no LIST"}},
        {"a render object's LIST id",
         withId(buggy, 1214, "LIXT"),
         {"chunk \"LIXT\" at offset 1214 in material 0 left out: no chunk of that id belongs there (the "
          "chunk "
          "before it is \"LIST\" at offset 414)"}},
        {"WHL2 made WHL3",
         withId(buggy, 9486, "WHL3"),
         {"chunk \"WHL3\" at offset 9486 in object \"body\" (0) left out: no chunk of that id belongs there "
          "(the "
          "chunk before it is \"LIST\" at offset 9478)",
          "animator \"\" of object \"body\" (0) at offset 9646 dropped: no wheel record before it takes it",
          "animator \"\" of object \"body\" (0) at offset 9662 dropped: no wheel record before it takes it"}},
        {"a WHL2 5 bytes short",
         withSize(buggy, 9294, 147),
         {"the 854 bytes from offset 9450 to 10304 of object \"body\" (0) left unread: the chunk \"l_fr\" "
          "there "
          "claims 1296649793 bytes, 846 remain (the chunk before them is \"WHL2\" at offset 9294)",
          "unable to find object \"cabin\" in object 1 material 0"}},
        {"a VVX3 one byte longer",
         withSize(buggy, 8462, 97),
         {"the 1736 bytes from offset 8568 to 10304 of object \"body\" (0) left unread: the chunk "
          "\"C3\\x00\\x00\" there claims 1180041216 bytes, 1728 remain (the chunk before them is \"VVX3\" at "
          "offset 8462)",
          "visual hull 0 of object \"body\" (0) at offset 8462 dropped: its VVX3 chunk holds 97 bytes, a "
          "multiple "
          "of 12 is needed",
          "unable to find object \"cabin\" in object 1 material 0"}},
        {"a VVX3 past its object",
         withSize(buggy, 10516, 0x7fffffff),
         {"the 1080 bytes from offset 10516 to 11596 of object \"wheel_fl\" (1) left unread: the chunk "
          "\"VVX3\" "
          "there claims 2147483647 bytes, 1072 remain (the chunk before them is \"META\" at offset 10328)"}},
    };
    expectLoads(cases);
}

namespace {

// The offset of the chunk at the path of child indices below the top, which must have the id.
std::size_t headerAt(const TFileChunk& tree, std::initializer_list<std::size_t> path, const char* id)
{
    // Follows the child indices down from the top: {8, 1, 5} is the sixth chunk in the second
    // child of the ninth top-level chunk. An index that does not exist throws, which fails the
    // test, and the id makes sure that the layout is the expected one.
    const TFileChunk* at = &tree;
    for (std::size_t index : path)
        at = &at->children.at(index);
    EXPECT_EQ(at->id, id);
    return at->header;
}

// The file with the chunks at the header offsets replaced, every size mended.
std::string rebuiltFile(const std::string& bytes, const std::map<std::size_t, std::string>& replaced)
{
    return rebuilt(walkFile(bytes), bytes, replaced);
}

// The bytes of a chunk of the file, as they stand.
std::string chunkAt(const std::string& bytes, std::size_t header)
{
    // With the pad byte, so the result can be joined with other chunks.
    return bytes.substr(header, walkFile(bytes, header).end() - header);
}

// The file without the chunks that begin at the offsets, every size mended.
std::string without(const std::string& bytes, const std::set<std::size_t>& headers)
{
    std::map<std::size_t, std::string> removed;
    // Only naming the key creates an entry with an empty string, which is what removes the chunk.
    for (std::size_t header : headers)
        removed[header];
    return rebuiltFile(bytes, removed);
}

} // namespace

// Chunks removed with every size mended make a well-formed smaller file: it loads without a line where
// whole parts went, and with one for each structure it leaves incomplete.
TEST(CgsFile, ASmallerWellFormedFileHasLinesOnlyWhereItsStructureIsIncomplete)
{
    const std::string intact = vehicleFile();
    const TFileChunk tree = walkFile(intact);
    // Shows that taking the file apart and joining it again changes nothing by itself. What the
    // cases lose then comes from the chunks they remove.
    ASSERT_EQ(fileOf(tree, intact), intact);
    // The top level holds VERS, INFO and CXML, then DATA and LIST of the textures (3, 4), materials
    // (5, 6), objects (7, 8), animators (9, 10) and connectors (11, 12). The body's LIST holds META,
    // three visual hulls (1 to 12), the collision hull (13 to 16), two ACC2, a MNT, two WHL2 each with two
    // ANIM and LIST (20 to 29), a TRK2, and the OBJ and LIST of the turret (31, 32).
    const auto at = [&](std::initializer_list<std::size_t> path, const char* id) {
        return headerAt(tree, path, id);
    };
    // Paths inside the LIST of the body, which is the second child of the objects' LIST after its
    // OBJ chunk.
    const auto body = [&](std::size_t index, const char* id) { return at({8, 1, index}, id); };
    // A part removed whole leaves a file that might have been written that way, so no line is
    // expected. A part removed in half, as a wheel record without its animators, leaves something
    // behind that belongs to nothing, and that has to be named.
    const struct
    {
        const char* name;
        std::set<std::size_t> removed;
        std::vector<std::string> lines;
    } cases[] = {
        {"a texture", {at({4, 2}, "ID  "), at({4, 3}, "FACE")}, {}},
        {"a texture face", {at({4, 1}, "FACE")}, {}},
        {"a material", {at({6, 1}, "LIST")}, {}},
        {"a layer", {at({6, 0, 2}, "TLYR")}, {}},
        {"a render object", {at({6, 0, 6}, "LIST")}, {}},
        {"a visual hull", {body(5, "VVX3"), body(6, "VFC3"), body(7, "VFC4"), body(8, "VEDG")}, {}},
        {"the collision hull", {body(13, "HVX3"), body(14, "HTRI"), body(15, "HQAD"), body(16, "HEDG")}, {}},
        {"an accelerator", {body(17, "ACC2")}, {}},
        {"a mounting", {body(19, "MNT ")}, {}},
        {"a wheel",
         {body(25, "WHL2"), body(26, "ANIM"), body(27, "LIST"), body(28, "ANIM"), body(29, "LIST")},
         {}},
        {"a construct", {body(30, "TRK2")}, {}},
        // Render objects drawn with a removed object are what the structure then lacks.
        {"a child",
         {body(31, "OBJ "), body(32, "LIST")},
         {"unable to find object \"gun\" in object 2 material 0",
          "unable to find object \"turret\" in object 0 material 1"}},
        {"a trace", {at({10, 1, 0}, "OTR2")}, {}},
        {"an animator", {at({10, 0}, "ANIM"), at({10, 1}, "LIST")}, {}},
        {"the file cut after the objects",
         {at({9}, "DATA"), at({10}, "LIST"), at({11}, "DATA"), at({12}, "LIST")},
         {}},
        {"the texture section", {at({3}, "DATA"), at({4}, "LIST")}, {}},
        {"the file cut after the materials",
         {at({7}, "DATA"), at({8}, "LIST"), at({9}, "DATA"), at({10}, "LIST"), at({11}, "DATA"),
          at({12}, "LIST")},
         {"unable to find object \"body\" in object 0 material 0",
          "unable to find object \"body\" in object 1 material 0",
          "unable to find object \"gun\" in object 2 material 0",
          "unable to find object \"turret\" in object 0 material 1"}},
        {"a wheel record without its animators",
         {body(25, "WHL2")},
         {"animator \"spring\" of object \"body\" (0) at offset N dropped: no wheel record before it takes "
          "it",
          "animator \"spin\" of object \"body\" (0) at offset N dropped: no wheel record before it takes "
          "it"}},
        {"a child's OBJ",
         {body(31, "OBJ ")},
         {"LIST at offset N in object \"body\" (0) left out: no OBJ or ANIM chunk before it leads to it",
          "unable to find object \"gun\" in object 2 material 0",
          "unable to find object \"turret\" in object 0 material 1"}},
        {"an object's OBJ",
         {at({8, 0}, "OBJ ")},
         {"object at offset N dropped: no OBJ chunk comes before its LIST",
          "unable to find object \"body\" in object 0 material 0",
          "unable to find object \"body\" in object 1 material 0",
          "unable to find object \"gun\" in object 2 material 0",
          "unable to find object \"turret\" in object 0 material 1"}},
        {"a section name", {at({9}, "DATA")}, {"LIST at offset N left out: no section name comes before it"}},
        {"an animator's traces",
         {at({10, 1}, "LIST")},
         {"animator \"open\" (0) at offset N kept without traces: no LIST follows its ANIM chunk"}},
        {"a material's record",
         {at({6, 0, 0}, "MATR")},
         {"material 0 at offset N dropped: it has no MATR chunk"}},
        {"a material's coordinate layers",
         {at({6, 0, 4}, "VCRD")},
         {"render object 0 of material 0 at offset N dropped: it has no VCRD chunk",
          "render object 1 of material 0 at offset N dropped: it has no VCRD chunk",
          "render object 2 of material 0 at offset N dropped: it has no VCRD chunk"}},
    };
    // Removing chunks moves those behind them, so the offsets in the lines are replaced by N and
    // only the texts are compared.
    static const std::regex offset("offset [0-9]+");
    for (const auto& entry : cases) {
        Geometry geometry;
        const TLoaded result = loadBytes(geometry, without(intact, entry.removed));
        ASSERT_TRUE(result.loaded) << entry.name;
        EXPECT_EQ(reportLines(std::regex_replace(result.report, offset, "offset N")), entry.lines)
            << entry.name;
        expectSound(geometry);
    }
}

namespace {

// The first chunk below the top, depth first, for which the test holds.
const TFileChunk* findChunk(const TFileChunk& tree, const std::function<bool(const TFileChunk&)>& test)
{
    // Looks at each chunk before its children, so of two matches it finds the one that comes first
    // in the file. The pointer leads into the given tree and is good only as long as the tree is.
    // Null means that no chunk matched.
    for (const TFileChunk& child : tree.children) {
        if (test(child))
            return &child;
        if (const TFileChunk* found = findChunk(child, test))
            return found;
    }
    return nullptr;
}

// The LIST of the section of the name at the top level.
const TFileChunk& sectionList(const TFileChunk& tree, const std::string& bytes, const std::string& name)
{
    // The name is compared with all eight characters, blanks included. If no section has it, the
    // test is marked as failed and the top chunk returned, so that the caller still has a valid
    // reference.
    for (std::size_t i = 0; i + 1 < tree.children.size(); ++i) {
        if (tree.children[i].id == "DATA" && bytes.substr(tree.children[i].payload(), 8) == name)
            return tree.children[i + 1];
    }
    ADD_FAILURE() << "no section " << name;
    return tree;
}

std::string samplesFile(const char* name)
{
    // Reads the sample anew on each call, so a test may change its copy freely.
    return TemporaryFolder::readFile((std::filesystem::path(VESTREL_DATA) / "samples" / name).string());
}

std::string dumpOf(const std::string& bytes)
{
    // Records a failed load but returns the dump all the same, so the comparison in the caller
    // then shows the difference.
    Geometry geometry;
    EXPECT_TRUE(loadBytes(geometry, bytes).loaded);
    return dump(geometry);
}

} // namespace

// A chunk whose id the reader does not know costs that chunk alone, whatever the bytes of its id: the
// walk goes on after it, and a save keeps everything else.
TEST(CgsFile, AChunkOfAnUnknownIdCostsItselfAlone)
{
    const std::string buggy = samplesFile("buggy.cgs");
    const TFileChunk tree = walkFile(buggy);
    const TFileChunk& version = tree.children.front();
    ASSERT_EQ(version.id, "VERS");
    const TFileChunk& body = sectionList(tree, buggy, "OBJECTS ").children.at(1);
    ASSERT_EQ(body.id, "LIST");
    // The first chunk in the body's LIST. Putting an unknown chunk in front of it tests that the
    // walk goes on with the chunks after it, on which the whole body depends.
    const std::size_t meta = body.children.front().header;
    // Filled with bytes that make no sensible record, so reading the payload by mistake would
    // leave traces in the geometry.
    const std::string unknown = chunk("X_01", std::string(8, '\x7f'));
    const TDamage cases[] = {
        // Unknown chunks of the top level are passed over in silence.
        {"X_01 after VERS",
         rebuiltFile(buggy, {{version.header, chunkAt(buggy, version.header) + unknown}}),
         {}},
        {"VX_3 first in the body",
         rebuiltFile(buggy, {{meta, chunk("VX_3", std::string(8, '\0')) + chunkAt(buggy, meta)}}),
         {"chunk \"VX_3\" at offset 8274 in object \"body\" (0) left out: no chunk of that id belongs "
          "there"}},
        {"an id with its top bits set first in the body",
         rebuiltFile(buggy, {{meta, chunk("\xd6\xd8\xdf\xb3", "") + chunkAt(buggy, meta)}}),
         {"chunk \"\\xD6\\xD8\\xDF\\xB3\" at offset 8274 in object \"body\" (0) left out: no chunk of that "
          "id "
          "belongs there"}},
    };
    const std::string whole = dumpOf(buggy);
    // Beyond the lines, each case has to give the full geometry of the intact sample. A save must
    // also drop the unknown chunk, since the saved file opens without a line.
    expectLoads(cases, [&](const TDamage& entry, const Geometry& geometry) {
        EXPECT_EQ(dump(geometry), whole) << entry.name;
        // The save holds the whole buggy and opens again without a line.
        Geometry saved;
        const TLoaded again = loadBytes(saved, saveBytes(geometry));
        EXPECT_EQ(again.report, "") << entry.name;
        EXPECT_EQ(dump(saved), whole) << entry.name;
    });
}

// What a clean-up removes, a chunk of a container that holds one, a section inside another's LIST and
// bytes too few for a record are named as what they are; the lines about the file come in file order.
TEST(CgsFile, EveryLossBeyondTheWalkIsNamedForWhatItIs)
{
    const std::string buggy = samplesFile("buggy.cgs");
    const std::string trailer = samplesFile("trailer.cgs");
    const TFileChunk buggyTree = walkFile(buggy);
    const TFileChunk trailerTree = walkFile(trailer);
    // The first visual hull in the file, that of the body, which has eight vertices and six quads.
    // Without its last vertex three of the quads name a corner that is gone.
    const TFileChunk* hull = findChunk(buggyTree, [](const TFileChunk& at) { return at.id == "VVX3"; });
    ASSERT_NE(hull, nullptr);
    const std::string hullPayload = buggy.substr(hull->payload(), hull->size);
    // A render object whose counts are 32 triangles and 16 quads.
    const TFileChunk* counts = findChunk(buggyTree, [&](const TFileChunk& at) {
        return at.id == "ICMP" && wordAt(buggy, at.payload()) == 32 && wordAt(buggy, at.payload() + 4) == 16;
    });
    ASSERT_NE(counts, nullptr);
    // The IOBJ chunk that ends where the counts begin, and so the one of the same render object.
    // Emptied, it leaves 32 triangles and 16 quads without the 32 * 3 + 16 * 4 = 160 indices they
    // need.
    const TFileChunk* indices = findChunk(
        buggyTree, [&](const TFileChunk& at) { return at.id == "IOBJ" && at.end() == counts->header; });
    ASSERT_NE(indices, nullptr);
    const TFileChunk& materials = sectionList(trailerTree, trailer, "MATERIAL");
    // A LIST without children, a VERS, and a chunk whose size runs past the RIFF chunk's end, which is
    // one byte short of the file's.
    const std::string cut = riff({chunk("VERS", Bytes().u32(258)), chunk("DATA", "OBJECTS ")});
    // The RIFF size of 20 ends the chunk at offset 28, just behind the header of the DATA chunk
    // that begins at 20. Its name is cut off, and one more byte follows the RIFF chunk, so both
    // kinds of left-over bytes occur in one file of 29 bytes.
    const std::string frame = withSize(cut, 0, 20).substr(0, 28) + std::string(1, '\0');
    const TDamage cases[] = {
        {"a VVX3 12 bytes short",
         rebuiltFile(buggy, {{hull->header, chunk("VVX3", hullPayload.substr(0, hull->size - 12))}}),
         {"3 quads of visual hull 0 of object \"body\" (0) at offset 8562 dropped: their corners name "
          "vertices "
          "beyond the hull's 7, or one twice"}},
        {"an empty VVX3",
         rebuiltFile(buggy, {{hull->header, chunk("VVX3", "")}}),
         {"6 quads of visual hull 0 of object \"body\" (0) at offset 8478 dropped: the hull has no "
          "vertices"}},
        {"an IOBJ emptied while its ICMP counts faces",
         rebuiltFile(buggy, {{indices->header, chunk("IOBJ", "")}}),
         {"render object 0 of material 1 at offset 2134 kept without faces: 32 triangles and 16 quads need "
          "160 "
          "indices, the file holds 0"}},
        {"a MATERIAL LIST that claims the rest of the file",
         withSize(trailer, materials.header,
                  static_cast<std::uint32_t>(trailerTree.payload() + trailerTree.size - materials.payload())),
         {"the OBJECTS section at offset 7190 dropped: the LIST at offset 854 of the MATERIAL section claims "
          "its bytes",
          "the ANIMATOR section at offset 11698 dropped: the LIST at offset 854 of the MATERIAL section "
          "claims "
          "its bytes",
          "the CONNECTR section at offset 12078 dropped: the LIST at offset 854 of the MATERIAL section "
          "claims "
          "its bytes",
          // The materials' render objects draw objects that are lost with their section.
          "unable to find object \"body\" in object 0 material 0",
          "unable to find object \"2314885530822928748\" in object 1 material 0",
          "unable to find object \"tyre_l\" in object 0 material 1",
          "unable to find object \"tyre_r\" in object 1 material 1"}},
        {"a RIFF chunk cut short, one byte after it",
         frame,
         {"the 8 bytes from offset 20 to 28 of the RIFF chunk left unread: the chunk \"DATA\" there claims 8 "
          "bytes, 0 remain (the chunk before them is \"VERS\" at offset 8)",
          "the 1 byte from offset 28 to 29 after the RIFF chunk left unread"}},
    };
    // The lines come in the order of the file, and those about objects that cannot be found after
    // them.
    expectLoads(cases);
}

// A container holds one chunk of each of these ids, and the reader takes the first: a second one,
// whatever it holds, is named and changes nothing.
TEST(CgsFile, ASecondChunkOfWhichAContainerHoldsOneIsNamed)
{
    const std::string intact = vehicleFile();
    const TFileChunk tree = walkFile(intact);
    const std::string whole = dumpOf(intact);
    // The ids that may occur once in their container. For the hull faces and edges that means once
    // for each hull, so the chunk added behind the first VFC3 still belongs to the same hull.
    for (const char* id : {"INFO", "CXML", "MATR", "NAME", "VCRD", "ROB3", "RVTX", "ICMP", "META", "HVX3",
                           "HTRI", "HQAD", "HEDG", "VFC3", "VFC4", "VEDG", "CNCT"}) {
        const TFileChunk* first = findChunk(tree, [&](const TFileChunk& at) { return at.id == id; });
        ASSERT_NE(first, nullptr) << id;
        // Same id and same size, with other bytes. The size gives no reason to refuse it, and
        // reading it in place of the first would change the geometry.
        const std::string second = chunk(id, std::string(first->size, '\x5a'));
        Geometry geometry;
        const TLoaded result = loadBytes(
            geometry, rebuiltFile(intact, {{first->header, chunkAt(intact, first->header) + second}}));
        ASSERT_TRUE(result.loaded) << id;
        const std::vector<std::string> lines = reportLines(result.report);
        // Exactly one line: the second chunk is named once and has no further effects.
        ASSERT_EQ(lines.size(), 1u) << id << "\n" << result.report;
        // The second chunk is put right behind the first, so its offset is where the first ends.
        EXPECT_NE(
            lines[0].find("chunk \"" + std::string(id) + "\" at offset " + std::to_string(first->end())),
            std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("left out: the one at offset " + std::to_string(first->header) +
                                " before it is read"),
                  std::string::npos)
            << lines[0];
        // The first chunk counts, and the geometry is the one of the intact file.
        EXPECT_EQ(dump(geometry), whole) << id;
    }
}

namespace {

// How deep the object tree goes, and how many objects it holds.
std::pair<unsigned, std::size_t> treeShape(const Array<Object, Strategy::Adopt>& objects)
{
    // An empty array gives depth 0 and no objects, a chain of three objects gives 3 and 3. It
    // calls itself once for each level, so it is meant for trees within the depth a file holds.
    unsigned depth = 0;
    std::size_t count = 0;
    for (const Object& object : objects) {
        const auto [below, inside] = treeShape(object.child_field);
        depth = std::max(depth, below + 1);
        count += inside + 1;
    }
    return {depth, count};
}

// A chain of objects "c0" to "c<depth - 1>", each the only child of the one before, with a META each.
std::string deepObjectsFile(unsigned depth)
{
    // Built from the innermost object outwards, so each step wraps what is there in one more LIST.
    // Counting down gives the innermost object the highest number and the outermost "c0".
    std::string inner;
    for (unsigned k = depth; k > 0; --k)
        inner =
            chunk("OBJ ", "c" + std::to_string(k - 1)) + chunk("LIST", chunk("META", defaultMeta()) + inner);
    return chunk("RIFF", chunk("DATA", "OBJECTS ") + chunk("LIST", inner));
}

// The innermost object of a chain that deep in memory, named as above.
Object& buildChain(Geometry& geometry, unsigned depth)
{
    geometry.object_field.setSize(1);
    Object* at = &geometry.object_field[0];
    at->name = "c0";
    // The pointer moves down one level each time, and only the array below it is sized. Objects
    // already built stay where they are.
    for (unsigned k = 1; k < depth; ++k) {
        at->child_field.setSize(1);
        at = &at->child_field[0];
        at->name = String(("c" + std::to_string(k)).c_str());
    }
    return *at;
}

} // namespace

// The reader reads objects as deep as a file holds them and names the deeper ones it leaves out; the
// writer refuses what a reader could not read back, so that every file it writes opens again whole.
TEST(CgsFile, ObjectsNestAsDeepAsAFileHoldsThemOnReadingAndWriting)
{
    const std::string expectedLine = "its LIST lies deeper than the " +
                                     std::to_string(CGS::maximumObjectDepth) +
                                     " levels of objects a file holds";
    Geometry loaded;
    // Far deeper than the limit. A reader that went down without a limit would depend on the size
    // of the stack here.
    const TLoaded result = loadBytes(loaded, deepObjectsFile(1000));
    ASSERT_TRUE(result.loaded);
    const std::vector<std::string> lines = reportLines(result.report);
    ASSERT_EQ(lines.size(), 1u) << result.report;
    // Asks whether the line starts with this text, as rfind from position 0 can match only there.
    // The first object beyond the limit is named with its parent. Those inside it are not named
    // one by one.
    EXPECT_EQ(lines[0].rfind("child \"c" + std::to_string(CGS::maximumObjectDepth) + "\" of object \"c" +
                                 std::to_string(CGS::maximumObjectDepth - 1) + "\" (0/0/",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find(expectedLine), std::string::npos) << lines[0];
    EXPECT_EQ(treeShape(loaded.object_field),
              std::make_pair(CGS::maximumObjectDepth, std::size_t{CGS::maximumObjectDepth}));
    // What the reader kept has to be within what the writer takes, so the cut geometry saves and
    // opens again without a line.
    Geometry reloaded;
    const TLoaded again = loadBytes(reloaded, saveBytes(loaded));
    EXPECT_EQ(again.report, "");
    EXPECT_EQ(dump(reloaded), dump(loaded));

    TemporaryFolder folder;
    const std::string path = folder.write("kept.cgs", "what was there");
    // Expects three things of a refused save: it returns false, gives this reason and leaves the
    // old file alone. Each use below goes to the same path, so the old contents are tested again.
    const auto refused = [&](const Geometry& geometry) {
        int error = 0;
        const bool saved = geometry.saveToFile(path.c_str(), System::Links::follow, &error);
        EXPECT_EQ(TemporaryFolder::readFile(path), "what was there");
        return !saved && error == System::nestedTooDeep;
    };
    {
        Geometry tooDeep;
        buildChain(tooDeep, CGS::maximumObjectDepth + 1);
        EXPECT_TRUE(refused(tooDeep));
        EXPECT_STREQ(System::errorText(System::nestedTooDeep),
                     "its parts nest deeper than its file format holds");
    }
    {
        // The deepest objects' wheel animators keep their traces one level further down.
        Geometry traced;
        // The chain itself has the allowed depth. The traces of the wheel's animator are what lies
        // too deep, so the writer must look at more than the objects.
        Object& deepest = buildChain(traced, CGS::maximumObjectDepth);
        deepest.wheel_field.setSize(1);
        deepest.wheel_field[0].name = "w";
        addTrace(deepest.wheel_field[0].rotationAnimator.wheelTraces, "w", {0.5});
        EXPECT_TRUE(refused(traced));
        // Without the trace the same chain can be saved, which shows that the trace and not the
        // depth of the objects was the reason.
        deepest.wheel_field[0].rotationAnimator.wheelTraces.setSize(0);
        EXPECT_TRUE(traced.saveToFile(path.c_str()));
        Geometry opened;
        String report;
        ASSERT_TRUE(opened.loadFromFile(path.c_str(), &report));
        EXPECT_STREQ(report.c_str(), "");
        EXPECT_EQ(treeShape(opened.object_field).first, CGS::maximumObjectDepth);
        EXPECT_EQ(treeShape(opened.object_field).second, std::size_t{CGS::maximumObjectDepth});
    }
}

// Every "OBJ " takes the next LIST after it only when no other OBJ lies between them, so ten of them
// before one LIST, level after level, read each LIST once: each of the nine before the tenth is kept
// without contents and named with the chunk that takes its LIST.
TEST(CgsFile, ObjectsSharingALISTReadItOnce)
{
    // Read for each OBJ chunk before it, the innermost LIST would be read ten times ten times and
    // so on, ten million times for seven levels. Read once, the tree has 7 * 10 + 1 = 71 objects
    // on 8 levels.
    constexpr unsigned levels = 7;
    std::string inner = list({});
    // Each round puts ten OBJ chunks in front of the LIST made by the round before.
    for (unsigned k = 0; k < levels; ++k) {
        std::string objects;
        for (unsigned n = 0; n < 10; ++n)
            objects += chunk("OBJ ", "");
        inner = chunk("LIST", objects + inner);
    }
    const std::string file = riff({section("OBJECTS ", {chunk("OBJ ", "top"), inner})});
    Geometry geometry;
    const TLoaded result = loadBytes(geometry, file);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(treeShape(geometry.object_field), std::make_pair(levels + 1, std::size_t{10 * levels + 1}));
    const std::vector<std::string> lines = reportLines(result.report);
    // Nine of the ten objects on each level get no contents, so there are 9 * 7 = 63 lines.
    EXPECT_EQ(lines.size(), 9 * levels);
    // The path in brackets shows which object read the LIST: on each level it is number 9, the
    // last of the ten and the one nearest to it.
    const std::regex taken(
        R"(child "" of object "(top)?" \(0(/9)*\) at offset \d+ kept without contents: the LIST at offset \d+ )"
        R"(after its OBJ chunk is taken by the OBJ chunk at offset \d+)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, taken)) << line;
    // Three OBJ chunks before one LIST on a single level: the last of them reads it.
    Geometry shallow;
    const TLoaded one = loadBytes(
        shallow, riff({section("OBJECTS ", {chunk("OBJ ", "top"),
                                            list({chunk("OBJ ", "a"), chunk("OBJ ", "b"), chunk("OBJ ", "c"),
                                                  list({chunk("META", defaultMeta())})})})}));
    // "a" and "b" stand before "c", which is directly in front of the LIST and takes it. Both keep
    // their names and get a line that names the chunk at offset 72.
    EXPECT_EQ(reportLines(one.report),
              (std::vector<std::string>{
                  "child \"a\" of object \"top\" (0) at offset 52 kept without contents: the LIST at "
                  "offset 82 after its OBJ chunk is taken by the OBJ chunk at offset 72",
                  "child \"b\" of object \"top\" (0) at offset 62 kept without contents: the LIST at "
                  "offset 82 after its OBJ chunk is taken by the OBJ chunk at offset 72"}));
    const auto& children = shallow.object_field[0].child_field;
    ASSERT_EQ(children.count(), 3u);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(children[k].name, String(std::string(1, static_cast<char>('a' + k)).c_str()));
    EXPECT_EQ(dumpOf(saveBytes(shallow)), dump(shallow));
}

namespace {

// The chunks repeated count times.
std::string repeatedChunks(const std::string& chunks, unsigned count)
{
    // One reservation for the whole text, as one test repeats a chunk 200000 times.
    std::string all;
    all.reserve(chunks.size() * count);
    for (unsigned i = 0; i < count; ++i)
        all += chunks;
    return all;
}

// A wheel record of 144 zero bytes and the name.
std::string wheelRecord(const std::string& name)
{
    // The name follows the fixed bytes. With "front" the chunk takes 8 + 149 bytes and a pad byte,
    // 158 in all, which explains the steps between the offsets in the expected lines.
    return chunk("WHL2", std::string(144, '\0') + name);
}

// A LIST of traces holding one object trace of "body" with one step.
std::string tracesOfBody()
{
    // A duration and 144 zero bytes, one whole step. The trace names the object that holds the
    // wheel, so it is linked and survives the load.
    return list({chunk("OTR2", Bytes().u32(4).text("body").f64(0.5).text(std::string(144, '\0')))});
}

// An ANIM and its LIST, the traces above.
std::string animatorOfBody(const char* name)
{
    return chunk("ANIM", name) + tracesOfBody();
}

// The object "body" holding the chunks, alone in its file.
std::string bodyHolding(std::initializer_list<std::string> chunks)
{
    // The first chunk given lies at offset 52, after 32 bytes of frame, 12 for the OBJ chunk and
    // the 8 of the LIST header.
    return riff({section("OBJECTS ", {chunk("OBJ ", "body"), list(chunks)})});
}

// What the object's wheels read: per wheel its name and each animator's name with its trace count.
std::vector<std::string> wheelAnimators(const Object& object)
{
    // One text for each wheel, as "front bounce/1 roll/0": the name, then suspension and rotation
    // animator with their trace counts. An animator the wheel did not get shows as "/0" without a
    // name.
    std::vector<std::string> wheels;
    for (const auto& wheel : object.wheel_field) {
        std::string text = wheel.name.c_str();
        for (const Animator* animator : {&wheel.suspensionAnimator, &wheel.rotationAnimator})
            text += " " + std::string(animator->name.c_str()) + "/" +
                    std::to_string(animator->objectTraces.count());
        wheels.push_back(text);
    }
    return wheels;
}

} // namespace

// A child's OBJ takes the next LIST only when no other OBJ lies between them, a wheel record the ANIM and
// LIST pairs after it up to the next wheel record, and a LIST that both would take goes to the one whose
// kind of chunks it holds (the nearer when it holds neither kind alone); the one passed over takes the
// next LIST of its kind unless a chunk between takes that one (an animator only up to the next wheel
// record, a child past it too, as no wheel takes an object's chunks), and an ANIM that no wheel record
// takes never takes a LIST from a child. A LIST that none of them takes goes with the ANIM nearest
// before it. Each LIST is read once, whatever finds none keeps what it named (a child its name) with a
// line naming the chunk that took it, whatever reads a LIST past the one after it says so, and a LIST
// that nothing leads to is named as such.
TEST(CgsFile, EachLISTIsReadForOneChunk)
{
    // Each case lists chunks in an order no writer makes, the lines, the paths of the children
    // that were read and the wheels. With two wheel records before one pair of animators, for
    // example, the nearer record "rear" takes both, and "front" is kept with "/0" twice and a line
    // naming the record that took them.
    const struct
    {
        TDamage damage;
        std::vector<std::string> children;
        std::vector<std::string> wheels;
    } cases[] = {
        {{"an OBJ repeated before its LIST",
          bodyHolding({chunk("OBJ ", "turret"), chunk("OBJ ", "turret"),
                       list({chunk("META", defaultMeta()), object("gun", {chunk("META", defaultMeta())})})}),
          {"child \"turret\" of object \"body\" (0) at offset 52 kept without contents: the LIST at offset "
           "80 "
           "after its OBJ chunk is taken by the OBJ chunk at offset 66"}},
         {"turret", "turret", "turret/gun"},
         {}},
        {{"wheel records before one pair",
          bodyHolding(
              {wheelRecord("front"), wheelRecord("rear"), animatorOfBody("bounce"), animatorOfBody("roll")}),
          {"wheel 0 of object \"body\" (0) at offset 52 kept without animators: the ANIM chunk at offset 366 "
           "after it is taken by the wheel record at offset 210"}},
         {},
         {"front /0 /0", "rear bounce/1 roll/1"}},
        {{"a pair too few before the next wheel record",
          bodyHolding({wheelRecord("front"), animatorOfBody("bounce"), wheelRecord("rear"),
                       animatorOfBody("lift"), animatorOfBody("roll")}),
          {"wheel 0 of object \"body\" (0) at offset 52 kept without its rotation animator: the ANIM chunk "
           "at "
           "offset 556 after it is taken by the wheel record at offset 400"}},
         {},
         {"front bounce/1 /0", "rear lift/1 roll/1"}},
        {{"a child's OBJ between an ANIM and the LIST",
          bodyHolding({wheelRecord("front"), chunk("ANIM", "bounce"),
                       object("cabin", {chunk("META", defaultMeta())})}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 kept without traces: the "
           "LIST at offset 238 after its ANIM chunk is taken by the OBJ chunk at offset 224"}},
         {"cabin"},
         {"front bounce/0 /0"}},
        {{"an ANIM between a child's OBJ and the LIST",
          bodyHolding({chunk("OBJ ", "cabin"), wheelRecord("front"), animatorOfBody("bounce")}),
          {"child \"cabin\" of object \"body\" (0) at offset 52 kept without contents: the LIST at offset "
           "238 after its OBJ chunk is taken by the ANIM chunk at offset 224"}},
         {"cabin"},
         {"front bounce/1 /0"}},
        {{"a wheel record between an ANIM and the LIST",
          bodyHolding({wheelRecord("front"), chunk("ANIM", "bounce"), wheelRecord("rear"), tracesOfBody()}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 reads its traces from "
           "the LIST at offset 380, which does not follow its ANIM chunk directly"}},
         {},
         {"front bounce/1 /0", "rear /0 /0"}},
        {{"a wheel record and a child's OBJ before them between an ANIM and the LIST",
          bodyHolding({chunk("OBJ ", "cabin"), wheelRecord("front"), chunk("ANIM", "bounce"),
                       wheelRecord("rear"), tracesOfBody()}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 224 reads its traces from "
           "the LIST at offset 394, which does not follow its ANIM chunk directly",
           "child \"cabin\" of object \"body\" (0) at offset 52 kept without contents: the LIST at offset "
           "394 after its OBJ chunk is taken by the ANIM chunk at offset 224"}},
         {"cabin"},
         {"front bounce/1 /0", "rear /0 /0"}},
        {{"a wheel record and its pair between an ANIM and the LIST",
          bodyHolding(
              {wheelRecord("front"), chunk("ANIM", "bounce"), wheelRecord("rear"), animatorOfBody("lift")}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 kept without traces: the "
           "LIST at offset 392 after its ANIM chunk is taken by the ANIM chunk at offset 380",
           "wheel 0 of object \"body\" (0) at offset 52 kept without its rotation animator: the ANIM chunk "
           "at offset 380 after it is taken by the wheel record at offset 224"}},
         {},
         {"front bounce/0 /0", "rear lift/1 /0"}},
        {{"an ANIM no wheel record takes nearer the LIST than a wheel's",
          bodyHolding({wheelRecord("front"), chunk("ANIM", "bounce"), chunk("ANIM", "roll"),
                       chunk("ANIM", "spare"), wheelRecord("rear"), tracesOfBody()}),
          {"animator \"spare\" of object \"body\" (0) at offset 236 dropped: no wheel record before it takes "
           "it",
           "the suspension animator of wheel 0 of object \"body\" (0) at offset 210 kept without traces: the "
           "LIST at offset 406 after its ANIM chunk is taken by the ANIM chunk at offset 236",
           "the rotation animator of wheel 0 of object \"body\" (0) at offset 224 kept without traces: the "
           "LIST at offset 406 after its ANIM chunk is taken by the ANIM chunk at offset 236"}},
         {},
         {"front bounce/0 roll/0", "rear /0 /0"}},
        {{"a stray LIST after a child's own LIST",
          bodyHolding(
              {object("cabin", {chunk("META", defaultMeta())}), list({chunk("META", defaultMeta())})}),
          {"LIST at offset 262 in object \"body\" (0) left out: no OBJ or ANIM chunk before it leads to it"}},
         {"cabin"},
         {}},
        {{"a stray LIST after an animator's own LIST",
          bodyHolding({wheelRecord("front"), animatorOfBody("bounce"), tracesOfBody()}),
          {"LIST at offset 400 in object \"body\" (0) left out: no OBJ or ANIM chunk before it leads to it"}},
         {},
         {"front bounce/1 /0"}},
        {{"a wheel's ANIM and a child's OBJ before the traces, then the child's LIST",
          bodyHolding(
              {wheelRecord("front"), chunk("ANIM", "bounce"), chunk("OBJ ", "cabin"), tracesOfBody(),
               list({chunk("META", defaultMeta()), object("hatch", {chunk("META", defaultMeta())})})}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 reads its traces from "
           "the LIST at offset 238, which does not follow its ANIM chunk directly",
           "child \"cabin\" of object \"body\" (0) at offset 224 reads its contents from the LIST at offset "
           "414: the LIST at offset 238 after its OBJ chunk is taken by the ANIM chunk at offset 210"}},
         {"cabin", "cabin/hatch"},
         {"front bounce/1 /0"}},
        {{"a wheel's ANIM and a child's OBJ before the child's LIST, then the traces",
          bodyHolding({wheelRecord("front"), chunk("ANIM", "bounce"),
                       object("cabin", {chunk("META", defaultMeta())}), tracesOfBody()}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 reads its traces from "
           "the LIST at offset 434: the LIST at offset 238 after its ANIM chunk is taken by the OBJ chunk at "
           "offset 224"}},
         {"cabin"},
         {"front bounce/1 /0"}},
        {{"a child's OBJ and ANIM before the child's LIST, after a wheel's pair",
          bodyHolding({wheelRecord("w1"), animatorOfBody("s1"), chunk("OBJ ", "turret"), chunk("ANIM", "r1"),
                       list({chunk("META", defaultMeta()), object("gun", {chunk("META", defaultMeta())})})}),
          {"the rotation animator of wheel 0 of object \"body\" (0) at offset 406 kept without traces: the "
           "LIST at offset 416 after its ANIM chunk is taken by the OBJ chunk at offset 392"}},
         {"turret", "turret/gun"},
         {"w1 s1/1 r1/0"}},
        {{"the LIST a passed-over child waits for taken by another child",
          bodyHolding({wheelRecord("front"), chunk("ANIM", "bounce"), chunk("OBJ ", "cabin"), tracesOfBody(),
                       object("hatch", {chunk("META", defaultMeta())})}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 reads its traces from "
           "the LIST at offset 238, which does not follow its ANIM chunk directly",
           "child \"cabin\" of object \"body\" (0) at offset 224 kept without contents: the LIST at offset "
           "238 after its OBJ chunk is taken by the ANIM chunk at offset 210"}},
         {"cabin", "hatch"},
         {"front bounce/1 /0"}},
        {{"a wheel's ANIM passed over at a child's LIST, then the next wheel record with its traces",
          bodyHolding({wheelRecord("w1"), chunk("ANIM", "s1"), object("c", {chunk("META", defaultMeta())}),
                       wheelRecord("w2"), chunk("ANI_", "s2"), tracesOfBody(), animatorOfBody("r2")}),
          {"chunk \"ANI_\" at offset 576 in object \"body\" (0) left out: no chunk of that id belongs there "
           "(the chunk before it is \"WHL2\" at offset 422)",
           "LIST at offset 586 in object \"body\" (0) left out: no OBJ or ANIM chunk before it leads to it",
           "the suspension animator of wheel 0 of object \"body\" (0) at offset 206 kept without traces: the "
           "LIST at offset 226 after its ANIM chunk is taken by the OBJ chunk at offset 216",
           "wheel 0 of object \"body\" (0) at offset 52 kept without its rotation animator: the ANIM chunk "
           "at offset 762 after it is taken by the wheel record at offset 422"}},
         {"c"},
         {"w1 s1/0 /0", "w2 r2/1 /0"}},
        {{"a child passed over at a wheel's traces, then another wheel record and the child's LIST",
          bodyHolding(
              {wheelRecord("front"), chunk("ANIM", "bounce"), chunk("OBJ ", "cabin"), tracesOfBody(),
               wheelRecord("rear"),
               list({chunk("META", defaultMeta()), object("hatch", {chunk("META", defaultMeta())})})}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 reads its traces from "
           "the LIST at offset 238, which does not follow its ANIM chunk directly",
           "child \"cabin\" of object \"body\" (0) at offset 224 reads its contents from the LIST at offset "
           "570: the LIST at offset 238 after its OBJ chunk is taken by the ANIM chunk at offset 210"}},
         {"cabin", "cabin/hatch"},
         {"front bounce/1 /0", "rear /0 /0"}},
        {{"an empty LIST after a wheel's ANIM and a child's OBJ, then the child's LIST",
          bodyHolding(
              {wheelRecord("front"), chunk("ANIM", "bounce"), chunk("OBJ ", "cabin"), list({}),
               list({chunk("META", defaultMeta()), object("hatch", {chunk("META", defaultMeta())})})}),
          {"the suspension animator of wheel 0 of object \"body\" (0) at offset 210 reads its traces from "
           "the LIST at offset 238, which does not follow its ANIM chunk directly",
           "child \"cabin\" of object \"body\" (0) at offset 224 reads its contents from the LIST at offset "
           "246: the LIST at offset 238 after its OBJ chunk is taken by the ANIM chunk at offset 210"}},
         {"cabin", "cabin/hatch"},
         {"front bounce/0 /0"}},
        {{"an ANIM no wheel record takes between a child's OBJ and its LIST",
          bodyHolding(
              {chunk("OBJ ", "cabin"), chunk("ANIM", "spare"),
               list({chunk("META", defaultMeta()), object("hatch", {chunk("META", defaultMeta())})})}),
          {"animator \"spare\" of object \"body\" (0) at offset 66 dropped: no wheel record before it takes "
           "it"}},
         {"cabin", "cabin/hatch"},
         {}},
    };
    for (const auto& entry : cases) {
        // Passes the one case as a span of length 1, so that the check below can still reach the
        // case's children and wheels.
        expectLoads({&entry.damage, 1}, [&](const TDamage& damage, const Geometry& geometry) {
            ASSERT_EQ(geometry.object_field.count(), 1u) << damage.name;
            const Object& body = geometry.object_field[0];
            std::vector<std::string> children;
            // Collects the children depth first with their path below the body, as "cabin/hatch",
            // which shows both which were read and where they hang.
            const auto add = [&](const Object& object, const std::string& path, auto& self) -> void {
                for (const Object& child : object.child_field) {
                    children.push_back(path + child.name.c_str());
                    self(child, path + child.name.c_str() + "/", self);
                }
            };
            add(body, "", add);
            EXPECT_EQ(children, entry.children) << damage.name;
            EXPECT_EQ(wheelAnimators(body), entry.wheels) << damage.name;
            // What is read saves and opens again as it was, without a line.
            TemporaryFolder folder;
            const std::string saved = folder.path("again.cgs");
            // The layout was ambiguous, but what was read from it is not. A save writes it in
            // plain order, so the second load has nothing to report and gives the same geometry.
            ASSERT_TRUE(CGS::saveToFile(geometry, saved.c_str())) << damage.name;
            Geometry again;
            String report;
            ASSERT_TRUE(again.loadFromFile(saved.c_str(), &report));
            EXPECT_EQ(std::string(report.c_str()), "") << damage.name;
            EXPECT_EQ(wheelAnimators(again.object_field[0]), entry.wheels) << damage.name;
            EXPECT_EQ(dump(again), dump(geometry)) << damage.name;
        });
    }
}

// One changed byte makes the LIST of the child "a" of "body" a chunk of an unknown id, so that the OBJ
// of its sibling "b" takes the next LIST: "a" is kept with its name and no contents, and the render
// object and the animator's trace that name it keep it, in a save as well.
TEST(CgsFile, AChildWhoseLISTAnotherTakesKeepsItsNameAndWhatNamesIt)
{
    // Built so that each child has something the other has not: "a" a hull and "b" a mounting. If
    // the contents of "b" went to "a", the mounting count would show it.
    Geometry built;
    built.object_field.setSize(1);
    Object& body = built.object_field[0];
    body.name = "body";
    body.child_field.setSize(2);
    body.child_field[0].name = "a";
    buildPyramid(body.child_field[0].hull, 1);
    body.child_field[1].name = "b";
    body.child_field[1].mounting_field.setSize(1);
    built.material_field.setSize(1);
    built.material_field[0].coord_layers = 0;
    addRenderObject(built.material_field[0], "a", 0, 0, 1, 0);
    addRenderObject(built.material_field[0], "b", 0, 0, 1, 0);
    built.animator_field.setSize(1);
    built.animator_field[0].name = "open";
    addTrace(built.animator_field[0].objectTraces, "a", {0.5});
    addTrace(built.animator_field[0].objectTraces, "b", {0.25});
    // Links the render objects and traces before the save, as their targets are two children of
    // the body.
    built.remap(-1);
    const std::string intact = saveBytes(built);
    const TFileChunk tree = walkFile(intact);
    // The body's LIST holds its META, then "OBJ " and LIST of "a", then of "b".
    const TFileChunk& level = sectionList(tree, intact, "OBJECTS ").children.at(1);
    // META, then OBJ and LIST for each child. The indices below depend on this layout.
    ASSERT_EQ(level.children.size(), 5u);
    const std::size_t a = level.children[1].header, aList = level.children[2].header,
                      b = level.children[3].header, bList = level.children[4].header;
    ASSERT_EQ(intact.substr(aList, 4), "LIST");
    // One byte makes the LIST of "a" an unknown chunk, so the next LIST after the OBJ of "a" is
    // the one of "b".
    const std::string damaged = withId(intact, aList, "LIS_");

    Geometry geometry;
    const TLoaded result = loadBytes(geometry, damaged);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(reportLines(result.report),
              (std::vector<std::string>{
                  "chunk \"LIS_\" at offset " + std::to_string(aList) +
                      " in object \"body\" (0) left out: no chunk of that id belongs there (the chunk "
                      "before it is \"OBJ \" at offset " +
                      std::to_string(a) + ")",
                  "child \"a\" of object \"body\" (0) at offset " + std::to_string(a) +
                      " kept without contents: the LIST at offset " + std::to_string(bList) +
                      " after its OBJ chunk is taken by the OBJ chunk at offset " + std::to_string(b)}));
    expectSound(geometry);
    const auto& children = geometry.object_field[0].child_field;
    ASSERT_EQ(children.count(), 2u);
    EXPECT_STREQ(children[0].name.c_str(), "a");
    // The hull was in the LIST that is no longer read, so "a" has none.
    EXPECT_EQ(children[0].hull.vertex_field.count(), 0u);
    EXPECT_STREQ(children[1].name.c_str(), "b");
    EXPECT_EQ(children[1].mounting_field.count(), 1u);
    const auto& renderObjects = geometry.material_field[0].object_field;
    ASSERT_EQ(renderObjects.count(), 2u);
    // An object without contents is still an object with a name. If it were dropped, its render
    // object and its trace would be lost too, although nothing is wrong with them.
    EXPECT_EQ(renderObjects[0].target, &children[0]);
    EXPECT_EQ(renderObjects[1].target, &children[1]);
    const auto& traces = geometry.animator_field[0].objectTraces;
    ASSERT_EQ(traces.count(), 2u);
    EXPECT_EQ(traces[0].target, &children[0]);
    EXPECT_EQ(traces[1].target, &children[1]);

    Geometry again;
    const TLoaded reopened = loadBytes(again, saveBytes(geometry));
    ASSERT_TRUE(reopened.loaded);
    EXPECT_EQ(reopened.report, "");
    EXPECT_EQ(dump(again), dump(geometry));
}

// A LIST that many OBJ chunks or wheel records stand before is read once: the layouts that once read it
// for each of them load one object per LIST.
TEST(CgsFile, ManyChunksBeforeOneLISTReadItOnce)
{
    // Large enough that reading a LIST once for each chunk before it would give a million
    // mountings instead of a thousand.
    constexpr unsigned count = 1000;
    const auto repeated = [](const std::string& chunks) { return repeatedChunks(chunks, count); };
    const std::string mounting = chunk("MNT ", std::string(56, '\0'));
    const std::string objects = repeated(chunk("OBJ ", "c"));
    // Takes the chunks as one text and not as a list of parts, since they are put together by
    // repetition.
    const auto holding = [](const std::string& chunks) {
        return riff({section("OBJECTS ", {chunk("OBJ ", "body"), chunk("LIST", chunks)})});
    };
    // The line counts follow from one LIST going to one chunk: 999 of the 1000 OBJ chunks get a
    // line. In the second case each of the 1000 unknown chunks gets one as well, 1999 in all.
    const struct
    {
        const char* name;
        std::string file;
        // The objects and mountings the geometry holds, and the lines of its load.
        std::size_t objects, mountings, lines;
    } cases[] = {
        {"OBJ chunks before a LIST of mountings", holding(objects + chunk("LIST", repeated(mounting))),
         1 + count, count, count - 1},
        {"OBJ chunks before a LIST of unknown chunks",
         holding(objects + chunk("LIST", repeated(chunk("X_01", "")))), 1 + count, 0, 2 * count - 1},
        {"OBJ chunks before a LIST of children",
         holding(objects + chunk("LIST", repeated(object("d", {mounting})))), 1 + 2 * count, count,
         count - 1},
        {"wheel records before one pair", holding(repeated(wheelRecord("w")) + animatorOfBody("bounce")), 1,
         0, count - 1},
    };
    TemporaryFolder folder;
    for (const auto& entry : cases) {
        Geometry geometry;
        String report;
        // Asks for every line, since a load otherwise shows the first ones and counts the rest,
        // and the number could not be compared.
        ASSERT_TRUE(CGS::loadFromFile(geometry, folder.write("file.cgs", entry.file).c_str(), &report,
                                      CGS::ReportLines::every))
            << entry.name;
        std::size_t mountings = 0;
        const auto tally = [&](const Object& object, auto& self) -> void {
            mountings += object.mounting_field.count();
            for (const Object& child : object.child_field)
                self(child, self);
        };
        for (const Object& object : geometry.object_field)
            tally(object, tally);
        EXPECT_EQ(treeShape(geometry.object_field).second, entry.objects) << entry.name;
        EXPECT_EQ(mountings, entry.mountings) << entry.name;
        EXPECT_EQ(reportLines(report.c_str()).size(), entry.lines) << entry.name;
    }
    // The last wheel record is the nearest to the animators and takes them, so the first stays
    // without any.
    Geometry wheels;
    ASSERT_TRUE(loadBytes(wheels, cases[3].file).loaded);
    const std::vector<std::string> read = wheelAnimators(wheels.object_field[0]);
    ASSERT_EQ(read.size(), count);
    EXPECT_EQ(read.front(), "w /0 /0");
    EXPECT_EQ(read.back(), "w bounce/1 /0");
}

// A load shows the lines of its first losses as they stand and then one line that counts the rest by
// the container and the kind of part each is about, the container named as the lines name it: lines of
// one kind in two containers, and of two kinds in one, are counted apart, chunks of many ids that do not
// belong in one object together. A caller that asks for every line gets them all. A load of one line
// more than are shown shows it as it stands.
TEST(CgsFile, ALoadShowsItsFirstLinesAndCountsTheRest)
{
    // Works out the number of chunks from the constant, but the expected texts hold fixed numbers.
    // A change of the constant therefore needs new texts.
    constexpr unsigned shown = CGS::shownReportLines;
    const std::string anim = chunk("ANIM", "a");
    const auto unknown = [](const char* id, unsigned count) { return repeatedChunks(chunk(id, ""), count); };
    // Past the lines shown: 20 about ANIM chunks of "body"; 34 about chunks of 5 ids that do not belong
    // in "b", then 10 about its ANIM chunks; 5 and 2 of the same kinds in "c"; the line of a render object
    // of material 0 whose object is not found.
    const std::string kinds = riff(
        {section("MATERIAL", {list({chunk("MATR", std::string(76, '\0')), chunk("VCRD", Bytes().u16(0)),
                                    list({chunk("ROB3", Bytes().u32(3).u32(0).u32(0).text("gone")),
                                          chunk("RVTX", std::string(36, '\0')),
                                          chunk("IOBJ", Bytes().u32(0).u32(1).u32(2))})})}),
         section("OBJECTS ", {object("body", {repeatedChunks(anim, shown + 20)}),
                              object("b", {unknown("X_01", 30), unknown("X_02", 1), unknown("X_03", 1),
                                           unknown("X_04", 1), unknown("X_05", 1), repeatedChunks(anim, 10)}),
                              object("c", {unknown("X_01", 5), repeatedChunks(anim, 2)})})});
    // Chunks of 300 ids that do not belong in one object.
    std::string ids;
    // U100 to U399, each with the four characters an id needs. All their lines count as one kind,
    // although no two ids are the same.
    for (unsigned k = 0; k < 300; ++k)
        ids += chunk(("U" + std::to_string(100 + k)).c_str(), "");
    const struct
    {
        const char* name;
        std::string file;
        // The lines of the load, and the one that counts those past the lines shown (empty for none).
        std::size_t lines;
        std::string rest;
    } cases[] = {
        {"ANIM chunks in an object", bodyHolding({repeatedChunks(anim, 2 * shown)}), 2 * shown,
         "and 100 more lines: 100 about animators in object \"body\" (0)"},
        {"one line more than are shown", bodyHolding({repeatedChunks(anim, shown + 1)}), shown + 1, ""},
        {"kinds of lines", kinds, shown + 72,
         "and 72 more lines: 34 about chunks of ids that do not belong in object \"b\" (1), 20 about "
         "animators in object \"body\" (0), 10 about animators in object \"b\" (1), 5 about chunks of ids "
         "that do not belong in object \"c\" (2), 2 about animators in object \"c\" (2), 1 of another kind"},
        {"chunks of many ids in an object", bodyHolding({ids}), 300,
         "and 200 more lines: 200 about chunks of ids that do not belong in object \"body\" (0)"},
    };
    TemporaryFolder folder;
    {
        // The crafted file of 200000 ANIM chunks alone shows its first lines and the count of the rest.
        Geometry geometry;
        // 200000 lines, of which 100 are shown. The last line has to count the remaining 199900
        // exactly, so the reader goes on counting after it has stopped writing.
        const TLoaded result = loadBytes(geometry, bodyHolding({repeatedChunks(anim, 200000)}));
        ASSERT_TRUE(result.loaded);
        std::vector<std::string> expected;
        // An ANIM chunk with a name of one character takes 10 bytes with its pad byte, so the
        // offsets go up from 52 in steps of 10.
        for (unsigned k = 0; k < shown; ++k)
            expected.push_back("animator \"a\" of object \"body\" (0) at offset " +
                               std::to_string(52 + 10 * k) + " dropped: no wheel record before it takes it");
        expected.push_back("and 199900 more lines: 199900 about animators in object \"body\" (0)");
        EXPECT_EQ(reportLines(result.report), expected);
    }
    for (const auto& entry : cases) {
        const std::string path = folder.write("file.cgs", entry.file);
        // The same file is loaded twice, once in the shortened form and once with every line. The
        // second load gives the lines that the first has to begin with.
        Geometry shownLoad, everyLoad;
        String shownReport, everyReport;
        ASSERT_TRUE(CGS::loadFromFile(shownLoad, path.c_str(), &shownReport)) << entry.name;
        ASSERT_TRUE(CGS::loadFromFile(everyLoad, path.c_str(), &everyReport, CGS::ReportLines::every))
            << entry.name;
        // How much is reported must not change what is read.
        EXPECT_EQ(dump(shownLoad), dump(everyLoad)) << entry.name;
        const std::vector<std::string> every = reportLines(everyReport.c_str());
        EXPECT_EQ(every.size(), entry.lines) << entry.name;
        std::vector<std::string> expected = every;
        // An empty text stands for a report that is not shortened. With one line more than the
        // limit a counting line would save nothing, so that line is shown itself.
        if (!entry.rest.empty()) {
            expected.resize(shown);
            expected.push_back(entry.rest);
        }
        EXPECT_EQ(reportLines(shownReport.c_str()), expected) << entry.name;
    }
}

// A name may be as long as its file: each line shows its first bytes and its length, so that a load
// shows no more than its lines hold whatever the names in it. The name keeps its bytes, in a save too.
TEST(CgsFile, ALineShowsTheFirstBytesOfALongNameAndItsLength)
{
    constexpr unsigned shown = CGS::shownReportLines;
    // None of these bytes can be printed, so each takes four characters in a line. That is the
    // longest form a name can have.
    const std::string name(100000, '\xFF');
    const std::string file = riff(
        {section("OBJECTS ", {chunk("OBJ ", name), list({repeatedChunks(chunk("X_01", ""), shown + 50)})})});
    std::string quoted = "\"";
    for (std::size_t k = 0; k < shownNameBytes; ++k)
        quoted += "\\xFF";
    // The quoted beginning, dots, the full length and the position. The chunk line and the
    // counting line both use it to name the object.
    const std::string place = "object " + quoted + "\"... (100000 bytes) (0)";
    TemporaryFolder folder;
    const std::string path = folder.write("long.cgs", file);
    for (const CGS::ReportLines which : {CGS::ReportLines::shown, CGS::ReportLines::every}) {
        Geometry geometry;
        String report;
        ASSERT_TRUE(CGS::loadFromFile(geometry, path.c_str(), &report, which));
        // The shortened report has the lines shown and one that counts, the full one a line for
        // each unknown chunk.
        const std::vector<std::string> lines = reportLines(report.c_str());
        ASSERT_EQ(lines.size(), which == CGS::ReportLines::every ? shown + 50 : shown + 1);
        // The OBJ chunk begins at 32 and its name takes 100000 bytes from 40 on. The LIST header
        // of 8 bytes follows, so its first chunk lies at 100048.
        EXPECT_EQ(lines[0], "chunk \"X_01\" at offset 100048 in " + place +
                                " left out: no chunk of that id belongs there");
        if (which == CGS::ReportLines::shown) {
            EXPECT_EQ(lines.back(),
                      "and 50 more lines: 50 about chunks of ids that do not belong in " + place);
        }
        for (const std::string& line : lines)
            EXPECT_LT(line.size(), 512u);
        ASSERT_EQ(geometry.object_field.count(), 1u);
        // Compared as a view over the whole string, so the length counts too: only the line is
        // shortened and not the name.
        EXPECT_EQ(std::string_view(geometry.object_field[0].name), name);
    }
    Geometry read, again;
    ASSERT_TRUE(loadBytes(read, file).loaded);
    ASSERT_TRUE(loadBytes(again, saveBytes(read)).loaded);
    ASSERT_EQ(again.object_field.count(), 1u);
    EXPECT_EQ(std::string_view(again.object_field[0].name), name);
}

// A name or id may hold any byte, a NUL among them: the lines quoting it show every byte, those that are
// not printable as escapes, and go on to their end. The names keep their bytes, in a save as well.
TEST(CgsFile, LinesShowEveryByteOfTheNamesTheyQuote)
{
    // The names hold NULs inside and at their end, bytes from 0x80 up, and an id holds a quote.
    // Literals with a NUL are given with their length, as they would otherwise end there.
    const std::string file = riff(
        {section("MATERIAL",
                 {list({chunk("MATR", std::string(76, '\0')), chunk("VCRD", Bytes().u16(0)),
                        list({chunk("ROB3", Bytes().u32(3).u32(0).u32(0).text(std::string("ca\0b\xFF", 5))),
                              chunk("RVTX", std::string(36, '\0')),
                              chunk("IOBJ", Bytes().u32(0).u32(1).u32(2))})})}),
         section("OBJECTS ",
                 {chunk("OBJ ", std::string("o\0p", 3)), chunk("OBJ ", std::string("bo\0dy\xFF", 6)),
                  list({chunk("ANIM", std::string("a\0", 2)), chunk("OBJ ", std::string("c\0\x7f", 3))})}),
         section("ANIMATOR", {chunk("ANIM", "\xFFx"), chunk("ANIM", std::string("y\0", 2)),
                              list({chunk("X\0\x01\"", "")})})});
    Geometry geometry;
    const TLoaded result = loadBytes(geometry, file);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(reportLines(result.report),
              (std::vector<std::string>{
                  "object \"o\\x00p\" at offset 256 dropped: no LIST follows its OBJ chunk directly",
                  "animator \"a\\x00\" of object \"bo\\x00dy\\xFF\" (0) at offset 290 dropped: no wheel "
                  "record before it takes it",
                  "child \"c\\x00\\x7F\" of object \"bo\\x00dy\\xFF\" (0) at offset 300 dropped: no LIST "
                  "follows its OBJ chunk",
                  "animator \"y\\x00\" at offset 346 dropped: animator 0 reads its traces from the LIST at "
                  "offset 356 after it",
                  "chunk \"X\\x00\\x01\\x22\" at offset 364 in animator \"\\xFFx\" (0) left out: no chunk of "
                  "that id belongs there",
                  "unable to find object \"ca\\x00b\\xFF\" in object 0 material 0"}));
    Geometry saved;
    ASSERT_TRUE(loadBytes(saved, saveBytes(geometry)).loaded);
    // The loaded geometry and the one saved and loaded again are held to the same names, so
    // neither reading nor writing may stop at a NUL.
    for (const Geometry* read : {&geometry, &saved}) {
        ASSERT_EQ(read->object_field.count(), 1u);
        EXPECT_EQ(std::string_view(read->object_field[0].name), std::string_view("bo\0dy\xFF", 6));
        ASSERT_EQ(read->animator_field.count(), 2u);
        EXPECT_EQ(std::string_view(read->animator_field[0].name), "\xFFx");
    }
}

TEST(CgsFile, ChunksTooShortForTheirRecordsAreRefused)
{
    // Records one byte short of what they need, and constructs that claim more than their chunk
    // holds. Taking them at their word would read past the payload or ask for an enormous array.
    const std::string file = riff(
        {section("OBJECTS ",
                 {chunk("OBJ ", "a"),
                  list({chunk("WHL2", std::string(143, '\0')), chunk("TRK2", Bytes().u32(0x7FFFFFFF).u32(1)),
                        chunk("TRK2", Bytes().u32(3).u32(1).text("a").u32(50).text("b"))}),
                  chunk("OBJ ", "b"),
                  list({chunk("WHEL", std::string(167, '\0')), chunk("ACC2", std::string(83, '\0'))})})});
    Geometry geometry;
    ASSERT_TRUE(loadBytes(geometry, file).loaded);
    const Object& a = geometry.object_field[0];
    EXPECT_EQ(0u, a.wheel_field.count());
    // The two constructs stay, without members. Wheels and accelerators too short for their record
    // are left out altogether.
    ASSERT_EQ(2u, a.construct_field.count());
    EXPECT_EQ(0u, a.construct_field[0].members.count());
    EXPECT_EQ(0u, a.construct_field[1].members.count());
    const Object& b = geometry.object_field[1];
    EXPECT_EQ(0u, b.wheel_field.count());
    EXPECT_EQ(0u, b.accelerator_field.count());
}

TEST(CgsFile, AnimatorsFindTheirTraceListsAfterThem)
{
    // The first animator's list lies after the second ANIM, which is then used up.
    const std::string file = riff(
        {section("OBJECTS ", {chunk("OBJ ", "a"), list({})}),
         section("ANIMATOR",
                 {chunk("ANIM", "first"), chunk("ANIM", "second"),
                  list({chunk("OTR2", Bytes().u32(1).text("a").f64(0.5).text(std::string(144, '\0')))})})});
    Geometry geometry;
    ASSERT_TRUE(loadBytes(geometry, file).loaded);
    ASSERT_EQ(2u, geometry.animator_field.count());
    // The first animator passes over the second ANIM and takes the LIST behind it. The second
    // keeps its place in the array, but without a name or traces.
    EXPECT_STREQ("first", geometry.animator_field[0].name.c_str());
    EXPECT_EQ(1u, geometry.animator_field[0].objectTraces.count());
    EXPECT_TRUE(geometry.animator_field[1].name.isEmpty());
}

TEST(CgsFile, HullEdgesWithoutAFaceAreDroppedWithAReport)
{
    // The edge names vertices 0 and 1 and a face that does not survive compaction.
    const std::string file = riff({section(
        "OBJECTS ",
        {chunk("OBJ ", "a"),
         list({chunk("HVX3", Bytes().f32s({0, 0, 0, 1, 0, 0, 0, 1, 0})),
               chunk("HTRI", Bytes().u32(0).u32(1).u32(1).u32(0).u32(1).u32(2)),
               chunk("HEDG",
                     Bytes()
                         .u32(0)
                         .u32(1)
                         .u32(0)
                         .u32(0x7fffffff)
                         .u32(1)
                         .u32(2)
                         .u32(1)
                         .u32(0x7fffffff)
                         .u32(2)
                         .u32(2)
                         .u32(1)
                         .u32(0x7fffffff))})})});
    Geometry geometry;
    const TLoaded result = loadBytes(geometry, file);
    ASSERT_TRUE(result.loaded);
    // The report must say that edges were dropped, as the user's hull has changed.
    EXPECT_NE(std::string::npos, result.report.find("verifyIntegrity")) << result.report;
    EXPECT_NE(std::string::npos, result.report.find("edge(s) without a face dropped")) << result.report;
    const Hull& hull = geometry.object_field[0].hull;
    EXPECT_EQ(1u, hull.triangle_field.count());
    EXPECT_EQ(1u, hull.edge_field.count());
    expectSound(geometry);
    geometry.remap(-1);
    EXPECT_TRUE(geometry.checkIntegrity()) << CGS::geometryReport.c_str();
}

TEST(CgsFile, UnlinkedTargetsAreSavedByTheirStoredNames)
{
    Geometry geometry;
    buildVehicle(geometry);
    // Without a pointer the writer has only the stored name. The names are set again so that the
    // test does not depend on what buildVehicle or remap left in them.
    geometry.material_field[0].object_field[0].target = nullptr;
    geometry.material_field[0].object_field[0].targetName = "body";
    geometry.animator_field[0].objectTraces[0].target = nullptr;
    geometry.animator_field[0].objectTraces[0].name = "turret";
    Geometry loaded;
    ASSERT_TRUE(loadBytes(loaded, saveBytes(geometry)).loaded);
    EXPECT_EQ(&loaded.object_field[0], loaded.material_field[0].object_field[0].target);
    EXPECT_STREQ("turret", loaded.animator_field[0].objectTraces[0].name.c_str());
}

// A layer whose texture the file does not hold keeps the name the file gave it: the load leaves it
// unlinked, and a save writes the name back, so that the file saved is the file read, byte for byte. A
// layer linked to a texture again writes that texture's name; one cleared writes none.
TEST(CgsFile, ALayerWhoseTextureIsNotFoundIsSavedWithTheNameItWasLoadedWith)
{
    Geometry vehicle;
    buildVehicle(vehicle);
    std::string file = saveBytes(vehicle);
    // The first TLYR chunk in the file, that of the first layer of "paint". The assertion on the
    // name below makes sure that the text found is that chunk and not bytes of a texture.
    const std::size_t record = file.find("TLYR");
    ASSERT_NE(record, std::string::npos);
    // 8 bytes for the chunk header and 8 for the combiner and the flags come before the name.
    const std::size_t name = record + 8 + 8;
    ASSERT_EQ(file.substr(name, 8), "tex1    ");
    // The new name is blank-padded to the same eight characters, so no size in the file changes.
    file.replace(name, 8, "rust    ");

    Geometry loaded;
    const TLoaded result = loadBytes(loaded, file);
    ASSERT_TRUE(result.loaded);
    // A texture that is not found is no damage to the file, so the load prints nothing about it.
    EXPECT_EQ("", result.report);
    CGS::TLayer& layer = loaded.material_field[0].info.layer_field[0];
    EXPECT_EQ(layer.texture, nullptr);
    EXPECT_EQ(layer.textureName, charsToName64("rust"));
    const std::string saved = saveBytes(loaded);
    EXPECT_TRUE(saved == file);
    Geometry again;
    ASSERT_TRUE(loadBytes(again, saved).loaded);
    EXPECT_EQ(name64ToString(again.material_field[0].info.layer_field[0].textureName), "rust");

    // The pointer decides when there is one: the save writes the name of the linked texture,
    // although the layer still stores "rust".
    layer.texture = &loaded.localTextures.textures[0];
    Geometry relinked;
    ASSERT_TRUE(loadBytes(relinked, saveBytes(loaded)).loaded);
    EXPECT_EQ(relinked.material_field[0].info.layer_field[0].texture, &relinked.localTextures.textures[0]);
    // Clearing takes both steps. With only the pointer set to null, the stored name would be
    // written again, as shown above.
    layer.texture = nullptr;
    layer.textureName = 0;
    Geometry cleared;
    ASSERT_TRUE(loadBytes(cleared, saveBytes(loaded)).loaded);
    EXPECT_EQ(cleared.material_field[0].info.layer_field[0].textureName, 0);
}

// Saves in a process that may write at most limit bytes into any file; the exit code of the process:
// 0 when the save failed for the file's size ("File too large"), 1 when it succeeded, 2 otherwise.
int saveWithFileSizeLimit(const Geometry& geometry, const std::string& path, rlim_t limit)
{
    // Without this the system would end the process by the signal SIGXFSZ. Ignored, the write
    // fails with EFBIG and the save can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    // The limit holds for the whole process and, as the hard limit is set too, cannot be raised
    // again by an ordinary process. The function must therefore run only in the child process of a
    // death test.
    setrlimit(RLIMIT_FSIZE, &fileSize);
    int systemError = 0;
    if (CGS::saveToFile(geometry, path.c_str(), System::Links::follow, &systemError))
        return 1;
    return systemError == EFBIG ? 0 : 2;
}

// A failed save keeps the old file and tells the system's reason.
TEST(CgsFile, AFailedSaveKeepsTheFileThatWasThere)
{
    TemporaryFolder folder;
    const std::string path = folder.write("keep.cgs", "old contents");
    Geometry geometry;
    buildVehicle(geometry);
    // The child process carries the limit and its exit code the result. The test process stays
    // without a limit and can go on writing files.
    EXPECT_EXIT(std::exit(saveWithFileSizeLimit(geometry, path, 100)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("old contents", folder.read("keep.cgs"));
    // Three paths that cannot be written, each for another reason: a folder that does not exist, a
    // file used as a folder, and a folder itself. The error has to be the one of the system in
    // each case.
    for (const auto& [target, error] :
         {std::pair{folder.path("missing/x.cgs"), ENOENT}, std::pair{folder.path("keep.cgs/x.cgs"), ENOTDIR},
          std::pair{folder.path(""), EISDIR}}) {
        int systemError = 0;
        EXPECT_FALSE(CGS::saveToFile(geometry, target.c_str(), System::Links::follow, &systemError))
            << target;
        EXPECT_EQ(systemError, error) << target;
    }
    // Starts at a value that means no error code, so the check shows that a successful save sets
    // it to 0.
    int systemError = -1;
    EXPECT_TRUE(
        CGS::saveToFile(geometry, folder.path("new.cgs").c_str(), System::Links::follow, &systemError));
    EXPECT_EQ(systemError, 0);
}

// The bytes of the in-memory tree writer for the same geometry: the version, then saveEmbedded.
std::string treeBytes(const Geometry& geometry)
{
    // Builds the file in memory as a tree of chunks and writes it in one go, as a caller that puts
    // a geometry into its own file does. It serves as the measure for the streamed save.
    TemporaryFolder folder;
    RiffChunk root(nullptr, "RIFF", nullptr, 0);
    const std::uint32_t version = CGS::fileVersion;
    // Has to be added here, since saveEmbedded writes the geometry's chunks only. The version goes
    // first, as in a file of its own.
    root.append("VERS", &version, 4);
    EXPECT_TRUE(geometry.saveEmbedded(root));
    EXPECT_TRUE(root.writeFile(folder.path("tree.cgs").c_str()));
    return folder.read("tree.cgs");
}

// A vehicle whose render objects and hull carry a few hundred thousand vertices, so that chunks are
// far larger than any file buffer.
void buildLargeVehicle(Geometry& geometry)
{
    buildVehicle(geometry);
    RenderObject& renderObject = geometry.material_field[0].object_field[0];
    const unsigned vertices = 300001;
    // Keeps the flags the render object already had, so only the number of vertices changes and
    // not their layout.
    CGS::VertexPool::setSize(renderObject.vpool, vertices, geometry.material_field[0].coord_layers,
                             renderObject.vpool.vflags);
    for (unsigned i = 0; i < renderObject.vpool.vdata.count(); ++i)
        renderObject.vpool.vdata[i] = static_cast<float>(i % 1000) * 0.5f;
    renderObject.triangles = vertices - 2;
    renderObject.quads = 0;
    renderObject.indices.setSize(3 * renderObject.triangles);
    // Neighbouring triangles share two corners: 0 1 2, then 1 2 3 and so on. The last of the
    // 299999 triangles ends at vertex 300000, the last there is.
    for (unsigned i = 0; i < renderObject.indices.count(); ++i)
        renderObject.indices[i] = i / 3 + i % 3;
}

TEST(CgsFile, StreamedSaveWritesTheBytesOfTheTreeWriter)
{
    // From an empty geometry to one with very large chunks, so that the streamed writer has to get
    // its sizes and pad bytes right for texts of odd length as well as for data that does not fit
    // a buffer.
    Geometry empty;
    Geometry withXml;
    withXml.xml = "<geometry name=\"x\"/>";
    withXml.info = "odd";
    Geometry vehicle;
    buildVehicle(vehicle);
    Geometry large;
    buildLargeVehicle(large);
    for (const Geometry* geometry : {&empty, &withXml, &vehicle, &large}) {
        const std::string streamed = saveBytes(*geometry);
        EXPECT_EQ(treeBytes(*geometry), streamed);
    }
    // Makes sure that the large case is large, over 4 MiB, and did not shrink unnoticed through a
    // change to the geometry.
    EXPECT_GT(saveBytes(large).size(), std::size_t{4} << 20);
}

TEST(CgsFile, ASaveFailingInTheMiddleOfALargeFileKeepsTheOldFile)
{
    TemporaryFolder folder;
    const std::string path = folder.write("keep.cgs", "old contents");
    Geometry geometry;
    buildLargeVehicle(geometry);
    const std::size_t size = saveBytes(geometry).size();
    // With a limit of half the size the save fails after megabytes have been written, and not at
    // its first bytes as with the limit of 100 above.
    EXPECT_EXIT(std::exit(saveWithFileSizeLimit(geometry, path, size / 2)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("old contents", folder.read("keep.cgs"));
    // Only the old file is in the folder, so the unfinished one was removed.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.path()), {}));
}

// A save whose XML text cannot be compressed, as where bzip2 finds no memory, or that no reader would
// take back, fails with the reason and keeps the old file whole; the in-memory writer says so as well.
// A geometry without a text compresses nothing, and saves whatever bzip2 would do.
TEST(CgsFile, ASaveThatCannotWriteItsXmlTextFailsAndKeepsTheOldFile)
{
    TemporaryFolder folder;
    const std::string path = folder.write("keep.cgs", "old contents");
    Geometry geometry;
    buildVehicle(geometry);
    // Lack of memory is passed on as the system's error for it, any other failure of bzip2 as an
    // error of the program's own.
    const struct
    {
        int bzip2Result;
        int error;
    } cases[] = {{BZ_MEM_ERROR, ENOMEM}, {BZ_CONFIG_ERROR, System::compressionFailed}};
    for (const auto& entry : cases) {
        // Makes bzip2 fail with this result for as long as the object lives, which is until the
        // end of the round.
        const FailingBzip2::Failure failing(entry.bzip2Result);
        int systemError = 0;
        EXPECT_FALSE(CGS::saveToFile(geometry, path.c_str(), System::Links::follow, &systemError))
            << entry.bzip2Result;
        EXPECT_EQ(systemError, entry.error) << entry.bzip2Result;
        EXPECT_EQ(folder.read("keep.cgs"), "old contents") << entry.bzip2Result;
        // The writer in memory has no file to protect but has to return false too, as its tree
        // would lack the text.
        RiffChunk root(nullptr, "RIFF", nullptr, 0);
        EXPECT_FALSE(geometry.saveEmbedded(root)) << entry.bzip2Result;
    }
    EXPECT_STREQ(System::errorText(System::compressionFailed), "its data could not be compressed");
    Geometry plain;
    buildVehicle(plain);
    plain.xml = "";
    {
        const FailingBzip2::Failure failing(BZ_MEM_ERROR);
        EXPECT_TRUE(CGS::saveToFile(plain, folder.path("plain.cgs").c_str()));
    }

    Geometry tooLong;
    // One character over the limit that the reader checks. The writer must refuse it, or it would
    // write a file whose text is lost on reading.
    tooLong.xml = String::ofLength(CGS::maximumXmlLength + 1);
    int systemError = 0;
    EXPECT_FALSE(CGS::saveToFile(tooLong, path.c_str(), System::Links::follow, &systemError));
    EXPECT_EQ(systemError, EFBIG);
    EXPECT_EQ(folder.read("keep.cgs"), "old contents");
    // The old file and the "plain.cgs" saved above. None of the failed saves left another file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);

    // With bzip2 working again the same geometry saves to the same path, so the failures left
    // nothing behind that stands in the way.
    ASSERT_TRUE(CGS::saveToFile(geometry, path.c_str()));
    Geometry saved;
    ASSERT_TRUE(saved.loadFromFile(path.c_str()));
    EXPECT_STREQ(saved.xml.c_str(), geometry.xml.c_str());
}

// ---- truncations and mutations -------------------------------------------------------------------------

// A small vehicle, so that every prefix and thousands of mutations load in seconds.
std::string smallVehicleFile()
{
    // The faces shrink to three bytes each, which are no encoded image any more. That does no harm
    // here, as the load keeps the bytes as they are and does not decode them.
    Geometry geometry;
    buildVehicle(geometry);
    for (auto& texture : geometry.localTextures.textures) {
        for (auto& face : texture.faces) {
            face.setSize(3);
            face.fill(7);
        }
    }
    return saveBytes(geometry);
}

// Each damaged file gets a new name and is removed after the load: rewriting one file in place makes
// the file system flush it at every close.
void loadDamaged(const std::string& folder, const std::string& bytes)
{
    // Static, so the numbers go on over all calls and no two files of a run share a name.
    static unsigned serial = 0;
    const std::string path = folder + "/" + std::to_string(serial++) + ".cgs";
    TemporaryFolder::writeFileAt(path, bytes);
    // Removes the file when the function is left, also through the early return for a file that
    // does not load. It refers to the path, which is declared before it and so outlives it.
    const struct Removal
    {
        const std::string& path;
        ~Removal() { std::remove(path.c_str()); }
    } removal{path};
    Geometry geometry;
    String report;
    if (!CGS::loadFromFile(geometry, path.c_str(), &report))
        return;
    expectSound(geometry);
    RiffChunk root(nullptr, "RIFF", nullptr, 0);
    // Saving goes through all that was loaded, so a link or count that is wrong in a way the check
    // above does not see may show here. The result does not matter.
    geometry.saveEmbedded(root);
}

TEST(CgsFile, EveryTruncationLoadsOrFailsCleanly)
{
    TemporaryFolder folder;
    const std::string& path = folder.path();
    const std::string file = smallVehicleFile();
    // Here the RIFF size still claims the whole file, so these mostly test how the top level
    // treats a chunk longer than its file.
    for (std::size_t length = 0; length < file.size(); ++length)
        loadDamaged(path, file.substr(0, length));
    // A RIFF size that admits the truncation, so the sections themselves end early.
    for (std::size_t length = 8; length < file.size(); length += 7) {
        std::string cut = file.substr(0, length);
        const std::string size = Bytes().u32(static_cast<std::uint32_t>(length - 8));
        cut.replace(4, 4, size);
        loadDamaged(path, cut);
    }
}

TEST(CgsFile, SingleByteMutationsLoadOrFailCleanly)
{
    TemporaryFolder folder;
    const std::string& path = folder.path();
    const std::string file = smallVehicleFile();
    // A fixed seed, so that a failure comes back when the test is run again.
    std::mt19937 random(14);
    std::uniform_int_distribution<std::size_t> position(0, file.size() - 1);
    const unsigned char values[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
    for (int i = 0; i < 3000; ++i) {
        std::string mutated = file;
        const std::size_t at = position(random);
        // Even rounds write a byte from the ends and the middle of its range, which makes sizes
        // and counts very small or very large. Odd rounds flip a single bit and so stay close to
        // the valid value.
        mutated[at] =
            static_cast<char>(i % 2 == 0 ? values[random() % 6] : mutated[at] ^ (1 << (random() % 8)));
        loadDamaged(path, mutated);
    }
}
