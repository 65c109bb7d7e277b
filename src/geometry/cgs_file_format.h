// The byte-level tools the CGS file sections share: a chunk tree read once from a RiffFile, a bounded
// little-endian decoder over one payload, and the little-endian encoder that assembles payloads. Every
// field goes through them one value at a time, so the file layout never depends on the layout of a
// record in memory.
#pragma once

#include "geometry/cgs.h"
#include "io/byte_stream.h"
#include "io/riff_handler.h"
#include "string/quoted_bytes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CGS::FileFormat {

using String = StringTemplate<char>;
using StdGeometry = CGS::Geometry<StdDef>;
using Object = SubGeometryA<StdDef>;
using Material = MaterialA<StdDef>;
using RenderObject = RenderObjectA<StdDef>;
using Animator = AnimatorA<StdDef>;
using Hull = StdDef::Hull;

// One chunk of the file with the chunks of a "LIST" below it. Sizes and offsets were checked against
// the parent (and the top chunk against the file) by RiffFile before a chunk was listed.
struct Chunk
{
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0; // of the payload
    std::vector<Chunk> children;
    // For a container, where the walk through its children stopped: the end of its payload when every
    // byte belongs to a child, else the first byte that none could be read from (a header that runs past
    // the container, or too few bytes for one).
    std::uint32_t walkEnd = 0;
    // A container the walk could not enter because it lies deeper than a reader's levels go.
    bool tooDeep = false;

    // Where the chunk begins, as offsets are shown to users.
    std::uint32_t header() const { return offset - 8; }
    std::uint32_t end() const { return offset + size; }
};
using Level = std::vector<Chunk>;
// A file of many chunks lists every one of them.
static_assert(sizeof(void*) != 8 || sizeof(Chunk) <= 48);

inline constexpr std::size_t none = static_cast<std::size_t>(-1);

// The reader's current level as its container: the container's payload, its chunks with every "LIST"
// below listed recursively, and where each walk stopped. The reader is left on its current level.
Chunk listContainer(RiffFile& riff);

// The index of the first chunk of the id at or after the position, or none.
inline std::size_t findFrom(const Level& level, std::uint32_t id, std::size_t from)
{
    for (std::size_t i = from; i < level.size(); ++i) {
        if (level[i].id == id)
            return i;
    }
    return none;
}
inline bool contains(const Level& level, std::uint32_t id)
{
    return findFrom(level, id, 0) != none;
}
inline std::size_t countOf(const Level& level, std::uint32_t id)
{
    std::size_t count = 0;
    for (const Chunk& chunk : level)
        count += chunk.id == id ? 1 : 0;
    return count;
}

// Where the next "LIST" and the next "ANIM" stand from each chunk of a level, found in one backward
// pass: an object or animator takes "the next LIST after" a chunk, and a search for each would cost
// the square of the level's size.
class Followers
{
public:
    explicit Followers(const Level& level);
    // The index of the first LIST (ANIM) at or after the position, or none.
    std::size_t listFrom(std::size_t position) const { return at(lists, position); }
    std::size_t animFrom(std::size_t position) const { return at(anims, position); }

private:
    static std::size_t at(const std::vector<std::size_t>& table, std::size_t position)
    {
        return position < table.size() ? table[position] : none;
    }

    std::vector<std::size_t> lists, anims;
};

// The whole payload of a chunk; empty when it cannot be read.
std::vector<unsigned char> readPayload(RiffFile& riff, const Chunk& chunk);
// count 32-bit values (floats or unsigned words) from the payload's byte offset into the destination,
// converted from little-endian; false when the read falls short.
template <typename T>
requires(sizeof(T) == 4) bool readWords(RiffFile& riff, const Chunk& chunk, T* destination, std::size_t count)
{
    const std::uint64_t bytes = std::uint64_t{count} * 4;
    if (bytes > chunk.size)
        return false;
    if (bytes == 0)
        return true;
    if (!riff.readAt(chunk.offset, static_cast<std::uint32_t>(bytes), destination))
        return false;
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, destination + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(destination + i, &word, 4);
        }
    }
    return true;
}

