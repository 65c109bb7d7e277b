// Material descriptions and textures: the similarity tests by which the scenery merges materials,
// their moves and copies, the geometry's own texture list, and the shrinking of encoded texture faces.
#include "geometry/cgs.h"

#include "general/parallel_for.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CGS {

// ---- textures -----------------------------------------------------------------------------------

TextureA& TextureA::operator=(const TextureA& other)
{
    if (&other == this)
        return *this;
    name = other.name;
    faces.setSize(other.faces.count());
    for (unsigned i = 0; i < faces.count(); ++i)
        faces[i] = other.faces[i];
    return *this;
}

void TextureA::adopt(TextureA& source)
{
    if (&source == this)
        return;
    name = source.name;
    faces.adoptData(source.faces);
}

void TextureA::copyRange(const TextureA* first, const TextureA* last, TextureA* destination)
{
    for (; first != last; ++first, ++destination)
        *destination = *first;
}

TextureA* LocalTexResource::find(Name64 name)
{
    for (TextureA& texture : textures) {
        if (texture.name == name)
            return &texture;
    }
    return nullptr;
}

// ---- material descriptions ----------------------------------------------------------------------

namespace {

// Every field but the layers, which a copy copies and a move takes over.
void copyScalars(MaterialInfo& target, const MaterialInfo& source)
{
    target.alphaTest = source.alphaTest;
    target.ambient = source.ambient;
    target.diffuse = source.diffuse;
    target.specular = source.specular;
    target.emission = source.emission;
    target.shininess = source.shininess;
    target.alphaThreshold = source.alphaThreshold;
}

} // namespace

MaterialInfo& MaterialInfo::operator=(const MaterialInfo& source)
{
    if (&source == this)
        return *this;
    copyScalars(*this, source);
    layer_field = source.layer_field;
    return *this;
}

void MaterialInfo::adopt(MaterialInfo& source)
{
    copyScalars(*this, source);
    layer_field.adoptData(source.layer_field);
}

bool MaterialInfo::isSimilar(const MaterialInfo& a, const MaterialInfo& b)
{
    if (a.layer_field.count() != b.layer_field.count() || a.alphaTest != b.alphaTest)
        return false;
    if (!Vec::similar(a.ambient, b.ambient) || !Vec::similar(a.diffuse, b.diffuse) ||
        !Vec::similar(a.specular, b.specular) || !Vec::similar(a.emission, b.emission))
        return false;
    if (!(a.shininess == b.shininess) || !(a.alphaThreshold == b.alphaThreshold))
        return false;
    for (unsigned i = 0; i < a.layer_field.count(); ++i) {
        const TLayer& layerA = a.layer_field[i];
        const TLayer& layerB = b.layer_field[i];
        if (layerA.combiner != layerB.combiner)
            return false;
        // Only a cube map can be mirrored, so the flag means nothing on other textures.
        if (layerA.texture != nullptr && layerA.texture->isCubeMap() &&
            layerA.mirror_map != layerB.mirror_map)
            return false;
    }
    return true;
}

namespace {

bool equalFaces(const TextureA::Face& a, const TextureA::Face& b)
{
    return a.count() == b.count() && (a.count() == 0 || std::memcmp(a.data(), b.data(), a.count()) == 0);
}

} // namespace

bool MaterialInfo::isIdentical(const MaterialInfo& a, const MaterialInfo& b)
{
    if (!isSimilar(a, b))
        return false;
    for (unsigned i = 0; i < a.layer_field.count(); ++i) {
        const TextureA* textureA = a.layer_field[i].texture;
        const TextureA* textureB = b.layer_field[i].texture;
        if (textureA == nullptr || textureB == nullptr || textureA->faces.isEmpty() ||
            textureB->faces.isEmpty())
            return false;
        if (textureA->isCubeMap() != textureB->isCubeMap())
            return false;
        const unsigned compared = textureA->isCubeMap() ? 6 : 1;
        for (unsigned face = 0; face < compared; ++face) {
            if (!equalFaces(textureA->faces[face], textureB->faces[face]))
                return false;
        }
    }
    return true;
}

// ---- face downsampling --------------------------------------------------------------------------

