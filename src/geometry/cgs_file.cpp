// The CGS file frame (version, info and XML texts, the DATA + LIST sections, the linking after a load)
// and the texture, material, animator and connector sections. The object section lives in
// cgs_file_objects.cpp.
#include "geometry/cgs_file.h"

#include "general/assertion.h"
#include "general/replacement_file.h"
#include "general/thread_system.h"
#include "geometry/cgs_file_format.h"
#include "image/compressed_image.h"
#include "string/name64.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace CGS {

using namespace FileFormat;

namespace {

constexpr std::uint32_t dataId = riffId("DATA");
constexpr std::uint32_t listId = riffId("LIST");

// What the load's lines call the top level.
const String riffChunkName = "the RIFF chunk";

void appendSection(IRiffTarget& root, const char (&name)[9], auto&& fill)
{
    root.append("DATA", name, 8);
    fill(*root.append("LIST", nullptr, 0));
}

// ---- info and XML -----------------------------------------------------------------------------------

void loadXml(StdGeometry& geometry, RiffFile& riff, const Chunk& chunk, Lines& lines)
{
    if (chunk.size == 0)
        return;
    if (chunk.size < 4) {
        lines.line(About::xmlText,
                   "CXML chunk of " + byteCount(chunk.size) + " has no length; XML text ignored");
        return;
    }
    const std::vector<unsigned char> payload = readPayload(riff, chunk);
    std::uint32_t length = 0;
    if (!Decoder(payload).u32(length))
        return;
    if (length > maximumXmlLength) {
        lines.line(About::xmlText, "XML text of " + String(length) + " bytes exceeds the limit of " +
                                       String(maximumXmlLength) + " bytes; XML text ignored");
        return;
    }
    // The text grows with what the stream gives, so a stored length the stream does not fill costs no
    // memory; one byte more than the length tells a longer stream. Memory that runs out, the text's or
    // bzip2's own, fails the load: a geometry read without its class values would lose them at its next
    // save.
    MallocBlock<unsigned char> text;
    const std::size_t produced =
        bzDecompressGrowing(payload.data() + 4, payload.size() - 4, text, std::size_t{length} + 1);
    if (produced != length) {
        lines.line(About::xmlText, "XML text does not decompress to its stored length; XML text ignored");
        return;
    }
    std::size_t end = produced;
    while (end > 0 && text[end - 1] == 0)
        --end;
    geometry.xml = String(static_cast<unsigned>(end), reinterpret_cast<const char*>(text.get()));
}

// Appends the XML text as its length and its bzip2 stream. 0 when it was appended (or is empty);
// otherwise the reason it cannot be written whole, as a save never leaves it out: ENOMEM when the
// memory to compress it cannot be had, EFBIG for a text longer than a reader takes, and
// System::compressionFailed when bzip2 refuses it for another reason.
int saveXml(const StdGeometry& geometry, IRiffTarget& root)
{
    const unsigned length = geometry.xml.length();
    if (length == 0)
        return 0;
    if (length > maximumXmlLength)
        return EFBIG;
    // bzip2's worst case: 1% more than the input plus 600 bytes; short texts grow.
    const std::size_t capacity = std::size_t{length} + length / 100 + 600;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[4 + capacity]);
    if (buffer == nullptr)
        return ENOMEM;
    for (unsigned i = 0; i < 4; ++i)
        buffer[i] = static_cast<unsigned char>(length >> (8 * i));
    const unsigned compressed =
        bzCompressBuffer(geometry.xml.c_str(), length, buffer.get() + 4, static_cast<unsigned>(capacity));
    if (compressed == 0)
        return threadBzip2Error() == BZ_MEM_ERROR ? ENOMEM : ::System::compressionFailed;
    root.append("CXML", buffer.get(), 4 + std::size_t{compressed});
    return 0;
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

void linkRenderObjects(StdGeometry& geometry, LoadLines& load)
{
    for (unsigned i = 0; i < geometry.material_field.count(); ++i) {
        Material& material = geometry.material_field[i];
        material.linkTextures(*geometry.textureSource);
        material.linkRenderObjects(geometry);
        const String where = "material " + String(i);
        Lines lines(load, where);
        unsigned linked = 0;
        for (unsigned j = 0; j < material.object_field.count(); ++j) {
            const RenderObject& renderObject = material.object_field[j];
            if (renderObject.target != nullptr) {
                ++linked;
                continue;
            }
            lines.loss(About::renderObject, [&] {
                return "unable to find object " + quotedBytes(renderObject.targetName) + " in object " +
                       String(j) + " material " + String(i);
            });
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

struct TSectionKind
{
    const char* name;
    void (*load)(StdGeometry&, RiffFile&, const Chunk&, LoadLines&);
};

constexpr TSectionKind sectionKinds[] = {{"TEXTURES", loadTextures},
                                         {"MATERIAL", loadMaterials},
                                         {"OBJECTS ", loadObjects},
                                         {"ANIMATOR", loadAnimators},
                                         {"CONNECTR", loadConnectors}};

// The known section an 8-byte "DATA" chunk names, or null.
const TSectionKind* sectionKindOf(RiffFile& riff, const Chunk& chunk)
{
    if (chunk.id != dataId || chunk.size != 8)
        return nullptr;
    const std::vector<unsigned char> name = readPayload(riff, chunk);
    for (const TSectionKind& known : sectionKinds) {
        if (name.size() == 8 && std::memcmp(name.data(), known.name, 8) == 0)
            return &known;
    }
    return nullptr;
}

String sectionTitle(const TSectionKind& kind)
{
    return "the " + String(kind.name).trimmed() + " section";
}

struct TSection
{
    const Chunk* name;
    const Chunk* list;
    const TSectionKind* kind;
};

// "<what> at offset <offset> dropped: <why>"; the offset is where the part's chunk begins.
String droppedLine(const String& what, std::uint32_t offset, const String& why)
{
    return what + " at offset " + String(offset) + " dropped: " + why;
}

// Lines about the top level, put in file order by the offset each is about before they join the load's.
class FileLines
{
public:
    // "<load place>: <line>", about the offset.
    void loss(std::uint32_t offset, About about, const String& line)
    {
        lines.push_back({offset, about, line});
    }
    // "<load place>: <what> at offset <offset> dropped: <why>".
    void dropped(About about, const String& what, std::uint32_t offset, const String& why)
    {
        loss(offset, about, droppedLine(what, offset, why));
    }
    void appendTo(Lines& top)
    {
        std::stable_sort(lines.begin(), lines.end(),
                         [](const TLine& a, const TLine& b) { return a.offset < b.offset; });
        for (const TLine& line : lines)
            top.loss(line.about, line.text);
    }

private:
    struct TLine
    {
        std::uint32_t offset;
        About about;
        String text;
    };

    std::vector<TLine> lines;
};

// The sections of the level in file order: a "DATA" chunk of 8 bytes naming a known section, directly
// followed by a "LIST". Every other section name and every other LIST gets a line; other chunks of the
// level are not a geometry's and are passed over in silence.
std::vector<TSection> findSections(RiffFile& riff, const Level& level, FileLines& lines)
{
    std::vector<TSection> sections;
    std::size_t inEffect[std::size(sectionKinds)];
    std::fill(std::begin(inEffect), std::end(inEffect), none);
    for (std::size_t i = 0; i < level.size(); ++i) {
        const Chunk& chunk = level[i];
        const String at = " at offset " + String(chunk.header());
        if (chunk.id == listId) {
            lines.loss(chunk.header(), About::strayChunk,
                       "LIST" + at + " left out: no section name comes before it");
            continue;
        }
        if (chunk.id != dataId)
            continue;
        if (chunk.size != 8) {
            lines.loss(chunk.header(), About::section,
                       "section name" + at + " left out: " + sizeFault("DATA", chunk.size, "8 are needed"));
            continue;
        }
        const std::vector<unsigned char> name = readPayload(riff, chunk);
        if (name.size() != 8)
            continue;
        const Chunk* after = i + 1 < level.size() ? &level[i + 1] : nullptr;
        const Chunk* list = after != nullptr && after->id == listId ? &level[++i] : nullptr;
        const TSectionKind* kind = sectionKindOf(riff, chunk);
        if (kind == nullptr) {
            lines.loss(chunk.header(), About::section,
                       "section " + quotedBytes({reinterpret_cast<const char*>(name.data()), 8}) + at +
                           " left out: its name is not known" +
                           (list != nullptr
                                ? "; the LIST at offset " + String(list->header()) + " after it is not read"
                                : String()));
            continue;
        }
        const String title = sectionTitle(*kind);
        if (list == nullptr) {
            lines.dropped(About::section, title, chunk.header(),
                          after == nullptr ? String("no chunk follows its DATA chunk")
                                           : "the chunk after its DATA chunk, " + quotedId(after->id) +
                                                 " at offset " + String(after->header()) + ", is no LIST");
            continue;
        }
        // A section read again starts afresh; connectors are replaced only by a CNCT chunk.
        std::size_t& current = inEffect[kind - sectionKinds];
        const bool replaces =
            std::strcmp(kind->name, "CONNECTR") != 0 || contains(list->children, riffId("CNCT"));
        if (current != none && replaces) {
            const std::uint32_t replaced = sections[current].name->header();
            lines.dropped(About::section, title, replaced,
                          "the one at offset " + String(chunk.header()) + " is read in its place");
        }
        if (current == none || replaces)
            current = sections.size();
        sections.push_back(TSection{&chunk, list, kind});
    }
    return sections;
}

// A section LIST whose size claims the sections after it holds them as its own chunks: each is named as
// lost, and the section is read without them, from a copy of its listing.
const Chunk& withoutSwallowedSections(RiffFile& riff, const TSection& section, Chunk& copy, LoadLines& load)
{
    const String title = sectionTitle(*section.kind);
    Lines lines(load, title);
    const Level& level = section.list->children;
    std::vector<bool> swallowed;
    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
        const TSectionKind* kind = level[i + 1].id == listId ? sectionKindOf(riff, level[i]) : nullptr;
        if (kind == nullptr)
            continue;
        lines.dropped(About::section, sectionTitle(*kind), level[i].header(),
                      "the LIST at offset " + String(section.list->header()) + " of " + title +
                          " claims its bytes");
        swallowed.resize(level.size(), false);
        swallowed[i] = swallowed[i + 1] = true;
        ++i;
    }
    if (swallowed.empty())
        return *section.list;
    copy.id = section.list->id;
    copy.size = section.list->size;
    copy.offset = section.list->offset;
    copy.walkEnd = section.list->walkEnd;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (!swallowed[i])
            copy.children.push_back(level[i]);
    }
    return copy;
}

// The file holds one info text, one older identity text and one XML text; the first of each is read
// (the identity only without an info text).
void reportRepeatedTexts(const Level& level, bool identityRead, FileLines& lines)
{
    for (const char* id : {"INFO", "IDNT", "CXML"}) {
        if (!identityRead && riffId(id) == riffId("IDNT"))
            continue;
        const std::size_t read = findFrom(level, riffId(id), 0);
        for (std::size_t i = read == none ? none : findFrom(level, riffId(id), read + 1); i != none;
             i = findFrom(level, riffId(id), i + 1))
            lines.loss(level[i].header(), About::repeatedChunk,
                       repeatedChunk(level[i], level[read], riffChunkName));
    }
}

// Reads the level; the lines about the top level (with those the caller gives) come first, in file
// order, then those of each section.
void loadLevel(StdGeometry& geometry, RiffFile& riff, const Chunk& top, TextureResource* source,
               FileLines& fileLines, LoadLines& load)
{
    const Level& level = top.children;
    geometry.clear();
    Lines lines(load, riffChunkName);
    const std::size_t xml = findFrom(level, riffId("CXML"), 0);
    if (xml != none)
        loadXml(geometry, riff, level[xml], lines);
    const std::size_t info = findFrom(level, riffId("INFO"), 0);
    if (info != none)
        geometry.info = infoText(readPayload(riff, level[info]));
    const std::size_t identity = findFrom(level, riffId("IDNT"), 0);
    const bool identityRead = geometry.info.isEmpty() && identity != none;
    if (identityRead)
        geometry.info = identityText(readPayload(riff, level[identity]));

    reportRepeatedTexts(level, identityRead, fileLines);
    const std::vector<TSection> sections = findSections(riff, level, fileLines);
    if (const String unread = unreadLine(riff, top, riffChunkName); !unread.isEmpty())
        fileLines.loss(top.walkEnd, About::unreadBytes, unread);
    fileLines.appendTo(lines);
    for (const TSection& section : sections) {
        Chunk copy;
        section.kind->load(geometry, riff, withoutSwallowedSections(riff, section, copy, load), load);
    }

    geometry.remap(-2);
    geometry.textureSource = source != nullptr ? source : &geometry.localTextures;
    linkRenderObjects(geometry, load);
    for (Animator& animator : geometry.animator_field)
        animator.link(geometry);
    geometry.rootSystem.loadIdentity();
    for (Object& object : geometry.object_field) {
        object.linkOwners(geometry);
        object.updateWorldSystems(geometry.rootSystem.matrix);
    }
    geometry.extractRadius(geometry.radius);
}

void appendLine(String& report, const String& line)
{
    report += line;
    report += '\n';
}

// The lines of a load that succeeded join the caller's report; a damaged file's can be many.
void appendReport(String* report, LoadLines& load)
{
    if (report == nullptr)
        return;
    String lines = std::move(load).text();
    if (report->isEmpty())
        report->swap(lines);
    else
        *report += lines;
}

} // namespace

// ---- the frame ---------------------------------------------------------------------------------------

bool loadEmbedded(StdGeometry& geometry, RiffFile& riff, TextureResource* source, String* report,
                  ReportLines which)
{
    const Chunk top = listContainer(riff);
    // A level of something else must not cost the caller the geometry it holds.
    if (!isGeometryLevel(top.children)) {
        if (report != nullptr)
            appendLine(*report, "the level holds no geometry");
        return false;
    }
    LoadLines load(which);
    FileLines fileLines;
    loadLevel(geometry, riff, top, source, fileLines, load);
    appendReport(report, load);
    return true;
}

bool loadFromFile(StdGeometry& geometry, const char* path, String* report, ReportLines which)
{
    const auto fail = [&](const String& reason) {
        if (report != nullptr)
            appendLine(*report, reason);
        return false;
    };
    RiffFile riff;
    if (!riff.open(path))
        return fail("cannot open \"" + String(path) + "\"");
    char id[4];
    std::uint32_t size = 0;
    if (!riff.readChunkHeader(0, id, size) || riffId(id) != riffId("RIFF"))
        return fail("\"" + String(path) + "\" is not a RIFF file");
    const std::uint32_t fileSize = riff.RandomAccessFile::size();
    if (!riff.reset())
        return fail("\"" + String(path) + "\" is damaged: " +
                    (std::uint64_t{size} + 8 > fileSize
                         ? "its top chunk runs past the end of the file"
                         : "its first chunk runs past the end of the top chunk"));
    const Chunk top = listContainer(riff);
    const Level& level = top.children;
    if (!isGeometryLevel(level))
        return fail("\"" + String(path) + "\" holds no geometry");
    std::uint32_t version = 0;
    const std::size_t versionChunk = findFrom(level, riffId("VERS"), 0);
    if (versionChunk != none && level[versionChunk].size == 4)
        Decoder(readPayload(riff, level[versionChunk])).u32(version);
    if (version > fileVersion)
        return fail("\"" + String(path) + "\" has version " + String(version) + "; versions up to " +
                    String(fileVersion) + " can be read");
    // Bytes after the top chunk (and its pad byte) are what a wrong size of the top chunk left out.
    FileLines fileLines;
    const std::uint32_t end = top.end() + (top.size & 1u);
    if (end < fileSize)
        fileLines.loss(end, About::unreadBytes,
                       unreadBytes(end, fileSize) + " after the RIFF chunk left unread");
    LoadLines load(which);
    loadLevel(geometry, riff, top, nullptr, fileLines, load);
    appendReport(report, load);
    return true;
}

namespace {

// Whether a reader can read back every object and every wheel animator's traces: objects at most
// maximumObjectDepth deep, and at that depth no traces, whose LIST would lie one level deeper. The walk
// keeps its own stack, as a tree built in memory may nest deeper than the call stack goes.
bool fitsFile(const StdGeometry& geometry)
{
    std::vector<std::pair<const Object*, unsigned>> pending;
    for (const Object& object : geometry.object_field)
        pending.emplace_back(&object, 1);
    while (!pending.empty()) {
        const auto [object, depth] = pending.back();
        pending.pop_back();
        if (depth > maximumObjectDepth)
            return false;
        if (depth == maximumObjectDepth) {
            for (const auto& wheel : object->wheel_field) {
                for (const Animator* animator : {&wheel.suspensionAnimator, &wheel.rotationAnimator}) {
                    if (!animator->objectTraces.isEmpty() || !animator->acceleratorTraces.isEmpty() ||
                        !animator->wheelTraces.isEmpty())
                        return false;
                }
            }
        }
        for (const Object& child : object->child_field)
            pending.emplace_back(&child, depth + 1);
    }
    return true;
}

// The info text, the XML text and the five sections, into a tree in memory or a file as it is written.
// 0 when everything was appended, else the reason the XML text could not be (saveXml), with the
// sections left out.
int saveLevel(const StdGeometry& geometry, IRiffTarget& root)
{
    if (!geometry.info.isEmpty())
        root.append("INFO", geometry.info.c_str(), geometry.info.length());
    if (const int failure = saveXml(geometry, root))
        return failure;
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
    return 0;
}

} // namespace

bool saveEmbedded(const StdGeometry& geometry, RiffChunk& root)
{
    return saveLevel(geometry, root) == 0;
}

bool saveToFile(const StdGeometry& geometry, const char* path, ::System::Links links, int* systemError)
{
    const auto fail = [systemError](int code) {
        if (systemError != nullptr)
            *systemError = code;
        return false;
    };
    if (!fitsFile(geometry))
        return fail(::System::nestedTooDeep);
    // Each chunk goes to the new file as it is produced; the file replaces the old one only when
    // everything was written, and an exception on the way discards it.
    ::System::ReplacementFile file;
    if (path == nullptr || *path == 0 || !file.open(path, links))
        return fail(file.error());
    RiffStream stream(file.handle());
    Encoder version;
    version.u32(fileVersion);
    version.appendTo(stream.top(), "VERS");
    if (const int failure = saveLevel(geometry, stream.top()))
        return fail(failure);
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

// A chunk id is any four bytes: a chunk whose size fits its container is listed whatever its id, so
// that an unknown or damaged id costs that chunk alone and the walk goes on after it.
void listInto(RiffFile& riff, Chunk& container)
{
    container.walkEnd = container.offset;
    if (!riff.first())
        return;
    do {
        Chunk chunk;
        chunk.id = riff.id();
        chunk.size = riff.size();
        chunk.offset = riff.chunk().payloadOffset;
        chunk.walkEnd = chunk.end();
        if (chunk.id == listId) {
            chunk.tooDeep = riff.depth() >= RiffFile::stackSize;
            if (riff.enter()) {
                listInto(riff, chunk);
                riff.dropBack();
            } else {
                chunk.walkEnd = chunk.offset;
            }
        }
        // The last chunk's pad byte may be missing.
        container.walkEnd = std::min(chunk.end() + (chunk.size & 1u), container.end());
        container.children.push_back(std::move(chunk));
    } while (riff.next());
}

} // namespace

Chunk listContainer(RiffFile& riff)
{
    const RiffFile::TChunk parent = riff.container();
    Chunk container;
    container.id = parent.id;
    container.size = parent.size;
    container.offset = parent.payloadOffset;
    listInto(riff, container);
    return container;
}

Followers::Followers(const Level& level) : lists(level.size()), anims(level.size())
{
    std::size_t list = none, anim = none;
    for (std::size_t i = level.size(); i > 0; --i) {
        if (level[i - 1].id == listId)
            list = i - 1;
        else if (level[i - 1].id == riffId("ANIM"))
            anim = i - 1;
        lists[i - 1] = list;
        anims[i - 1] = anim;
    }
}

std::vector<unsigned char> readPayload(RiffFile& riff, const Chunk& chunk)
{
    std::vector<unsigned char> payload(chunk.size);
    if (chunk.size != 0 && !riff.readAt(chunk.offset, chunk.size, payload.data()))
        payload.clear();
    return payload;
}

String byteCount(std::uint64_t count)
{
    return String(static_cast<long long>(count)) + (count == 1 ? " byte" : " bytes");
}

String sizeFault(const char* id, std::uint32_t size, const String& needed)
{
    return "its " + String(id) + " chunk holds " + byteCount(size) + ", " + needed;
}

namespace {

// How the line that counts the lines past those shown names each kind, for one line and for several.
struct TAboutText
{
    const char* one;
    const char* many;
};

constexpr TAboutText aboutTexts[] = {
    {"a chunk of an id that does not belong", "chunks of ids that do not belong"},
    {"bytes left unread", "bytes left unread"},
    {"a repeated chunk", "repeated chunks"},
    {"a chunk of a newer form than the one read", "chunks of a newer form than the one read"},
    {"a chunk no part takes", "chunks no part takes"},
    {"bytes too few for a record", "bytes too few for a record"},
    {"the XML text", "the XML text"},
    {"a section", "sections"},
    {"a texture", "textures"},
    {"a material", "materials"},
    {"a layer", "layers"},
    {"a render object", "render objects"},
    {"an object", "objects"},
    {"a hull", "hulls"},
    {"an accelerator", "accelerators"},
    {"a mounting", "mountings"},
    {"a wheel", "wheels"},
    {"a construct", "constructs"},
    {"an animator", "animators"},
    {"a trace", "traces"},
};
static_assert(std::size(aboutTexts) == static_cast<std::size_t>(About::trace) + 1);

} // namespace

void LoadLines::add(About about, const String& container, std::uint32_t& index, LineText line)
{
    ++count;
    const bool every = which == ReportLines::every;
    if (every || count <= shownReportLines + 1) {
        lines += line();
        lines += '\n';
        if (count == shownReportLines)
            shownEnd = lines.length();
        if (every || count <= shownReportLines)
            return;
    }
    if (index == unset)
        index = containerIndex(container);
    const std::uint64_t key = std::uint64_t{index} << 8 | static_cast<std::uint8_t>(about);
    const auto [found, added] = groupOf.try_emplace(key, groups.size());
    if (added)
        groups.push_back({index, about, 0});
    ++groups[found->second].lines;
}

std::uint32_t LoadLines::containerIndex(const String& container)
{
    if (const auto found = containers.find(std::string_view(container)); found != containers.end())
        return found->second;
    const auto index = static_cast<std::uint32_t>(names.size());
    containers.emplace(std::string_view(names.emplace_back(container)), index);
    return index;
}

String LoadLines::restLine() const
{
    constexpr std::size_t namedKinds = 5;
    const std::size_t rest = count - shownReportLines;
    // The most frequent first, and of those the one met first.
    std::vector<const TGroup*> order;
    order.reserve(groups.size());
    for (const TGroup& group : groups)
        order.push_back(&group);
    std::stable_sort(order.begin(), order.end(),
                     [](const TGroup* a, const TGroup* b) { return a->lines > b->lines; });
    String line =
        "and " + String(static_cast<long long>(rest)) + (rest == 1 ? " more line: " : " more lines: ");
    std::size_t named = 0;
    for (std::size_t k = 0; k < order.size() && k < namedKinds; ++k) {
        const TGroup& group = *order[k];
        const TAboutText& about = aboutTexts[static_cast<std::size_t>(group.about)];
        named += group.lines;
        line += (k == 0 ? "" : ", ") + String(static_cast<long long>(group.lines)) + " about " +
                (group.lines == 1 ? about.one : about.many) + " in " + names[group.container];
    }
    if (named < rest)
        line += ", " + String(static_cast<long long>(rest - named)) +
                (rest - named == 1 ? " of another kind" : " of other kinds");
    return line;
}

String LoadLines::text() &&
{
    if (which == ReportLines::every || count <= shownReportLines + 1)
        return std::move(lines);
    String shown(static_cast<unsigned>(shownEnd), lines.c_str());
    shown += String(loadPlace) + ": " + restLine();
    shown += '\n';
    return shown;
}

void Lines::loss(About about, LineText text)
{
    line(about, [&] { return String(loadPlace) + ": " + text(); });
}

void Lines::dropped(About about, LineText what, std::uint32_t offset, LineText why)
{
    loss(about, [&] { return droppedLine(what(), offset, why()); });
}

String quotedId(std::uint32_t id)
{
    const char bytes[4] = {static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                           static_cast<char>(id >> 24)};
    return quotedBytes({bytes, 4});
}

String leftOver(std::uint64_t count, const String& what, const char* record)
{
    return "the " + byteCount(count) + " at the end of " + what + (count == 1 ? " is" : " are") +
           " too few for " + record;
}

String unreadBytes(std::uint32_t from, std::uint32_t to)
{
    return "the " + byteCount(to - from) + " from offset " + String(from) + " to " + String(to);
}

String unreadLine(RiffFile& riff, const Chunk& container, const String& name)
{
    const std::uint32_t from = container.walkEnd, to = container.end();
    if (from >= to)
        return String();
    const std::uint32_t left = to - from;
    char id[4];
    std::uint32_t size = 0;
    String why;
    if (left < 8)
        why = "they are too few for a chunk header";
    else if (!riff.readChunkHeader(from, id, size))
        why = "they cannot be read";
    else if (size > left - 8)
        why = "the chunk " + quotedId(riffId(id)) + " there claims " + byteCount(size) + ", " +
              String(left - 8) + (left - 8 == 1 ? " remains" : " remain");
    else
        why = "the chunk " + quotedId(riffId(id)) + " there lies too deep";
    // A size too long or too short in the chunk before them shows first here.
    if (!container.children.empty()) {
        const Chunk& before = container.children.back();
        why += " (the chunk before them is " + quotedId(before.id) + " at offset " + String(before.header()) +
               ")";
    }
    return unreadBytes(from, to) + " of " + name + " left unread: " + why;
}

void reportUnread(RiffFile& riff, const Chunk& container, Lines& lines)
{
    if (container.walkEnd < container.end())
        lines.loss(About::unreadBytes, [&] { return unreadLine(riff, container, lines.name()); });
}

void reportStructure(RiffFile& riff, const Chunk& container, std::initializer_list<const char*> known,
                     Lines& lines)
{
    reportStructure(riff, container, std::span<const char* const>(known.begin(), known.size()), lines);
}

void reportStructure(RiffFile& riff, const Chunk& container, std::span<const char* const> known, Lines& lines)
{
    const Level& level = container.children;
    const auto belongs = [&](const Chunk& chunk) {
        return std::any_of(known.begin(), known.end(),
                           [&](const char* id) { return riffId(id) == chunk.id; });
    };
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (belongs(level[i]))
            continue;
        lines.loss(About::unknownChunk, [&] {
            // A size too long or too short in the chunk before shows first here, as a run of chunks whose
            // ids are the bytes the walk fell on.
            const String before = i > 0 && belongs(level[i - 1])
                                      ? " (the chunk before it is " + quotedId(level[i - 1].id) +
                                            " at offset " + String(level[i - 1].header()) + ")"
                                      : String();
            return "chunk " + quotedId(level[i].id) + " at offset " + String(level[i].header()) + " in " +
                   lines.name() + " left out: no chunk of that id belongs there" + before;
        });
    }
    reportUnread(riff, container, lines);
}