// Sequential little-endian reading of a payload; a read past the end fails, reads nothing and leaves
// the position.
class Decoder
{
public:
    Decoder(const unsigned char* bytes, std::size_t size) : bytes(bytes), size(size) {}
    explicit Decoder(const std::vector<unsigned char>& payload) : Decoder(payload.data(), payload.size()) {}
    // Keeps a payload handed over as a temporary.
    explicit Decoder(std::vector<unsigned char>&& payload)
        : owned(std::move(payload)), bytes(owned.data()), size(owned.size())
    {
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::size_t remaining() const { return size - position; }
    std::size_t offset() const { return position; }
    bool skip(std::size_t count)
    {
        if (count > remaining())
            return false;
        position += count;
        return true;
    }
    bool u32(std::uint32_t& value)
    {
        if (remaining() < 4)
            return false;
        value = word32(bytes + position);
        position += 4;
        return true;
    }
    bool i32(std::int32_t& value)
    {
        std::uint32_t word;
        if (!u32(word))
            return false;
        value = static_cast<std::int32_t>(word);
        return true;
    }
    bool u16(unsigned short& value)
    {
        if (remaining() < 2)
            return false;
        value = static_cast<unsigned short>(bytes[position] | bytes[position + 1] << 8);
        position += 2;
        return true;
    }
    bool f32(float& value)
    {
        std::uint32_t word;
        if (!u32(word))
            return false;
        value = std::bit_cast<float>(word);
        return true;
    }
    bool f64(double& value)
    {
        std::uint64_t word;
        if (!u64(word))
            return false;
        value = std::bit_cast<double>(word);
        return true;
    }
    bool u64(std::uint64_t& value)
    {
        if (remaining() < 8)
            return false;
        value = word32(bytes + position) | std::uint64_t{word32(bytes + position + 4)} << 32;
        position += 8;
        return true;
    }
    // A 64-bit name: its eight bytes in file order are its characters.
    bool name64(Name64& name)
    {
        std::uint64_t word;
        if (!u64(word))
            return false;
        name = static_cast<Name64>(word);
        return true;
    }
    template <std::size_t N> bool f64s(double (&values)[N])
    {
        if (remaining() < 8 * N)
            return false;
        for (double& value : values)
            f64(value);
        return true;
    }
    template <std::size_t N> bool f32s(float (&values)[N])
    {
        if (remaining() < 4 * N)
            return false;
        for (float& value : values)
            f32(value);
        return true;
    }
    // count characters; false when fewer remain.
    bool chars(std::size_t count, String& text)
    {
        if (count > remaining())
            return false;
        text = String(static_cast<unsigned>(count), reinterpret_cast<const char*>(bytes + position));
        position += count;
        return true;
    }
    String rest()
    {
        String text;
        chars(remaining(), text);
        return text;
    }

private:
    static std::uint32_t word32(const unsigned char* p)
    {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    }

    std::vector<unsigned char> owned;
    const unsigned char* bytes;
    std::size_t size;
    std::size_t position = 0;
};

// Assembles a payload in little-endian order.
class Encoder
{
public:
    explicit Encoder(std::size_t capacity = 256) : stream(capacity) {}

    void u32(std::uint32_t value)
    {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        stream.push(bytes, 4);
    }
    void u16(unsigned short value)
    {
        const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                        static_cast<unsigned char>(value >> 8)};
        stream.push(bytes, 2);
    }
    void u64(std::uint64_t value)
    {
        u32(static_cast<std::uint32_t>(value));
        u32(static_cast<std::uint32_t>(value >> 32));
    }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void name64(Name64 name) { u64(static_cast<std::uint64_t>(name)); }
    template <std::size_t N> void f64s(const double (&values)[N])
    {
        for (double value : values)
            f64(value);
    }
    template <std::size_t N> void f32s(const float (&values)[N])
    {
        for (float value : values)
            f32(value);
    }
    void chars(const String& text) { stream.push(text.c_str(), text.length()); }

    // Appends the assembled payload as a new chunk of the parent.
    IRiffTarget* appendTo(IRiffTarget& parent, const char* id) const
    {
        return parent.append(id, stream.data(), stream.length());
    }

private:
    ByteStream stream;
};

// Appends count 32-bit values as a chunk, little-endian. On a little-endian machine the values are
// already in file order and are handed over as they stand.
template <typename T>
requires(sizeof(T) == 4) IRiffTarget* appendWords(IRiffTarget& parent, const char* id, const T* values,
                                                  std::size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        return parent.append(id, values, count * 4);
    } else {
        Encoder encoder(count * 4);
        for (std::size_t i = 0; i < count; ++i)
            encoder.u32(std::bit_cast<std::uint32_t>(values[i]));
        return encoder.appendTo(parent, id);
    }
}

