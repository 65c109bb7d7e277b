// The CGS file frame (version, info and XML texts, the DATA + LIST sections, the linking after a load)
// and the texture, material, animator and connector sections. The object section lives in
// cgs_file_objects.cpp.
#include "geometry/cgs_file.h"

#include "general/assertion.h"
#include "general/replacement_file.h"
#include "geometry/cgs_file_format.h"
#include "image/compressed_image.h"
#include "string/name64.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace CGS {

using namespace FileFormat;

namespace {

constexpr std::uint32_t dataId = riffId("DATA");
constexpr std::uint32_t listId = riffId("LIST");

// The eight name bytes of a section as the file holds them.
std::uint64_t sectionName(const char (&name)[9])
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return value;
}

void appendSection(IRiffTarget& root, const char (&name)[9], auto&& fill)
{
    root.append("DATA", name, 8);
    fill(*root.append("LIST", nullptr, 0));
}

// ---- info and XML -----------------------------------------------------------------------------------

void loadXml(StdGeometry& geometry, RiffFile& riff, const Chunk& chunk, String& report)
{
    if (chunk.size == 0)
        return;
    if (chunk.size < 4) {
        reportLine(report, "CXML chunk of " + String(chunk.size) + " bytes has no length; XML text ignored");
        return;
    }
    const std::vector<unsigned char> payload = readPayload(riff, chunk);
    std::uint32_t length = 0;
    if (!Decoder(payload).u32(length))
        return;
    if (length > maximumXmlLength) {
        reportLine(report, "XML text of " + String(length) + " bytes exceeds the limit of " +
                               String(maximumXmlLength) + " bytes; XML text ignored");
        return;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[std::size_t{length} + 1]);
    if (text == nullptr) {
        reportLine(report, "no memory for an XML text of " + String(length) + " bytes; XML text ignored");
        return;
    }
    const unsigned produced = bzDecompressBuffer(
        payload.data() + 4, static_cast<unsigned>(payload.size() - 4), text.get(), length + 1);
    if (produced != length) {
        reportLine(report, "XML text does not decompress to its stored length; XML text ignored");
        return;
    }
    unsigned end = length;
    while (end > 0 && text[end - 1] == '\0')
        --end;
    geometry.xml = String(end, text.get());
}

void saveXml(const StdGeometry& geometry, IRiffTarget& root)
{
    const unsigned length = geometry.xml.length();
    if (length == 0)
        return;
    // bzip2's worst case: 1% more than the input plus 600 bytes; short texts grow.
    const std::size_t capacity = std::size_t{length} + length / 100 + 600;
    if (capacity > 0xFFFFFFFFu - 4)
        return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[4 + capacity]);
    for (unsigned i = 0; i < 4; ++i)
        buffer[i] = static_cast<unsigned char>(length >> (8 * i));
    const unsigned compressed =
        bzCompressBuffer(geometry.xml.c_str(), length, buffer.get() + 4, static_cast<unsigned>(capacity));
    if (compressed != 0)
        root.append("CXML", buffer.get(), 4 + std::size_t{compressed});
}

// NUL bytes inside the INFO payload are line breaks.
String infoText(const std::vector<unsigned char>& payload)
{
    String text(static_cast<unsigned>(payload.size()), reinterpret_cast<const char*>(payload.data()));
    for (unsigned i = 0; i < text.length(); ++i) {
        if (text[i] == '\0')
            text[i] = '\n';
    }
    return text;
}

// The older identity chunk: NUL-terminated strings; the first, and the last after a line break when
// there are several.
String identityText(const std::vector<unsigned char>& payload)
{
    const char* bytes = reinterpret_cast<const char*>(payload.data());
    std::size_t first = none, lastStart = 0, lastEnd = none, start = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (bytes[i] != '\0')
            continue;
        if (first == none)
            first = i;
        lastStart = start;
        lastEnd = i;
        start = i + 1;
    }
    if (first == none)
        return String();
    String text(static_cast<unsigned>(first), bytes);
    if (lastEnd != first) {
        text += '\n';
        text += String(static_cast<unsigned>(lastEnd - lastStart), bytes + lastStart);
    }
    return text;
}

// ---- linking after a load -----------------------------------------------------------------------------