namespace {

// Header bytes of a compressed-image field: CRC-32, then the width and height exponents.
constexpr unsigned minimumFaceSize = 8;
constexpr unsigned widthExponentOffset = 4;
constexpr unsigned heightExponentOffset = 5;

// "Face #<index>: <finding>", when there is a log.
void logFace(StringTemplate<char>* log, unsigned index, const StringTemplate<char>& finding)
{
    if (log != nullptr)
        *log += "Face #" + StringTemplate<char>(index) + ": " + finding;
}

// The face's width and height exponents; false, with a line in the log, for a face too short to have
// them.
bool readExponents(const TextureA::Face& face, unsigned index, unsigned& width, unsigned& height,
                   StringTemplate<char>* log)
{
    if (face.count() < minimumFaceSize) {
        logFace(log, index, "insufficient size (" + StringTemplate<char>(face.count()) + " byte(s))");
        return false;
    }
    width = face[widthExponentOffset];
    height = face[heightExponentOffset];
    return true;
}

// Decodes the face, scales it to 2^widthExponent x 2^heightExponent by halving or doubling its sides
// and encodes it with codec 3 (PNG) into encoded; true when it did. A face that cannot be decoded or
// encoded is reported to the log.
bool resampleFace(const TextureA::Face& face, unsigned index, unsigned widthExponent, unsigned heightExponent,
                  StringTemplate<char>* log, TextureA::Face& encoded)
{
    GenericImage image;
    if (!decompressImage(face.data(), face.count(), image)) {
        logFace(log, index, "extraction failed (" + threadImageCodecError() + ")");
        return false;
    }
    // A decoded field's exponents are at most ImageCodec::maximumExponent, and the targets never exceed them.
    image.scaleTo(1u << widthExponent, 1u << heightExponent);
    if (compressImage(image, encoded, ImageCodec::Png) == 0) {
        logFace(log, index, "encoding failed (" + threadImageCodecError() + ")");
        return false;
    }
    return true;
}

// The faces the downsampling changes, each handed to store(index, new face) as it is made; the
// texture's own faces are only read.
template <typename Store>
void downSampleFaces(const TextureA& texture, StringTemplate<char>* log, Store store)
{
    for (unsigned i = 0; i < texture.faces.count(); ++i) {
        unsigned widthExponent = 0, heightExponent = 0;
        if (!readExponents(texture.faces[i], i, widthExponent, heightExponent, log))
            continue;
        if (widthExponent == 1 && heightExponent == 1) {
            logFace(log, i, "already too small (2x2)");
            continue;
        }
        // Every side halved, none below 2 (a side of one pixel becomes 2).
        TextureA::Face encoded;
        if (resampleFace(texture.faces[i], i, widthExponent > 2 ? widthExponent - 1 : 1,
                         heightExponent > 2 ? heightExponent - 1 : 1, log, encoded))
            store(i, encoded);
    }
}

// The same for the limit of the exponents; exponent 0 changes no face.
template <typename Store>
void limitFaces(const TextureA& texture, unsigned char exponent, StringTemplate<char>* log, Store store)
{
    if (exponent == 0)
        return;
    for (unsigned i = 0; i < texture.faces.count(); ++i) {
        unsigned widthExponent = 0, heightExponent = 0;
        if (!readExponents(texture.faces[i], i, widthExponent, heightExponent, log))
            continue;
        TextureA::Face encoded;
        if ((exponent < widthExponent || exponent < heightExponent) &&
            resampleFace(texture.faces[i], i, std::min<unsigned>(widthExponent, exponent),
                         std::min<unsigned>(heightExponent, exponent), log, encoded))
            store(i, encoded);
    }
}

} // namespace

void TextureA::downSample(StringTemplate<char>* log)
{
    downSampleFaces(*this, log, [this](unsigned i, Face& encoded) { faces[i].adoptData(encoded); });
}

void TextureA::limitExponent(unsigned char exponent, StringTemplate<char>* log)
{
    limitFaces(*this, exponent, log, [this](unsigned i, Face& encoded) { faces[i].adoptData(encoded); });
}

void TextureA::downSampled(Array<Face, Strategy::Adopt>& reduced, StringTemplate<char>* log) const
{
    reduced.setSize(faces.count());
    downSampleFaces(*this, log, [&reduced](unsigned i, Face& encoded) { reduced[i].adoptData(encoded); });
}

void TextureA::exponentLimited(unsigned char exponent, Array<Face, Strategy::Adopt>& reduced,
                               StringTemplate<char>* log) const
{
    reduced.setSize(faces.count());
    limitFaces(*this, exponent, log,
               [&reduced](unsigned i, Face& encoded) { reduced[i].adoptData(encoded); });
}

void TextureA::takeFaces(Array<Face, Strategy::Adopt>& replacing) noexcept
{
    for (unsigned i = 0; i < std::min(faces.count(), replacing.count()); ++i)
        if (!replacing[i].isEmpty())
            faces[i].adoptData(replacing[i]);
}

void TextureA::reduceRange(TextureA* first, TextureA* last,
                           const std::function<void(TextureA&, StringTemplate<char>&)>& reduce,
                           StringTemplate<char>* logs)
{
    const unsigned count = static_cast<unsigned>(last - first);
    std::vector<std::string> traces(count);
    ::System::parallelFor(0u, count, [&](unsigned i) {
        CompressionTraceCapture capture(traces[i]);
        reduce(first[i], logs[i]);
    });
    for (const std::string& trace : traces)
        if (!trace.empty())
            traceCompression(trace.c_str());
}

} // namespace CGS