// What a line of a load is about, by which the line that counts the lines past those shown groups
// them: a kind of part, or a kind of chunk or bytes that no part is read from.
enum class About : std::uint8_t
{
    unknownChunk,  // a chunk of an id that does not belong in its container
    unreadBytes,   // the bytes of a container that no chunk could be read from
    repeatedChunk, // a chunk of which its container reads one, after the one read
    newerForm,     // a chunk left out because the older form of its records is read instead
    strayChunk,    // a chunk that no part takes
    leftOverBytes, // the bytes at the end of a chunk, too few for one more record
    xmlText,
    section,
    texture,
    material,
    layer,
    renderObject,
    object,
    hull,
    accelerator,
    mounting,
    wheel,
    construct,
    animator,
    trace,
};

// The text of a line, made only when the line is kept: a text, or a function that makes it. A damaged
// file's load may make a line per chunk, and for a person only the first ones are kept, so readers give
// a line that may repeat as a function. It refers to what it is given, for the call it is passed to.
class LineText
{
public:
    LineText(const char* text) : literal(text) {}
    LineText(const String& text) : text(&text) {}
    template <typename Make>
    requires std::is_invocable_r_v<String, const Make&> LineText(const Make& make)
        : context(&make), call([](const void* function) { return (*static_cast<const Make*>(function))(); })
    {
    }

    String operator()() const { return text != nullptr ? *text : call != nullptr ? call(context) : literal; }

private:
    const char* literal = nullptr;
    const String* text = nullptr;
    const void* context = nullptr;
    String (*call)(const void*) = nullptr;
};

// The lines of one load in the order they are made, each with what it is about and the name of the
// container it lies in. For a person (ReportLines::shown) the first shownReportLines lines are kept as
// they stand and the rest are counted by container and kind without their text, so a load holds and
// shows no more than those lines and one that counts the rest, however many it makes; a load of one
// line more than that keeps it as it stands.
class LoadLines
{
public:
    explicit LoadLines(ReportLines which) : which(which) {}
    LoadLines(const LoadLines&) = delete;
    LoadLines& operator=(const LoadLines&) = delete;

    // A line, without its line break; index is the container's among those counted here, kept by the
    // caller for its next lines (unset before the first line that is counted).
    void add(About about, const String& container, std::uint32_t& index, LineText line);
    // The text of the lines, for a person the line that counts the rest in place of them.
    String text() &&;

    static constexpr std::uint32_t unset = 0xFFFFFFFFu;

private:
    std::uint32_t containerIndex(const String& container);
    String restLine() const;

    // The lines past those shown of one kind in one container, in the order the first of each was made.
    struct TGroup
    {
        std::uint32_t container;
        About about;
        std::size_t lines;
    };

    ReportLines which;
    String lines;
    std::size_t count = 0;
    // Where the text of the lines shown ends.
    std::size_t shownEnd = 0;
    // The containers of the lines counted, by their index, and their indices by their names.
    std::deque<String> names;
    std::unordered_map<std::string_view, std::uint32_t> containers;
    std::vector<TGroup> groups;
    std::unordered_map<std::uint64_t, std::size_t> groupOf;
};

// Where a container's reader puts its lines: the load's lines, and the name the lines give the container
// ("object \"body\" (0)"), by which those past the ones shown are counted. The name must outlive the
// lines.
class Lines
{
public:
    Lines(LoadLines& load, const String& container) : load(load), container(container) {}
    Lines(LoadLines& load, String&& container) = delete;

    const String& name() const { return container; }
    // The lines of another container, called as given.
    Lines of(const String& other) const { return Lines(load, other); }
    Lines of(String&& other) const = delete;

    // "<load place>: <line>"
    void loss(About about, LineText line);
    // "<load place>: <what> at offset <offset> dropped: <why>"; the offset is where the part's chunk
    // begins.
    void dropped(About about, LineText what, std::uint32_t offset, LineText why);
    // The line as it stands, without the load place.
    void line(About about, LineText text) { load.add(about, container, index, text); }

private:
    LoadLines& load;
    const String& container;
    std::uint32_t index = LoadLines::unset;
};