void linkRenderObjects(StdGeometry& geometry, String& report)
{
    for (unsigned i = 0; i < geometry.material_field.count(); ++i) {
        Material& material = geometry.material_field[i];
        material.linkTextures(*geometry.textureSource);
        material.linkRenderObjects(geometry);
        unsigned linked = 0;
        for (unsigned j = 0; j < material.object_field.count(); ++j) {
            const RenderObject& renderObject = material.object_field[j];
            if (renderObject.target != nullptr) {
                ++linked;
                continue;
            }
            reportLine(report, String(loadPlace) + ": unable to find object \"" + renderObject.targetName +
                                   "\" in object " + String(j) + " material " + String(i));
        }
        if (linked == material.object_field.count())
            continue;
        Array<RenderObject, Strategy::Adopt> kept(linked);
        unsigned k = 0;
        for (RenderObject& renderObject : material.object_field) {
            if (renderObject.target != nullptr)
                kept[k++].adopt(renderObject);
        }
        material.object_field.adoptData(kept);
    }
}

// Whether the level holds any chunk that only a geometry file holds.
bool isGeometryLevel(const Level& level)
{
    for (const Chunk& chunk : level) {
        for (const char* id : {"VERS", "INFO", "IDNT", "CXML", "DATA"}) {
            if (chunk.id == riffId(id))
                return true;
        }
    }
    return false;
}

void loadLevel(StdGeometry& geometry, RiffFile& riff, const Level& level, TextureResource* source,
               String& report)
{
    geometry.clear();
    const std::size_t xml = findFrom(level, riffId("CXML"), 0);
    if (xml != none)
        loadXml(geometry, riff, level[xml], report);
    const std::size_t info = findFrom(level, riffId("INFO"), 0);
    if (info != none)
        geometry.info = infoText(readPayload(riff, level[info]));
    const std::size_t identity = findFrom(level, riffId("IDNT"), 0);
    if (geometry.info.isEmpty() && identity != none)
        geometry.info = identityText(readPayload(riff, level[identity]));

    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
        if (level[i].id != dataId || level[i].size != 8 || level[i + 1].id != listId)
            continue;
        std::uint64_t name = 0;
        if (!Decoder(readPayload(riff, level[i])).u64(name))
            continue;
        const Level& section = level[i + 1].children;
        if (name == sectionName("TEXTURES"))
            loadTextures(geometry, riff, section, report);
        else if (name == sectionName("MATERIAL"))
            loadMaterials(geometry, riff, section, report);
        else if (name == sectionName("OBJECTS "))
            loadObjects(geometry, riff, section, report);
        else if (name == sectionName("ANIMATOR"))
            loadAnimators(geometry, riff, section);
        else if (name == sectionName("CONNECTR"))
            loadConnectors(geometry, riff, section);
        ++i;
    }

    geometry.remap(-2);
    geometry.textureSource = source != nullptr ? source : &geometry.localTextures;
    linkRenderObjects(geometry, report);
    for (Animator& animator : geometry.animator_field)
        animator.link(geometry);
    geometry.rootSystem.loadIdentity();
    for (Object& object : geometry.object_field) {
        object.linkOwners(geometry);
        object.updateWorldSystems(geometry.rootSystem.matrix);
    }
    geometry.extractRadius(geometry.radius);
}

} // namespace

// ---- the frame ---------------------------------------------------------------------------------------

bool loadEmbedded(StdGeometry& geometry, RiffFile& riff, TextureResource* source, String* report)
{
    const Level level = listLevel(riff);
    // A level of something else must not cost the caller the geometry it holds.
    if (!isGeometryLevel(level)) {
        if (report != nullptr)
            reportLine(*report, "the level holds no geometry");
        return false;
    }
    String lines;
    loadLevel(geometry, riff, level, source, lines);
    if (report != nullptr)
        *report += lines;
    return true;
}

bool loadFromFile(StdGeometry& geometry, const char* path, String* report)
{
    String lines;
    const auto fail = [&](const String& reason) {
        if (report != nullptr)
            reportLine(*report, reason);
        return false;
    };
    RiffFile riff;
    if (!riff.open(path))
        return fail("cannot open \"" + String(path) + "\"");
    char id[4];
    std::uint32_t size = 0;
    if (!riff.readChunkHeader(0, id, size) || riffId(id) != riffId("RIFF"))
        return fail("\"" + String(path) + "\" is not a RIFF file");
    if (!riff.reset())
        return fail("\"" + String(path) + "\" is damaged: its top chunk runs past the end of the file");
    const Level level = listLevel(riff);
    if (!isGeometryLevel(level))
        return fail("\"" + String(path) + "\" holds no geometry");
    std::uint32_t version = 0;
    const std::size_t versionChunk = findFrom(level, riffId("VERS"), 0);
    if (versionChunk != none && level[versionChunk].size == 4)
        Decoder(readPayload(riff, level[versionChunk])).u32(version);
    if (version > fileVersion)
        return fail("\"" + String(path) + "\" has version " + String(version) + "; versions up to " +
                    String(fileVersion) + " can be read");
    loadLevel(geometry, riff, level, nullptr, lines);
    if (report != nullptr)
        *report += lines;
    return true;
}

