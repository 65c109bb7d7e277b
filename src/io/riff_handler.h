// The RIFF container of every binary file: RiffFile walks a file's chunk tree lazily, one 8-byte header
// at a time, and streams inside a chunk; RiffChunk builds a tree in memory and writes it in one pass;
// RiffStream writes a tree to a file while it is being produced.
// Unlike published RIFF, containers carry no form or list type: a container's payload is its children.
// Only the top chunk and "LIST" chunks are containers.
#pragma once

#include "container/array.h"
#include "io/file.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <type_traits>
#include <vector>

// A chunk id as a 32-bit value: the four characters in file order, read as a little-endian number.
constexpr std::uint32_t riffId(const char* fourCharacters)
{
    std::uint32_t id = 0;
    for (unsigned i = 0; i < 4; ++i)
        id |= static_cast<std::uint32_t>(static_cast<unsigned char>(fourCharacters[i])) << (8 * i);
    return id;
}

class RiffFile : public RandomAccessFile
{
public:
    // Entries of the level stack and of the save stack.
    static constexpr unsigned stackSize = 256;

    struct TChunk
    {
        std::uint32_t id = 0;
        std::uint32_t size = 0;
        // Absolute file offset of the payload; the header lies 8 bytes before it.
        std::uint32_t payloadOffset = 0;
        // Position among the siblings, 0 for the first.
        unsigned index = 0;
    };

    RiffFile() = default;
    // Ends a stream that is still open without complaint: a reader that is unwound by an exception in
    // the middle of a stream must not end the process.
    ~RiffFile() override;

    // Reads the top chunk and makes its first child current. False when the file is not open or its top
    // chunk does not fit the file; nothing is current then and every navigation reports false. A top
    // chunk "RIFF" whose bytes 12 to 15 are upper-case letters, digits or blanks is taken to carry a
    // form type in bytes 8 to 11, which is skipped.
    bool reset();
    // A fatal assertion while streaming.
    void close();

    // Navigation reports false and leaves the current chunk as it was when there is no such chunk or
    // when the chunk runs past its parent: every chunk is checked against its parent, and the top
    // chunk against the file, before it becomes current.
    bool first();
    bool next();
    bool findFirst(std::uint32_t wanted);
    bool findFirst(const char* id) { return findFirst(riffId(id)); }
    // Searches the siblings after the current chunk.
    bool findNext(std::uint32_t wanted);
    bool findNext(const char* id) { return findNext(riffId(id)); }
    // The current container becomes the parent and its first child current; on an empty container the
    // current chunk is an empty record (id 0, size 0). False for a data chunk below the top, at the
    // maximum depth, and when the first child runs past the container.
    bool enter();
    // Back to the parent level, whose container becomes current; false at the top level.
    bool dropBack();

    std::uint32_t id() const { return current.id; }
    std::uint32_t size() const { return current.size; }
    const TChunk& chunk() const { return current; }
    // The container of the current level; an empty record (id 0, size 0) when nothing is current.
    TChunk container() const { return level > 0 ? levels[level - 1] : TChunk{}; }
    unsigned depth() const { return level; }
    bool sizeIsMultipleOf(unsigned divisor) const
    {
        return current.size != 0 && divisor != 0 && current.size % divisor == 0;
    }

    // Reads the whole payload into the destination, which holds size() bytes; the size, or 0 when the
    // read fell short.
    std::uint32_t get(void* destination);
    // At most sizeof(T) == 8 bytes of the payload (fewer when it is shorter); the chunk's size, or 0
    // when the read fell short.
    template <typename T>
    requires(sizeof(T) == 8 && std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>) std::uint32_t
        get(T& destination);
    // size / sizeof(T) elements (a remainder is ignored) into the array, resized when its count differs;
    // the count, or 0 with an empty array when the read fell short.
    template <typename T>
    requires(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>) unsigned get(ArrayData<T>& array);

    // Sequential reading of the current payload; navigation and get are refused while it is open.
    void openStream();
    // Copies the next count payload bytes; false, nothing read and the position unchanged, when fewer
    // remain or the read falls short.
    bool streamPointer(std::size_t count, void* destination);
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    bool stream(T& value) { return streamPointer(sizeof value, &value); }
    // Advances the position when at least count bytes remain.
    void skip(std::size_t count);
    std::uint32_t streamPosition() const { return streaming ? position : 0; }
    bool isStreaming() const { return streaming; }
    // The current chunk is again the one the stream was opened on.
    void closeStream();

private:
    // The end of the parent's payload, the limit of every chunk on this level.
    std::uint64_t parentEnd() const;
    // Reads the header at the payload offset - 8 into the record and checks that the chunk lies inside
    // [.., limit); the record is untouched on failure.
    bool readChunk(std::uint64_t payloadOffset, std::uint64_t limit, unsigned index, TChunk& chunk);
    // Steps from the record to its following sibling.
    bool following(TChunk& chunk);
    bool enterCurrent();
    void pushSaved();
    void popSaved();
    bool readPayload(std::uint64_t offset, std::size_t count, void* destination);

    TChunk current;
    TChunk levels[stackSize];
    unsigned level = 0;
    TChunk saved[stackSize];
    unsigned savedCount = 0;
    bool streaming = false;
    std::uint32_t position = 0;
};