// The section readers, each given its section's LIST, and the writers; the load's lines get one per
// part dropped or repaired.
void loadTextures(StdGeometry& geometry, RiffFile& riff, const Chunk& section, LoadLines& load);
void loadMaterials(StdGeometry& geometry, RiffFile& riff, const Chunk& section, LoadLines& load);
void loadObjects(StdGeometry& geometry, RiffFile& riff, const Chunk& section, LoadLines& load);
void loadAnimators(StdGeometry& geometry, RiffFile& riff, const Chunk& section, LoadLines& load);
void loadConnectors(StdGeometry& geometry, RiffFile& riff, const Chunk& section, LoadLines& load);
// The name an "ANIM" chunk gives its animator.
String animatorName(RiffFile& riff, const Chunk& anim);
// Reads the animator (called what in the lines) from the "ANIM" at the index of the level whose lines
// are given and its traces from the LIST at the index traces (the next LIST after the ANIM), none when
// it takes none; then the animator is kept without traces, with a line saying why.
void loadAnimator(Animator& animator, RiffFile& riff, const Level& level, std::size_t anim,
                  std::size_t traces, const String& what, Lines& lines,
                  LineText withoutTraces = "no LIST follows its ANIM chunk");

void saveTextures(const StdGeometry& geometry, IRiffTarget& section);
void saveMaterials(const StdGeometry& geometry, IRiffTarget& section);
void saveObject(const Object& object, IRiffTarget& parent);
// "ANIM" with the name and a "LIST" of the traces.
void saveAnimator(const Animator& animator, IRiffTarget& parent);
void saveConnectors(const StdGeometry& geometry, IRiffTarget& section);

// The place the load's lines name in front of those about parts left out.
inline constexpr const char* loadPlace = "CGS::Geometry<class CGS::StdDef>::loadEmbedded";
// "1 byte", "<count> bytes".
String byteCount(std::uint64_t count);
// Why a chunk of the wrong size was not read: "its <id> chunk holds <size> bytes, <needed>".
String sizeFault(const char* id, std::uint32_t size, const String& needed);
// A chunk id as text, quoted as names are (quotedBytes).
String quotedId(std::uint32_t id);
// "the <count> bytes at the end of <what> are too few for <record>": bytes a reader skips without
// knowing whether they were meant as a record.
String leftOver(std::uint64_t count, const String& what, const char* record);
// "the <count> bytes from offset <from> to <to>", the end not included.
String unreadBytes(std::uint32_t from, std::uint32_t to);

// The lines about a container's structure, before any about its parts: one per chunk whose id is not
// among those that belong in it, then one for the bytes after the last chunk its walk could reach.
void reportStructure(RiffFile& riff, const Chunk& container, std::span<const char* const> known,
                     Lines& lines);
void reportStructure(RiffFile& riff, const Chunk& container, std::initializer_list<const char*> known,
                     Lines& lines);
// The ids of the chunks that belong in an animator's LIST: its trace records, in both forms.
inline constexpr const char* traceChunkIds[] = {"OTR2", "ATR2", "WTR2", "OTRC", "ATRC", "WTRC"};
// The ids of the chunks that belong in an object's LIST, the older forms included.
inline constexpr const char* objectChunkIds[] = {
    "META", "VVX3", "VFC3", "VFC4", "VEDG", "VVTX", "VFCE", "HVX3", "HTRI", "HQAD", "HEDG", "HVTX",
    "HFCE", "ACC2", "ACCL", "MNT ", "WHL2", "WHEL", "ANIM", "LIST", "TRK2", "CNST", "OBJ "};
// The bytes of the container that its walk could not reach, when there are any. Every container's
// reader calls it, or reportStructure.
void reportUnread(RiffFile& riff, const Chunk& container, Lines& lines);
// The line about those bytes, the container called name in it; empty when there are none.
String unreadLine(RiffFile& riff, const Chunk& container, const String& name);
// A line per chunk of the id that is left out because the older form of its records is read instead.
void reportSupplanted(const Level& level, const char* id, const char* olderId, Lines& lines);
// The line about a chunk left out because its container holds one chunk of its id, and the one before
// it is read: "chunk <id> at offset <offset> in <container> left out: the one at offset <read> before it
// is read".
String repeatedChunk(const Chunk& chunk, const Chunk& read, const String& container);
void reportRepeated(const Chunk& chunk, const Chunk& read, Lines& lines);
// A line per chunk of the id of the chunk at the index after it; that one is read.
void reportRepeated(const Level& level, std::size_t read, Lines& lines);

} // namespace CGS::FileFormat