namespace {

// The info text, the XML text and the five sections, into a tree in memory or a file as it is written.
void saveLevel(const StdGeometry& geometry, IRiffTarget& root)
{
    if (!geometry.info.isEmpty())
        root.append("INFO", geometry.info.c_str(), geometry.info.length());
    saveXml(geometry, root);
    appendSection(root, "TEXTURES", [&](IRiffTarget& section) { saveTextures(geometry, section); });
    appendSection(root, "MATERIAL", [&](IRiffTarget& section) { saveMaterials(geometry, section); });
    appendSection(root, "OBJECTS ", [&](IRiffTarget& section) {
        for (const Object& object : geometry.object_field)
            saveObject(object, section);
    });
    appendSection(root, "ANIMATOR", [&](IRiffTarget& section) {
        for (const Animator& animator : geometry.animator_field)
            saveAnimator(animator, section);
    });
    appendSection(root, "CONNECTR", [&](IRiffTarget& section) { saveConnectors(geometry, section); });
}

} // namespace

void saveEmbedded(const StdGeometry& geometry, RiffChunk& root)
{
    saveLevel(geometry, root);
}

bool saveToFile(const StdGeometry& geometry, const char* path, ::System::Links links, int* systemError)
{
    const auto fail = [systemError](int code) {
        if (systemError != nullptr)
            *systemError = code;
        return false;
    };
    // Each chunk goes to the new file as it is produced; the file replaces the old one only when
    // everything was written, and an exception on the way discards it.
    ::System::ReplacementFile file;
    if (path == nullptr || *path == 0 || !file.open(path, links))
        return fail(file.error());
    RiffStream stream(file.handle());
    Encoder version;
    version.u32(fileVersion);
    version.appendTo(stream.top(), "VERS");
    saveLevel(geometry, stream.top());
    if (!stream.finish())
        return fail(stream.error());
    if (!file.commit())
        return fail(file.error());
    if (systemError != nullptr)
        *systemError = file.folderError();
    return true;
}

void linkTextures(Material& material, TextureResource& source)
{
    for (TLayer& layer : material.info.layer_field) {
        layer.texture = source.find(layer.textureName);
        layer.cubeMap = layer.texture != nullptr && layer.texture->faces.count() == 6;
    }
}