// Where the chunks of a tree go as they are produced. Writers of a format fill a target, so that the
// same code builds a tree in memory (RiffChunk) or streams it into a file (RiffStream).
class IRiffTarget
{
public:
    virtual ~IRiffTarget() = default;
    // A new child after the last one, with a copy of size bytes of data as its payload (zeros when data
    // is null); children of a "LIST" go to the target returned for it.
    virtual IRiffTarget* append(std::uint32_t id, const void* data, std::size_t size) = 0;
    IRiffTarget* append(const char* id, const void* data, std::size_t size)
    {
        return append(riffId(id), data, size);
    }
};

class RiffChunk : public IRiffTarget
{
public:
    // Copies size bytes of data as the payload (a pad byte 0 added for an odd size). The caller builds
    // the top chunk itself: parent null, id "RIFF", no data.
    RiffChunk(RiffChunk* parent, std::uint32_t id, const void* data, std::size_t size);
    RiffChunk(RiffChunk* parent, const char* id, const void* data, std::size_t size)
        : RiffChunk(parent, riffId(id), data, size)
    {
    }
    RiffChunk(const RiffChunk&) = delete;
    RiffChunk& operator=(const RiffChunk&) = delete;
    // Deletes the payload, the children and the following siblings, without recursion.
    ~RiffChunk() override;

    // A new child after the last one; children of a "LIST" go to the chunk returned for it.
    RiffChunk* append(std::uint32_t id, const void* data, std::size_t size) override;
    RiffChunk* append(const char* id, const void* data, std::size_t size)
    {
        return append(riffId(id), data, size);
    }

    // The bytes the chunk takes in the file, counted in 64 bits; a container stores its size first
    // when it fits the 32-bit size field. Both walks keep their own stack, so any depth is written.
    std::uint64_t computeSize(bool forceContainer);
    // Writes the chunk at the file's position; false on the first write that fails.
    bool toFile(std::FILE* file, bool forceContainer);
    // Writes the tree under this chunk as the file. False when a size does not fit 32 bits or anything
    // cannot be created, written or closed; the file is replaced only after everything succeeded, so a
    // failed save leaves the file that was there untouched.
    bool writeFile(const char* path);
    bool writeFile(const StringTemplate<char>& path) { return writeFile(path.c_str()); }

    // A fatal assertion when the in-memory size does not fit the 32-bit size field.
    static std::uint32_t castSize(std::size_t size);

    std::uint32_t id() const { return _info.id; }
    std::uint32_t size() const { return _info.size; }
    const std::uint8_t* data() const { return _data; }
    RiffChunk* parent() const { return _parent; }
    RiffChunk* firstChild() const { return _firstChild; }
    RiffChunk* nextSibling() const { return _next; }

private:
    bool isContainer(bool forceContainer) const;
    bool writeHeader(std::FILE* file) const;

    // Id and size in file order, written as one 8-byte header.
    struct
    {
        std::uint32_t id;
        std::uint32_t size;
    } _info;
    std::uint8_t* _data = nullptr;
    RiffChunk* _firstChild = nullptr;
    RiffChunk* _next = nullptr;
    RiffChunk* _parent;
    RiffChunk* _lastChild = nullptr;
};

// Writes a chunk tree to a file while it is produced: every chunk goes out as it is appended and the
// sizes of the containers are filled in when the writing ends, so the tree is never held in memory.
// The file's bytes are those RiffChunk::toFile writes for the same appends, provided the chunks are
// appended depth first: appending to a container closes every container opened inside it, and a closed
// container takes no more chunks (a fatal assertion). Children of a data chunk are dropped, as the
// tree writer drops them.
class RiffStream
{
public:
    // Starts the top chunk (id "RIFF") at the file's position.
    explicit RiffStream(std::FILE* file);
    RiffStream(const RiffStream&) = delete;
    RiffStream& operator=(const RiffStream&) = delete;

    // The top chunk, the parent of the first level.
    IRiffTarget& top() { return levels.front(); }
    // Closes every container and writes its size. False when a write failed (also an earlier one) or a
    // size does not fit 32 bits; the file's content is undefined then and must be discarded.
    bool finish();
    // The system's error code (errno) of the first failure, 0 while none happened.
    int error() const { return failure; }

private:
    // An open container.
    class Level : public IRiffTarget
    {
    public:
        Level(RiffStream& stream, unsigned depth, std::uint64_t headerOffset)
            : stream(stream), depth(depth), headerOffset(headerOffset)
        {
        }
        IRiffTarget* append(std::uint32_t id, const void* data, std::size_t size) override;

        RiffStream& stream;
        const unsigned depth;
        const std::uint64_t headerOffset;
        // The bytes of the children written so far.
        std::uint64_t size = 0;
        bool closed = false;
    };
    // What appends to a data chunk go to: nothing.
    class Discard : public IRiffTarget
    {
    public:
        IRiffTarget* append(std::uint32_t, const void*, std::size_t) override { return this; }
    };

    IRiffTarget* append(Level& parent, std::uint32_t id, const void* data, std::size_t size);
    // Closes the innermost open container, adding its bytes to its parent's.
    void closeLevel();
    void write(const void* data, std::size_t size);
    // Marks the stream failed, keeping the first failure's error code.
    void fail(int code);

    std::FILE* file;
    // Every container opened, the top first; a deque keeps their addresses while more are added. A
    // container's record outlives it, so an append to a closed one is recognised.
    std::deque<Level> levels;
    // The open containers, outermost first.
    std::vector<Level*> open;
    Discard discard;
    std::uint64_t position = 0;
    bool failed = false;
    int failure = 0;
};

#include "io/riff_handler.tpl.h"