String repeatedChunk(const Chunk& chunk, const Chunk& read, const String& container)
{
    return "chunk " + quotedId(chunk.id) + " at offset " + String(chunk.header()) + " in " + container +
           " left out: the one at offset " + String(read.header()) + " before it is read";
}

void reportRepeated(const Chunk& chunk, const Chunk& read, Lines& lines)
{
    lines.loss(About::repeatedChunk, [&] { return repeatedChunk(chunk, read, lines.name()); });
}

void reportRepeated(const Level& level, std::size_t read, Lines& lines)
{
    for (std::size_t i = read + 1; i < level.size(); ++i) {
        if (level[i].id == level[read].id)
            reportRepeated(level[i], level[read], lines);
    }
}

void reportSupplanted(const Level& level, const char* id, const char* olderId, Lines& lines)
{
    for (const Chunk& chunk : level) {
        if (chunk.id == riffId(id))
            lines.loss(About::newerForm, [&] {
                return "chunk " + quotedId(chunk.id) + " at offset " + String(chunk.header()) + " in " +
                       lines.name() + " left out: the older " + quotedId(riffId(olderId)) +
                       " chunks there are read instead";
            });
    }
}

// ---- textures ----------------------------------------------------------------------------------------

void loadTextures(StdGeometry& geometry, RiffFile& riff, const Chunk& list, LoadLines& load)
{
    constexpr std::uint32_t idId = riffId("ID  ");
    constexpr std::uint32_t faceId = riffId("FACE");
    const Level& section = list.children;
    const String name = "the TEXTURES section";
    Lines lines(load, name);
    reportStructure(riff, list, {"ID  ", "FACE"}, lines);
    // An ID of another size names no texture: the faces after it join the texture before it. Faces are
    // counted per texture next, so each face array is allocated once.
    std::size_t textureCount = 0;
    unsigned identities = 0, faces = 0;
    // Whether a chunk that names no texture came after the current texture's faces began.
    bool interrupted = false;
    for (const Chunk& chunk : section) {
        if (chunk.id == idId) {
            if (chunk.size == 8) {
                ++textureCount;
                interrupted = false;
            } else {
                lines.dropped(
                    About::texture, [&] { return "texture ID " + String(identities); }, chunk.header(),
                    [&] { return sizeFault("ID", chunk.size, "8 are needed"); });
                interrupted = true;
            }
            ++identities;
        } else if (chunk.id == faceId) {
            if (textureCount == 0)
                lines.dropped(
                    About::texture, [&] { return "texture face " + String(faces); }, chunk.header(),
                    "no texture ID comes before it");
            else if (interrupted)
                lines.loss(About::texture, [&] {
                    return "texture face " + String(faces) + " at offset " + String(chunk.header()) +
                           " read as a face of texture " + String(static_cast<unsigned>(textureCount - 1)) +
                           ": a chunk between them names no texture";
                });
            ++faces;
        } else {
            interrupted = true;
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

// The chunk the header is read from: the first ROBJ, else the first ROB2, else the first ROB3; none
// without any.
std::size_t renderHeaderChunk(const Level& level)
{
    for (const char* id : {"ROBJ", "ROB2", "ROB3"}) {
        if (const std::size_t at = findFrom(level, riffId(id), 0); at != none)
            return at;
    }
    return none;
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
// triangles. Why counts the render object holds were not used, or an empty text.
String readFaceCounts(RiffFile& riff, const Level& level, std::size_t indexChunk, RenderObject& renderObject)
{
    renderObject.triangles = renderObject.indices.count() / 3;
    renderObject.quads = 0;
    const std::size_t after = indexChunk + 1;
    const Chunk* chunk = after < level.size() ? &level[after] : nullptr;
    if (chunk != nullptr && chunk->id == riffId("ICMP") && chunk->size == 8) {
        Decoder decoder(readPayload(riff, *chunk));
        decoder.u32(renderObject.triangles);
        decoder.u32(renderObject.quads);
        return String();
    }
    if (chunk != nullptr && chunk->id == riffId("SOBJ") && chunk->size != 0 && chunk->size % 4 == 0) {
        std::uint32_t triangleIndices = 0;
        Decoder(readPayload(riff, *chunk)).u32(triangleIndices);
        renderObject.triangles = triangleIndices / 3;
        if (after + 1 < level.size() && level[after + 1].id == riffId("QOBJ")) {
            std::uint32_t quadIndices = 0;
            Decoder(readPayload(riff, level[after + 1])).u32(quadIndices);
            renderObject.quads = quadIndices / 4;
        }
        return String();
    }
    if (chunk != nullptr && chunk->id == riffId("ICMP"))
        return sizeFault("ICMP", chunk->size, "8 are needed");
    if (chunk != nullptr && chunk->id == riffId("SOBJ"))
        return sizeFault("SOBJ", chunk->size, "a multiple of 4 is needed");
    for (const char* id : {"ICMP", "SOBJ"}) {
        if (contains(level, riffId(id)))
            return "its " + String(id) + " chunk does not follow the IOBJ chunk directly";
    }
    return String();
}

// The counts chunks after those readFaceCounts read from: ICMP, or SOBJ and QOBJ.
void reportRepeatedCounts(const Level& level, std::size_t indexChunk, Lines& lines)
{
    for (std::size_t k = indexChunk + 1; k < level.size() && k < indexChunk + 3; ++k) {
        const std::uint32_t id = level[k].id;
        const bool read = k == indexChunk + 1 ? id == riffId("ICMP") || id == riffId("SOBJ")
                                              : id == riffId("QOBJ") && level[k - 1].id == riffId("SOBJ");
        if (!read)
            return;
        reportRepeated(level, k, lines);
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

// Reads the render object (called where in the lines) of the material whose lines are given: its vertex
// pool and faces from its LIST; why it is left out, or an empty text. Once its header and vertices are
// read, the lines about its LIST's structure come first; faces the file holds in a form that cannot be
// read are reported and left out, the render object kept.
String readRenderObject(RiffFile& riff, const Chunk& list, unsigned short layers, RenderObject& renderObject,
                        const String& where, Lines& material)
{
    const Level& level = list.children;
    const auto at = [&] { return where + " at offset " + String(list.header()); };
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
    Lines lines = material.of(where);
    reportStructure(riff, list, {"ROB3", "ROB2", "ROBJ", "RVTX", "IOBJ", "ICMP", "SOBJ", "QOBJ"}, lines);
    const std::size_t headerChunk = renderHeaderChunk(level);
    reportRepeated(level, headerChunk, lines);
    if (level[headerChunk].id != riffId("ROB3"))
        reportSupplanted(level, "ROB3", level[headerChunk].id == riffId("ROBJ") ? "ROBJ" : "ROB2", lines);
    if (level[headerChunk].id == riffId("ROBJ"))
        reportSupplanted(level, "ROB2", "ROBJ", lines);
    reportRepeated(level, vertexChunk, lines);
    const std::size_t indexChunk = findFrom(level, riffId("IOBJ"), 0);
    // The writer writes an empty IOBJ, and counts of 0, for a render object without faces.
    if (indexChunk == none) {
        material.loss(About::renderObject,
                      [&] { return at() + " kept without faces: it has no IOBJ chunk"; });
    } else if (level[indexChunk].size % 4 != 0) {
        reportRepeated(level, indexChunk, lines);
        material.loss(About::renderObject, [&] {
            return at() + " kept without faces: " +
                   sizeFault("IOBJ", level[indexChunk].size, "a multiple of 4 is needed");
        });
    } else {
        reportRepeated(level, indexChunk, lines);
        const unsigned count = level[indexChunk].size / 4;
        renderObject.indices.setSize(count);
        if (!readWords(riff, level[indexChunk], renderObject.indices.data(), count))
            return unreadable("IOBJ");
        const String counts = readFaceCounts(riff, level, indexChunk, renderObject);
        if (!counts.isEmpty())
            material.loss(About::renderObject,
                          [&] { return "faces of " + at() + " read as triangles: " + counts; });
        else
            reportRepeatedCounts(level, indexChunk, lines);
        // An empty IOBJ holds no faces whatever the counts say: the vertices are kept, as without an IOBJ.
        if (count == 0 && (renderObject.triangles != 0 || renderObject.quads != 0)) {
            material.loss(About::renderObject,
                          [&] { return at() + " kept without faces: " + checkIndices(renderObject); });
            renderObject.triangles = renderObject.quads = 0;
        }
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

// Reads one material LIST of the section whose lines are given; false when it is left out. Every part
// left out gets a line: a material that is kept has the lines about its LIST's structure first.
bool loadMaterial(RiffFile& riff, const Chunk& list, Material& material, unsigned index, Lines& section)
{
    const Level& level = list.children;
    const String where = "material " + String(index);
    const std::size_t record = findFrom(level, riffId("MATR"), 0);
    if (record == none || !readMaterialRecord(readPayload(riff, level[record]), material.info)) {
        section.dropped(About::material, where, list.header(), [&] {
            return record == none ? String("it has no MATR chunk")
                                  : sizeFault("MATR", level[record].size, "76 are needed");
        });
        return false;
    }
    Lines lines = section.of(where);
    reportStructure(riff, list, {"MATR", "NAME", "TLYR", "VCRD", "VINF", "LIST"}, lines);
    reportRepeated(level, record, lines);
    const std::size_t nameChunk = findFrom(level, riffId("NAME"), 0);
    if (nameChunk != none) {
        reportRepeated(level, nameChunk, lines);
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
            lines.dropped(
                About::layer, [&] { return "layer " + String(at) + " of " + where; }, chunk.header(),
                [&] { return sizeFault("TLYR", chunk.size, "16 are needed"); });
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
    for (const char* id : {"VINF", "VCRD"}) {
        if (const std::size_t first = findFrom(level, riffId(id), 0); first != none)
            reportRepeated(level, first, lines);
    }
    if (const std::size_t info = findFrom(level, riffId("VINF"), 0); info != none && level[info].size == 8)
        reportSupplanted(level, "VCRD", "VINF", lines);
    material.object_field.setSize(layersFault.isEmpty() ? static_cast<unsigned>(lists) : 0);
    unsigned kept = 0, position = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != listId)
            continue;
        const String renderWhere = "render object " + String(position++) + " of " + where;
        if (!layersFault.isEmpty()) {
            lines.dropped(About::renderObject, renderWhere, chunk.header(), layersFault);
            continue;
        }
        RenderObject& renderObject = material.object_field[kept];
        const String fault =
            readRenderObject(riff, chunk, material.coord_layers, renderObject, renderWhere, lines);
        if (fault.isEmpty()) {
            ++kept;
        } else {
            lines.dropped(About::renderObject, renderWhere, chunk.header(), fault);
            // The slot goes to the next render object, emptied of what was read.
            RenderObject empty;
            renderObject.adopt(empty);
        }
    }
    material.object_field.resizePreserveContent(kept);
    return true;
}

} // namespace

// Every chunk of the section is a material, numbered by its place.
void loadMaterials(StdGeometry& geometry, RiffFile& riff, const Chunk& list, LoadLines& load)
{
    const Level& section = list.children;
    const String name = "the MATERIAL section";
    Lines lines(load, name);
    reportUnread(riff, list, lines);
    Array<Material, Strategy::Adopt> materials(static_cast<unsigned>(countOf(section, listId)));
    unsigned kept = 0, position = 0;
    for (const Chunk& chunk : section) {
        const unsigned at = position++;
        if (chunk.id != listId) {
            lines.dropped(
                About::material, [&] { return "material " + String(at); }, chunk.header(),
                [&] { return "its chunk " + quotedId(chunk.id) + " is no LIST"; });
            continue;
        }
        Material read;
        if (loadMaterial(riff, chunk, read, at, lines))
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
            // A layer whose texture a load could not find keeps the name it was loaded with.
            encoder.name64(layer.texture != nullptr ? layer.texture->name : layer.textureName);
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

// The steps of a trace from the rest of its chunk; the bytes left over, too few for a step.
template <unsigned N> std::size_t readSteps(Decoder& decoder, Array<TStep<N>, Strategy::Copy>& steps)
{
    constexpr std::size_t stepSize = 8 + 24 * N;
    const std::size_t count = decoder.remaining() / stepSize;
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
    return decoder.remaining();
}

// One kind of trace of an animator, whose traces LIST the lines are about; a trace whose name cannot be
// read stays empty and is dropped when the geometry is linked.
template <typename Trace, typename S>
void loadTraces(RiffFile& riff, const Level& level, const char* oldId, const char* newId,
                Array<Trace, S>& traces, const String& kind, Lines& lines)
{
    const bool oldForm = contains(level, riffId(oldId));
    if (oldForm)
        reportSupplanted(level, newId, oldId, lines);
    const char* const formId = oldForm ? oldId : newId;
    const std::uint32_t id = riffId(formId);
    traces.setSize(0);
    traces.setSize(static_cast<unsigned>(countOf(level, id)));
    unsigned next = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != id)
            continue;
        const auto traceWhere = [&, number = next] {
            return kind + " " + String(number) + " of " + lines.name();
        };
        Trace& trace = traces[next++];
        const std::vector<unsigned char> payload = readPayload(riff, chunk);
        Decoder decoder(payload);
        if (oldForm) {
            Name64 name = 0;
            if (!decoder.name64(name)) {
                lines.dropped(About::trace, traceWhere, chunk.header(),
                              [&] { return sizeFault(formId, chunk.size, "at least 8 are needed"); });
                continue;
            }
            trace.name = name64ToString(name).trimmed();
        } else {
            std::uint32_t length = 0;
            if (!decoder.u32(length)) {
                lines.dropped(About::trace, traceWhere, chunk.header(),
                              [&] { return sizeFault(formId, chunk.size, "at least 4 are needed"); });
                continue;
            }
            if (!decoder.chars(length, trace.name)) {
                lines.dropped(About::trace, traceWhere, chunk.header(), [&] {
                    return sizeFault(formId, chunk.size,
                                     "at least " + String(static_cast<long long>(4 + std::uint64_t{length})) +
                                         " are needed for its name");
                });
                continue;
            }
        }
        // Whether the bytes were meant as a step the reader cannot know: it names them.
        if (const std::size_t left = readSteps(decoder, trace.steps); left != 0)
            lines.loss(About::leftOverBytes, [&] {
                return leftOver(left, traceWhere() + " at offset " + String(chunk.header()), "a step");
            });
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

String animatorName(RiffFile& riff, const Chunk& anim)
{
    return Decoder(readPayload(riff, anim)).rest().trimmed();
}

void loadAnimator(Animator& animator, RiffFile& riff, const Level& level, std::size_t anim, std::size_t list,
                  const String& what, Lines& lines, LineText withoutTraces)
{
    animator.name = animatorName(riff, level[anim]);
    if (list == none) {
        lines.loss(About::animator, [&] {
            return what + " at offset " + String(level[anim].header()) +
                   " kept without traces: " + withoutTraces();
        });
        return;
    }
    const Chunk& traces = level[list];
    Lines traceLines = lines.of(what);
    reportStructure(riff, traces, traceChunkIds, traceLines);
    loadTraces(riff, traces.children, "OTRC", "OTR2", animator.objectTraces, "object trace", traceLines);
    loadTraces(riff, traces.children, "ATRC", "ATR2", animator.acceleratorTraces, "accelerator trace",
               traceLines);
    loadTraces(riff, traces.children, "WTRC", "WTR2", animator.wheelTraces, "wheel trace", traceLines);
}

// Each animator is read from the first ANIM after the trace list of the one before it; an ANIM that
// lies before that list, and a LIST that no ANIM leads to, are reported and left out.
void loadAnimators(StdGeometry& geometry, RiffFile& riff, const Chunk& list, LoadLines& load)
{
    constexpr std::uint32_t animId = riffId("ANIM");
    const Level& section = list.children;
    const String name = "the ANIMATOR section";
    Lines lines(load, name);
    reportStructure(riff, list, {"ANIM", "LIST"}, lines);
    const Followers followers(section);
    // The ANIM and LIST of each animator.
    std::vector<std::pair<std::size_t, std::size_t>> anims;
    std::vector<bool> used(section.size(), false);
    for (std::size_t position = 0;;) {
        const std::size_t anim = followers.animFrom(position);
        if (anim == none)
            break;
        const std::size_t traces = followers.listFrom(anim + 1);
        for (std::size_t i = anim + 1; traces != none && i < traces; ++i) {
            if (section[i].id == animId)
                lines.dropped(
                    About::animator,
                    [&] { return "animator " + quotedBytes(animatorName(riff, section[i])); },
                    section[i].header(),
                    [&] {
                        return "animator " + String(static_cast<unsigned>(anims.size())) +
                               " reads its traces from the LIST at offset " +
                               String(section[traces].header()) + " after it";
                    });
        }
        if (traces != none)
            used[traces] = true;
        anims.emplace_back(anim, traces);
        position = (traces != none ? traces : anim) + 1;
    }
    for (std::size_t i = 0; i < section.size(); ++i) {
        if (section[i].id == listId && !used[i])
            lines.loss(About::strayChunk, [&] {
                return "LIST at offset " + String(section[i].header()) + " in " + name +
                       " left out: no ANIM chunk before it leads to it";
            });
    }
    // An animator whose ANIM was used up above stays empty.
    geometry.animator_field.setSize(0);
    geometry.animator_field.setSize(static_cast<unsigned>(countOf(section, animId)));
    for (unsigned j = 0; j < anims.size(); ++j) {
        const auto [anim, traces] = anims[j];
        const String what =
            "animator " + quotedBytes(animatorName(riff, section[anim])) + " (" + String(j) + ")";
        loadAnimator(geometry.animator_field[j], riff, section, anim, traces, what, lines);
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

void loadConnectors(StdGeometry& geometry, RiffFile& riff, const Chunk& list, LoadLines& load)
{
    const Level& section = list.children;
    const String name = "the CONNECTR section";
    Lines lines(load, name);
    reportStructure(riff, list, {"CNCT"}, lines);
    const std::size_t at = findFrom(section, riffId("CNCT"), 0);
    if (at == none)
        return;
    reportRepeated(section, at, lines);
    const std::vector<unsigned char> payload = readPayload(riff, section[at]);
    Decoder decoder(payload);
    const unsigned count = static_cast<unsigned>(payload.size() / 72);
    // Whether the bytes were meant as a connector the reader cannot know: it names them.
    if (const std::uint32_t left = section[at].size % 72; left != 0)
        lines.loss(About::leftOverBytes,
                   leftOver(left, "the CNCT chunk at offset " + String(section[at].header()), "a connector"));
    geometry.connector_field.setSize(count);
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