namespace FileFormat {

// ---- chunk tree --------------------------------------------------------------------------------------

namespace {

void listInto(RiffFile& riff, Level& level)
{
    if (!riff.first())
        return;
    do {
        Chunk chunk;
        chunk.id = riff.id();
        chunk.size = riff.size();
        chunk.offset = riff.chunk().payloadOffset;
        if (chunk.id == listId && riff.enter()) {
            listInto(riff, chunk.children);
            riff.dropBack();
        }
        level.push_back(std::move(chunk));
    } while (riff.next());
}

} // namespace

Level listLevel(RiffFile& riff)
{
    Level level;
    listInto(riff, level);
    return level;
}

std::vector<unsigned char> readPayload(RiffFile& riff, const Chunk& chunk)
{
    std::vector<unsigned char> payload(chunk.size);
    if (chunk.size != 0 && !riff.readAt(chunk.offset, chunk.size, payload.data()))
        payload.clear();
    return payload;
}

String sizeFault(const char* id, std::uint32_t size, const String& needed)
{
    return "its " + String(id) + " chunk holds " + String(size) + " bytes, " + needed;
}

void reportDropped(String& report, const String& what, const String& why)
{
    reportLine(report, String(loadPlace) + ": " + what + " dropped: " + why);
}

// ---- textures ----------------------------------------------------------------------------------------

void loadTextures(StdGeometry& geometry, RiffFile& riff, const Level& section, String& report)
{
    constexpr std::uint32_t idId = riffId("ID  ");
    constexpr std::uint32_t faceId = riffId("FACE");
    // An ID of another size names no texture: the faces after it join the texture before it. Faces are
    // counted per texture next, so each face array is allocated once.
    std::size_t textureCount = 0;
    unsigned identities = 0, faces = 0;
    for (const Chunk& chunk : section) {
        if (chunk.id == idId) {
            if (chunk.size == 8)
                ++textureCount;
            else
                reportDropped(report, "texture ID " + String(identities),
                              sizeFault("ID", chunk.size, "8 are needed"));
            ++identities;
        } else if (chunk.id == faceId) {
            if (textureCount == 0)
                reportDropped(report, "texture face " + String(faces), "no texture ID comes before it");
            ++faces;
        }
    }
    // A section read again starts from nothing, like the first one.
    Array<TextureA, Strategy::Adopt>& textures = geometry.localTextures.textures;
    textures.setSize(0);
    textures.setSize(static_cast<unsigned>(textureCount));
    std::vector<unsigned> faceCounts(textureCount, 0);
    std::size_t current = none;
    for (const Chunk& chunk : section) {
        if (chunk.id == idId && chunk.size == 8)
            current = current == none ? 0 : current + 1;
        else if (chunk.id == faceId && current != none)
            ++faceCounts[current];
    }
    for (std::size_t t = 0; t < textureCount; ++t)
        textures[static_cast<unsigned>(t)].faces.setSize(faceCounts[t]);
    current = none;
    unsigned face = 0;
    for (const Chunk& chunk : section) {
        if (chunk.id == idId && chunk.size == 8) {
            current = current == none ? 0 : current + 1;
            face = 0;
            Decoder(readPayload(riff, chunk)).name64(textures[static_cast<unsigned>(current)].name);
        } else if (chunk.id == faceId && current != none) {
            TextureA::Face& bytes = textures[static_cast<unsigned>(current)].faces[face++];
            bytes.setSize(chunk.size);
            if (chunk.size != 0 && !riff.readAt(chunk.offset, chunk.size, bytes.data()))
                bytes.setSize(0);
        }
    }
}

void saveTextures(const StdGeometry& geometry, IRiffTarget& section)
{
    for (const TextureA& texture : geometry.localTextures.textures) {
        Encoder name;
        name.name64(texture.name);
        name.appendTo(section, "ID  ");
        for (const TextureA::Face& face : texture.faces)
            section.append("FACE", face.data(), face.count());
    }
}

// ---- materials ---------------------------------------------------------------------------------------

namespace {

constexpr unsigned mirrorMapBit = 2, clampXBit = 4, clampYBit = 8;

bool readColor(Decoder& decoder, Math::TVec4<float>& color)
{
    float values[4];
    if (!decoder.f32s(values))
        return false;
    color = Math::TVec4<float>{values[0], values[1], values[2], values[3]};
    return true;
}

void writeColor(Encoder& encoder, const Math::TVec4<float>& color)
{
    for (float value : {color.x, color.y, color.z, color.w})
        encoder.f32(value);
}

// The MATR record; false when it ends before the alpha threshold.
bool readMaterialRecord(const std::vector<unsigned char>& payload, MaterialInfo& info)
{
    Decoder decoder(payload);
    std::uint32_t flags = 0;
    if (!decoder.u32(flags) || !readColor(decoder, info.ambient) || !readColor(decoder, info.diffuse) ||
        !readColor(decoder, info.emission) || !readColor(decoder, info.specular) ||
        !decoder.f32(info.shininess) || !decoder.f32(info.alphaThreshold))
        return false;
    info.alphaTest = (flags & 1) != 0;
    return true;
}

struct TRenderHeader
{
    String targetName;
    std::uint32_t vertices = 0;
    std::uint32_t flags = 0;
    std::uint32_t detail = 0;
};

String unreadable(const char* id)
{
    return "its " + String(id) + " chunk cannot be read";
}

// The header from ROBJ, else ROB2, else ROB3; why it cannot be used, or an empty text.
String readRenderHeader(RiffFile& riff, const Level& level, TRenderHeader& header)
{
    std::size_t at = findFrom(level, riffId("ROBJ"), 0);
    if (at != none) {
        // The 20 bytes in front hold no usable name; the empty name fails the target look-up.
        const std::uint32_t size = level[at].size;
        if (size != 28 && size != 32)
            return sizeFault("ROBJ", size, "28 or 32 are needed");
        Decoder decoder(readPayload(riff, level[at]));
        std::uint32_t ignored = 0;
        header.flags = VertexPool::NormalFlag;
        const bool read = decoder.skip(20) && decoder.u32(header.vertices) && decoder.u32(ignored) &&
                          (size == 28 || decoder.u32(header.detail));
        return read ? String() : unreadable("ROBJ");
    }
    at = findFrom(level, riffId("ROB2"), 0);
    if (at != none) {
        if (level[at].size != 20)
            return sizeFault("ROB2", level[at].size, "20 are needed");
        Decoder decoder(readPayload(riff, level[at]));
        Name64 name = 0;
        if (!decoder.name64(name) || !decoder.u32(header.vertices) || !decoder.u32(header.flags) ||
            !decoder.u32(header.detail))
            return unreadable("ROB2");
        header.targetName = name64ToString(name).trimmed();
        return String();
    }
    at = findFrom(level, riffId("ROB3"), 0);
    if (at == none)
        return "it has no ROB3, ROB2 or ROBJ header";
    // A 12-byte ROB3 is what the writer makes for a target with an empty name.
    if (level[at].size < 12)
        return sizeFault("ROB3", level[at].size, "at least 12 are needed");
    Decoder decoder(readPayload(riff, level[at]));
    if (!decoder.u32(header.vertices) || !decoder.u32(header.flags) || !decoder.u32(header.detail))
        return unreadable("ROB3");
    header.targetName = decoder.rest();
    return String();
}

// Counts from the chunk directly after IOBJ: ICMP, or SOBJ with an optional QOBJ, or the indices as
// triangles.
void readFaceCounts(RiffFile& riff, const Level& level, std::size_t indexChunk, RenderObject& renderObject)
{
    renderObject.triangles = renderObject.indices.count() / 3;
    renderObject.quads = 0;
    const std::size_t after = indexChunk + 1;
    if (after >= level.size())
        return;
    const Chunk& chunk = level[after];
    if (chunk.id == riffId("ICMP") && chunk.size == 8) {
        Decoder decoder(readPayload(riff, chunk));
        decoder.u32(renderObject.triangles);
        decoder.u32(renderObject.quads);
    } else if (chunk.id == riffId("SOBJ") && chunk.size != 0 && chunk.size % 4 == 0) {
        std::uint32_t triangleIndices = 0;
        Decoder(readPayload(riff, chunk)).u32(triangleIndices);
        renderObject.triangles = triangleIndices / 3;
        if (after + 1 < level.size() && level[after + 1].id == riffId("QOBJ")) {
            std::uint32_t quadIndices = 0;
            Decoder(readPayload(riff, level[after + 1])).u32(quadIndices);
            renderObject.quads = quadIndices / 4;
        }
    }
}

// Why the render object's indices cannot be drawn, or an empty text.
String checkIndices(const RenderObject& renderObject)
{
    const std::uint64_t expected =
        3 * std::uint64_t{renderObject.triangles} + 4 * std::uint64_t{renderObject.quads};
    if (expected != renderObject.indices.count())
        return String(renderObject.triangles) + " triangles and " + String(renderObject.quads) +
               " quads need " + String(static_cast<double>(expected)) + " indices, the file holds " +
               String(renderObject.indices.count());
    for (unsigned index : renderObject.indices) {
        if (index >= renderObject.vpool.vcnt)
            return "index " + String(index) + " lies beyond the " + String(renderObject.vpool.vcnt) +
                   " vertices";
    }
    return String();
}

// Reads the render object's vertex pool and faces; why it is left out, or an empty text. Faces the
// file holds in a form that cannot be read are reported and left out, the render object kept.
String readRenderObject(RiffFile& riff, const Level& level, unsigned short layers, RenderObject& renderObject,
                        const String& where, String& report)
{
    TRenderHeader header;
    const String headerFault = readRenderHeader(riff, level, header);
    if (!headerFault.isEmpty())
        return headerFault;
    VertexPool probe;
    probe.vflags = header.flags;
    probe.vlyr = layers;
    const std::size_t vertexChunk = findFrom(level, riffId("RVTX"), 0);
    const std::uint64_t floats = std::uint64_t{header.vertices} * probe.vsize();
    const String vertices = String(header.vertices) + " vertices of " + String(probe.vsize()) + " floats";
    if (vertexChunk == none)
        return "it has no RVTX chunk for its " + vertices;
    if (floats * 4 != level[vertexChunk].size)
        return sizeFault("RVTX", level[vertexChunk].size,
                         String(static_cast<long long>(floats * 4)) + " are needed for " + vertices);
    renderObject.targetName = header.targetName;
    renderObject.detail = header.detail;
    VertexPool::setSize(renderObject.vpool, header.vertices, layers, header.flags);
    if (!readWords(riff, level[vertexChunk], renderObject.vpool.vdata.data(),
                   static_cast<std::size_t>(floats)))
        return unreadable("RVTX");
    const std::size_t indexChunk = findFrom(level, riffId("IOBJ"), 0);
    // The writer writes an empty IOBJ for a render object without faces.
    if (indexChunk == none) {
        reportLine(report, String(loadPlace) + ": render object " + where +
                               " kept without faces: it has no IOBJ chunk");
    } else if (level[indexChunk].size % 4 != 0) {
        reportLine(report, String(loadPlace) + ": render object " + where + " kept without faces: " +
                               sizeFault("IOBJ", level[indexChunk].size, "a multiple of 4 is needed"));
    } else if (level[indexChunk].size != 0) {
        const unsigned count = level[indexChunk].size / 4;
        renderObject.indices.setSize(count);
        if (!readWords(riff, level[indexChunk], renderObject.indices.data(), count))
            return unreadable("IOBJ");
        readFaceCounts(riff, level, indexChunk, renderObject);
    }
    return checkIndices(renderObject);
}

// The material's texture coordinate layers from VINF, else VCRD; why they cannot be read, or an empty
// text.
String readCoordinateLayers(RiffFile& riff, const Level& level, Material& material)
{
    const std::size_t layerInfo = findFrom(level, riffId("VINF"), 0);
    const std::size_t coordinates = findFrom(level, riffId("VCRD"), 0);
    if (layerInfo != none && level[layerInfo].size == 8) {
        Decoder decoder(readPayload(riff, level[layerInfo]));
        std::uint32_t first = 0, second = 0;
        decoder.u32(first);
        decoder.u32(second);
        material.coord_layers = static_cast<unsigned short>(second & 0xFFFF);
        return String();
    }
    if (coordinates != none && level[coordinates].size == 2) {
        Decoder(readPayload(riff, level[coordinates])).u16(material.coord_layers);
        return String();
    }
    if (coordinates != none)
        return sizeFault("VCRD", level[coordinates].size, "2 are needed");
    if (layerInfo != none)
        return sizeFault("VINF", level[layerInfo].size, "8 are needed");
    return "it has no VCRD chunk";
}

// Reads one material LIST; false when it is left out. Every part left out gets a line in the report.
bool loadMaterial(RiffFile& riff, const Level& level, Material& material, unsigned index, String& report)
{
    const String where = "material " + String(index);
    const std::size_t record = findFrom(level, riffId("MATR"), 0);
    if (record == none || !readMaterialRecord(readPayload(riff, level[record]), material.info)) {
        reportDropped(report, where,
                      record == none ? String("it has no MATR chunk")
                                     : sizeFault("MATR", level[record].size, "76 are needed"));
        return false;
    }
    const std::size_t nameChunk = findFrom(level, riffId("NAME"), 0);
    if (nameChunk != none) {
        const std::vector<unsigned char> payload = readPayload(riff, level[nameChunk]);
        std::size_t end = payload.size();
        while (end > 0 && payload[end - 1] == 0)
            --end;
        material.name = String(static_cast<unsigned>(end), reinterpret_cast<const char*>(payload.data()));
    }
    std::size_t layerCount = 0;
    for (const Chunk& chunk : level)
        layerCount += chunk.id == riffId("TLYR") && chunk.size >= 16 ? 1 : 0;
    material.info.layer_field.setSize(static_cast<unsigned>(layerCount));
    unsigned layer = 0, layerChunk = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != riffId("TLYR"))
            continue;
        if (const unsigned at = layerChunk++; chunk.size < 16) {
            reportDropped(report, "layer " + String(at) + " of " + where,
                          sizeFault("TLYR", chunk.size, "16 are needed"));
            continue;
        }
        TLayer& target = material.info.layer_field[layer++];
        Decoder decoder(readPayload(riff, chunk));
        std::uint32_t flags = 0;
        decoder.u32(target.combiner);
        decoder.u32(flags);
        decoder.name64(target.textureName);
        target.mirror_map = (flags & mirrorMapBit) != 0;
        target.clamp_x = (flags & clampXBit) != 0;
        target.clamp_y = (flags & clampYBit) != 0;
    }
    const std::size_t lists = countOf(level, listId);
    // Without its coordinate layers no render object's vertex size is known: the material keeps its
    // layers and has none.
    const String layersFault = readCoordinateLayers(riff, level, material);
    if (!layersFault.isEmpty()) {
        if (lists != 0)
            reportDropped(report, String(static_cast<unsigned>(lists)) + " render object(s) of " + where,
                          layersFault);
        return true;
    }
    material.object_field.setSize(static_cast<unsigned>(lists));
    unsigned kept = 0, position = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != listId)
            continue;
        RenderObject& renderObject = material.object_field[kept];
        const String renderWhere = String(position++) + " of " + where;
        const String fault =
            readRenderObject(riff, chunk.children, material.coord_layers, renderObject, renderWhere, report);
        if (fault.isEmpty()) {
            ++kept;
        } else {
            reportDropped(report, "render object " + renderWhere, fault);
            // The slot goes to the next render object, emptied of what was read.
            RenderObject empty;
            renderObject.adopt(empty);
        }
    }
    material.object_field.resizePreserveContent(kept);
    return true;
}

} // namespace

void loadMaterials(StdGeometry& geometry, RiffFile& riff, const Level& section, String& report)
{
    Array<Material, Strategy::Adopt> materials(static_cast<unsigned>(countOf(section, listId)));
    unsigned kept = 0, position = 0;
    for (const Chunk& chunk : section) {
        if (chunk.id != listId)
            continue;
        Material read;
        if (loadMaterial(riff, chunk.children, read, position++, report))
            materials[kept++].adopt(read);
    }
    materials.resizePreserveContent(kept);
    geometry.material_field.adoptData(materials);
}

void saveMaterials(const StdGeometry& geometry, IRiffTarget& section)
{
    for (const Material& material : geometry.material_field) {
        IRiffTarget& list = *section.append("LIST", nullptr, 0);
        Encoder record(76);
        record.u32(material.info.alphaTest ? 1 : 0);
        writeColor(record, material.info.ambient);
        writeColor(record, material.info.diffuse);
        writeColor(record, material.info.emission);
        writeColor(record, material.info.specular);
        record.f32(material.info.shininess);
        record.f32(material.info.alphaThreshold);
        record.appendTo(list, "MATR");
        list.append("NAME", material.name.c_str(), std::size_t{material.name.length()} + 1);
        for (const TLayer& layer : material.info.layer_field) {
            Encoder encoder(16);
            encoder.u32(layer.combiner);
            encoder.u32((layer.mirror_map ? mirrorMapBit : 0) | (layer.clamp_x ? clampXBit : 0) |
                        (layer.clamp_y ? clampYBit : 0));
            encoder.name64(layer.texture != nullptr ? layer.texture->name : 0);
            encoder.appendTo(list, "TLYR");
        }
        Encoder coordinates(2);
        coordinates.u16(material.coord_layers);
        coordinates.appendTo(list, "VCRD");
        for (unsigned j = 0; j < material.object_field.count(); ++j) {
            const RenderObject& renderObject = material.object_field[j];
            if (renderObject.vpool.vlyr != material.coord_layers)
                Assertion::failComparison(__FILE__, __LINE__,
                                          "CGS::Geometry<class CGS::StdDef>::saveEmbedded",
                                          "d.object_field[j].vpool.vlyr", "==", "d.coord_layers",
                                          Assertion::ValueText(renderObject.vpool.vlyr),
                                          Assertion::ValueText(material.coord_layers));
            IRiffTarget& objectList = *list.append("LIST", nullptr, 0);
            Encoder header;
            header.u32(renderObject.vpool.vcnt);
            header.u32(renderObject.vpool.vflags);
            header.u32(renderObject.detail);
            // An unlinked render object keeps the name it was loaded with.
            header.chars(renderObject.target != nullptr ? renderObject.target->name
                                                        : renderObject.targetName);
            header.appendTo(objectList, "ROB3");
            appendWords(objectList, "RVTX", renderObject.vpool.vdata.data(),
                        renderObject.vpool.vdata.count());
            appendWords(objectList, "IOBJ", renderObject.indices.data(), renderObject.indices.count());
            Encoder counts(8);
            counts.u32(renderObject.triangles);
            counts.u32(renderObject.quads);
            counts.appendTo(objectList, "ICMP");
        }
    }
}

// ---- animators ---------------------------------------------------------------------------------------

namespace {

template <unsigned N> void readSteps(Decoder& decoder, Array<TStep<N>, Strategy::Copy>& steps)
{
    const std::size_t count = decoder.remaining() / (8 + 24 * N);
    steps.setSize(static_cast<unsigned>(count));
    double time = 0;
    for (TStep<N>& step : steps) {
        double duration = 0;
        decoder.f64(duration);
        step.begin = time;
        time += duration;
        step.end = time;
        decoder.f64s(step.value);
        decoder.f64s(step.slope0);
        decoder.f64s(step.slope1);
    }
}

template <typename Trace, typename S>
void loadTraces(RiffFile& riff, const Level& level, const char* oldId, const char* newId,
                Array<Trace, S>& traces)
{
    const bool oldForm = contains(level, riffId(oldId));
    const std::uint32_t id = riffId(oldForm ? oldId : newId);
    traces.setSize(0);
    traces.setSize(static_cast<unsigned>(countOf(level, id)));
    unsigned next = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != id)
            continue;
        Trace& trace = traces[next++];
        const std::vector<unsigned char> payload = readPayload(riff, chunk);
        Decoder decoder(payload);
        if (oldForm) {
            Name64 name = 0;
            if (!decoder.name64(name))
                continue;
            trace.name = name64ToString(name).trimmed();
        } else {
            std::uint32_t length = 0;
            if (!decoder.u32(length) || !decoder.chars(length, trace.name))
                continue;
        }
        readSteps(decoder, trace.steps);
    }
}

template <typename T, unsigned N>
void saveTraces(const Array<TraceA<T, N>, Strategy::Adopt>& traces, IRiffTarget& list, const char* id)
{
    for (const TraceA<T, N>& trace : traces) {
        // An unlinked trace keeps the name it was loaded with.
        const String& name = trace.target != nullptr ? trace.target->name : trace.name;
        Encoder encoder(4 + name.length() + std::size_t{trace.steps.count()} * (8 + 24 * N));
        encoder.u32(name.length());
        encoder.chars(name);
        for (const auto& step : trace.steps) {
            encoder.f64(step.end - step.begin);
            encoder.f64s(step.value);
            encoder.f64s(step.slope0);
            encoder.f64s(step.slope1);
        }
        encoder.appendTo(list, id);
    }
}

} // namespace

std::size_t loadAnimator(Animator& animator, RiffFile& riff, const Level& level, std::size_t anim)
{
    const std::vector<unsigned char> name = readPayload(riff, level[anim]);
    animator.name = Decoder(name).rest().trimmed();
    const std::size_t list = findFrom(level, listId, anim + 1);
    if (list == none)
        return anim;
    const Level& traces = level[list].children;
    loadTraces(riff, traces, "OTRC", "OTR2", animator.objectTraces);
    loadTraces(riff, traces, "ATRC", "ATR2", animator.acceleratorTraces);
    loadTraces(riff, traces, "WTRC", "WTR2", animator.wheelTraces);
    return list;
}

void loadAnimators(StdGeometry& geometry, RiffFile& riff, const Level& section)
{
    constexpr std::uint32_t animId = riffId("ANIM");
    geometry.animator_field.setSize(0);
    geometry.animator_field.setSize(static_cast<unsigned>(countOf(section, animId)));
    std::size_t position = 0;
    for (Animator& animator : geometry.animator_field) {
        // An animator whose trace list lies after later ANIM chunks has used them up.
        const std::size_t anim = findFrom(section, animId, position);
        if (anim == none)
            break;
        position = loadAnimator(animator, riff, section, anim) + 1;
    }
}

void saveAnimator(const Animator& animator, IRiffTarget& parent)
{
    parent.append("ANIM", animator.name.c_str(), animator.name.length());
    IRiffTarget& list = *parent.append("LIST", nullptr, 0);
    saveTraces(animator.objectTraces, list, "OTR2");
    saveTraces(animator.acceleratorTraces, list, "ATR2");
    saveTraces(animator.wheelTraces, list, "WTR2");
}

// ---- connectors --------------------------------------------------------------------------------------

void loadConnectors(StdGeometry& geometry, RiffFile& riff, const Level& section)
{
    const std::size_t at = findFrom(section, riffId("CNCT"), 0);
    if (at == none)
        return;
    const std::vector<unsigned char> payload = readPayload(riff, section[at]);
    Decoder decoder(payload);
    geometry.connector_field.setSize(static_cast<unsigned>(payload.size() / 72));
    for (TConnector<StdDef>& connector : geometry.connector_field) {
        decoder.f64s(connector.p0);
        decoder.f64s(connector.p1);
        decoder.f64s(connector.direction);
    }
}

void saveConnectors(const StdGeometry& geometry, IRiffTarget& section)
{
    Encoder encoder(std::size_t{geometry.connector_field.count()} * 72 + 1);
    for (const TConnector<StdDef>& connector : geometry.connector_field) {
        encoder.f64s(connector.p0);
        encoder.f64s(connector.p1);
        encoder.f64s(connector.direction);
    }
    encoder.appendTo(section, "CNCT");
}

} // namespace FileFormat

} // namespace CGS
