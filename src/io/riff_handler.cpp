// RiffFile navigation and streams, RiffChunk sizes and writing, the streamed writer RiffStream. Offsets and
// sums are computed in 64 bits, so no size taken from a file can wrap an offset backwards or past a bound.
#include "io/riff_handler.h"

#include "container/raw_memory.h"
#include "general/assertion.h"
#include "general/replacement_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t riffChunkId = riffId("RIFF");
constexpr std::uint32_t listChunkId = riffId("LIST");
// The 64-bit type matters: sums such as a chunk's 32-bit payload offset plus headerSize are
// widened by it and cannot wrap.
constexpr std::uint64_t headerSize = 8;

bool isFormTypeCharacter(unsigned char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') ||
           character == ' ';
}

// The bytes a payload takes in the file: an odd size is followed by one pad byte that the size
// field does not count. 5 gives 6, and 0xFFFFFFFF gives 0x100000000, which needs the 64-bit
// result.
std::uint64_t paddedSize(std::uint32_t size)
{
    return std::uint64_t{size} + (size & 1u);
}

} // namespace

// ---- RiffFile: positioning ------------------------------------------------------------------------

RiffFile::~RiffFile()
{
    // Cleared first, since close() raises its fatal assertion while a stream is open.
    streaming = false;
    close();
}

bool RiffFile::reset()
{
    streaming = false;
    // Level 0 means that nothing is current. All state is cleared before the first check, so a
    // failed reset leaves no chunk of an earlier walk to navigate from.
    level = 0;
    savedCount = 0;
    current = TChunk{};
    if (!isOpen())
        return false;
    char id[4];
    std::uint32_t size = 0;
    if (!readChunkHeader(0, id, size))
        return false;
    TChunk top;
    top.id = riffId(id);
    top.size = size;
    top.payloadOffset = static_cast<std::uint32_t>(headerSize);
    // The top chunk must lie inside the file; everything below is then checked against its parent.
    if (headerSize + size > RandomAccessFile::size())
        return false;
    // Without a form type, bytes 12 to 15 are the size field of the first child. Four accepted
    // characters read as a size give at least 0x20202020 (538976288), so a smaller first child is
    // never taken for a form type. The size test keeps the probed bytes inside the top payload.
    if (top.id == riffChunkId && top.size >= 8) {
        unsigned char probe[4];
        if (!readAt(12, 4, probe))
            return false;
        if (isFormTypeCharacter(probe[0]) && isFormTypeCharacter(probe[1]) && isFormTypeCharacter(probe[2]) &&
            isFormTypeCharacter(probe[3])) {
            // Size and offset move together, so the end of the payload stays where it was: offset
            // 8 with size 100 becomes offset 12 with size 96, both ending at 108.
            top.size -= 4;
            top.payloadOffset += 4;
        }
    }
    current = top;
    // Calls enterCurrent() rather than enter(), because the top chunk is a container whatever its
    // id and enter() refuses level 0.
    if (!enterCurrent()) {
        current = TChunk{};
        level = 0;
        return false;
    }
    return true;
}

void RiffFile::close()
{
    if (streaming)
        VESTREL_FATAL("closing in stream");
    streaming = false;
    RandomAccessFile::close();
    current = TChunk{};
    level = 0;
    savedCount = 0;
}

// Needs level to be at least 1, which first() and following() check beforehand; at level 0 the
// index would wrap.
std::uint64_t RiffFile::parentEnd() const
{
    const TChunk& parent = levels[level - 1];
    return std::uint64_t{parent.payloadOffset} + parent.size;
}

// payloadOffset must be at least 8, as the header is read just before it. With a limit of 28 and a
// previous chunk ending at 24, the next payload would start at 32 and is refused. A payload
// starting exactly at the limit passes if its size is 0. The pad byte is not checked, so a last
// odd chunk may lack it.
bool RiffFile::readChunk(std::uint64_t payloadOffset, std::uint64_t limit, unsigned index, TChunk& chunk)
{
    // The whole header inside the parent (fewer trailing bytes are ignored), then the payload too.
    if (payloadOffset > limit)
        return false;
    char id[4];
    std::uint32_t size = 0;
    if (!readChunkHeader(payloadOffset - headerSize, id, size))
        return false;
    if (payloadOffset + size > limit)
        return false;
    chunk.id = riffId(id);
    chunk.size = size;
    chunk.payloadOffset = static_cast<std::uint32_t>(payloadOffset);
    chunk.index = index;
    return true;
}

bool RiffFile::first()
{
    if (streaming)
        VESTREL_FATAL("seeking first while streaming");
    if (level == 0 || !isOpen())
        return false;
    const TChunk& parent = levels[level - 1];
    if (parent.size == 0)
        return false;
    return readChunk(parent.payloadOffset + headerSize, parentEnd(), 0, current);
}

// The record is both input and output. A payload at 20 with size 5 puts the next payload at 20 + 6
// + 8 = 34. The empty record left by entering an empty container works too: its offset is the
// container's payload, so the step lands past the end and reports false.
bool RiffFile::following(TChunk& chunk)
{
    if (level == 0 || !isOpen())
        return false;
    // Always forward: the following payload starts at least 8 bytes after this one.
    const std::uint64_t nextPayload = chunk.payloadOffset + paddedSize(chunk.size) + headerSize;
    return readChunk(nextPayload, parentEnd(), chunk.index + 1, chunk);
}

bool RiffFile::next()
{
    return following(current);
}

void RiffFile::pushSaved()
{
    // The reader itself never holds more than one saved record at a time; more is a caller's misuse.
    if (savedCount >= stackSize) {
        VESTREL_FATAL("save stack overflow");
        return;
    }
    saved[savedCount++] = current;
}

void RiffFile::popSaved()
{
    if (savedCount > 0)
        current = saved[--savedCount];
}

// Walks with current itself, so the starting chunk is saved first and put back when the search
// fails. A sibling that does not fit its parent ends the search just as the last one does.
bool RiffFile::findFirst(std::uint32_t wanted)
{
    pushSaved();
    if (!first()) {
        popSaved();
        return false;
    }
    do {
        if (current.id == wanted) {
            // Drops the saved record without copying it back, which leaves the found chunk
            // current.
            --savedCount;
            return true;
        }
    } while (following(current));
    popSaved();
    return false;
}

// The current chunk itself is not tested, so after findFirst() repeated calls step through
// siblings with the same id in file order.
bool RiffFile::findNext(std::uint32_t wanted)
{
    pushSaved();
    while (following(current)) {
        if (current.id == wanted) {
            --savedCount;
            return true;
        }
    }
    popSaved();
    return false;
}

bool RiffFile::enterCurrent()
{
    if (level >= stackSize)
        return false;
    const TChunk container = current;
    TChunk child;
    child.payloadOffset = container.payloadOffset;
    // An empty container (or one too small for a header) has no first child: the record stays empty
    // rather than showing whatever header follows the container.
    if (container.size >= headerSize &&
        !readChunk(container.payloadOffset + headerSize,
                   std::uint64_t{container.payloadOffset} + container.size, 0, child))
        return false;
    // Nothing is changed until the child has passed its check, so a failure leaves both the level
    // and the current chunk as they were.
    levels[level++] = container;
    current = child;
    return true;
}

bool RiffFile::enter()
{
    if (streaming)
        VESTREL_FATAL("trying to enter while streaming");
    if (level == 0 || !isOpen())
        return false;
    if (current.id != listChunkId && current.id != riffChunkId)
        return false;
    return enterCurrent();
}

bool RiffFile::dropBack()
{
    if (streaming)
        VESTREL_FATAL("trying to drop back while streaming");
    // Level 1 holds the children of the top chunk, and levels[0] is the top chunk itself, which
    // cannot be left.
    if (level <= 1)
        return false;
    --level;
    // The stored record still has its offset and index, so next() goes on with the sibling after
    // the container.
    current = levels[level];
    return true;
}

// ---- RiffFile: reading ----------------------------------------------------------------------------

bool RiffFile::readPayload(std::uint64_t offset, std::size_t count, void* destination)
{
    if (count == 0)
        return true;
    // The cast below would cut a larger count: 0x100000004 would read 4 bytes and report success.
    if (count > 0xFFFFFFFFu)
        return false;
    return readAt(offset, static_cast<std::uint32_t>(count), destination);
}

// An empty payload also gives 0, so only size() tells it from a failed read.
std::uint32_t RiffFile::get(void* destination)
{
    if (streaming)
        VESTREL_FATAL("get does not work during streaming-operation");
    if (!readPayload(current.payloadOffset, current.size, destination))
        return 0;
    return current.size;
}

void RiffFile::openStream()
{
    if (streaming) {
        VESTREL_FATAL("already streaming");
        return;
    }
    // Saves the chunk for closeStream() to restore; position then counts from the start of its
    // payload.
    pushSaved();
    streaming = true;
    position = 0;
}

bool RiffFile::streamPointer(std::size_t count, void* destination)
{
    if (!streaming) {
        VESTREL_FATAL("no stream open");
        return false;
    }
    // Compared as the bytes left, so a huge count cannot wrap the bound.
    if (count > current.size - position)
        return false;
    if (!readPayload(std::uint64_t{current.payloadOffset} + position, count, destination))
        return false;
    position += static_cast<std::uint32_t>(count);
    return true;
}

void RiffFile::skip(std::size_t count)
{
    if (!streaming) {
        VESTREL_FATAL("no stream open");
        return;
    }
    // A count that is too large is ignored, not cut to the end: with size 10 and position 8,
    // skip(3) stays at 8.
    if (count <= current.size - position)
        position += static_cast<std::uint32_t>(count);
}

void RiffFile::closeStream()
{
    if (!streaming)
        VESTREL_FATAL("trying to close non-existing stream");
    streaming = false;
    popSaved();
}

// ---- RiffChunk ------------------------------------------------------------------------------------

RiffChunk::RiffChunk(RiffChunk* parent, std::uint32_t id, const void* data, std::size_t size)
    : _parent(parent)
{
    _info.id = id;
    _info.size = castSize(size);
    // Called for its assertion alone: an odd 0xFFFFFFFF fits the size field, but its padded length
    // 0x100000000 does not. The stored size stays without the pad byte.
    castSize(size + (size & 1u));
    if (size > 0) {
        // Zeroed storage for the pad byte (and for a payload given without data).
        _data = static_cast<std::uint8_t*>(RawMemory::allocateZeroed(size + (size & 1u), 1));
        if (_data == nullptr)
            throw std::bad_alloc();
        if (data != nullptr)
            std::memcpy(_data, data, size);
    }
}

// Deleting the top chunk frees the whole tree. The parent's links are not updated, so a chunk
// still linked into a tree must not be deleted on its own.
RiffChunk::~RiffChunk()
{
    std::free(_data);
    // Children and siblings are taken apart through a list of their own, so neither a long list of
    // children nor a deep nesting deepens the call stack.
    std::vector<RiffChunk*> pending;
    for (RiffChunk* linked : {_firstChild, _next}) {
        if (linked != nullptr)
            pending.push_back(linked);
    }
    while (!pending.empty()) {
        RiffChunk* chunk = pending.back();
        pending.pop_back();
        for (RiffChunk* linked : {chunk->_firstChild, chunk->_next}) {
            if (linked != nullptr)
                pending.push_back(linked);
        }
        // The links are already on the pending list. Left in place, they would make the nested
        // destructor delete the same chunks a second time.
        chunk->_firstChild = nullptr;
        chunk->_next = nullptr;
        delete chunk;
    }
}

std::uint32_t RiffChunk::castSize(std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        VESTREL_FATAL("Parameter size exceeds maximum allowed RIFF size");
    return static_cast<std::uint32_t>(size);
}

// The new chunk belongs to the tree through its links, and the returned pointer lives as long as
// the tree. _lastChild keeps the order of the appends without walking the siblings.
RiffChunk* RiffChunk::append(std::uint32_t id, const void* data, std::size_t size)
{
    RiffChunk* chunk = new RiffChunk(this, id, data, size);
    if (_lastChild != nullptr)
        _lastChild->_next = chunk;
    else
        _firstChild = chunk;
    _lastChild = chunk;
    return chunk;
}

// The top chunk has the id "RIFF", which does not count here, so callers force it for the chunk
// they start on; below that only "LIST" counts.
bool RiffChunk::isContainer(bool forceContainer) const
{
    return forceContainer || _info.id == listChunkId;
}

// Must run before toFile(), which writes the stored sizes. Example: a "LIST" with one 5-byte child
// sums 8 + 6 = 14, stores 14 and returns 22 to its parent; a top chunk holding only that list
// stores 22 and gives 30.
std::uint64_t RiffChunk::computeSize(bool forceContainer)
{
    if (!isContainer(forceContainer))
        return headerSize + paddedSize(_info.size);
    struct TFrame
    {
        RiffChunk* container;
        RiffChunk* nextChild;
        std::uint64_t sum;
    };
    std::vector<TFrame> open{TFrame{this, _firstChild, 0}};
    while (true) {
        TFrame& frame = open.back();
        if (RiffChunk* child = frame.nextChild; child != nullptr) {
            // Advanced before the push, because push_back may move the frames and leave this
            // reference dangling.
            frame.nextChild = child->_next;
            if (child->isContainer(false))
                open.push_back(TFrame{child, child->_firstChild, 0});
            else
                frame.sum += headerSize + paddedSize(child->_info.size);
            continue;
        }
        // A sum beyond 32 bits is never stored; writeFile refuses the whole tree then.
        if (frame.sum <= 0xFFFFFFFFu)
            frame.container->_info.size = static_cast<std::uint32_t>(frame.sum);
        // A container needs no pad byte: its sum is made of headers and padded payloads, so it is
        // even.
        const std::uint64_t total = frame.sum + headerSize;
        open.pop_back();
        if (open.empty())
            return total;
        open.back().sum += total;
    }
}

bool RiffChunk::writeHeader(std::FILE* file) const
{
    unsigned char header[8];
    std::memcpy(header, &_info.id, 4);
    // Low byte first on every machine: a size of 0x0102 is written as 02 01 00 00.
    for (unsigned i = 0; i < 4; ++i)
        header[4 + i] = static_cast<unsigned char>(_info.size >> (8 * i));
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool RiffChunk::toFile(std::FILE* file, bool forceContainer)
{
    if (!writeHeader(file))
        return false;
    if (!isContainer(forceContainer)) {
        // The pad byte is read from the storage, which the constructor made one byte longer for an
        // odd size. An empty payload has no storage, hence the test for 0.
        const std::size_t bytes = static_cast<std::size_t>(paddedSize(_info.size));
        return bytes == 0 || std::fwrite(_data, 1, bytes, file) == bytes;
    }
    // The next chunk to write on each open level.
    std::vector<RiffChunk*> next{_firstChild};
    while (!next.empty()) {
        RiffChunk* chunk = next.back();
        if (chunk == nullptr) {
            next.pop_back();
            continue;
        }
        // Moved on before the children are pushed, so the walk resumes at the following sibling
        // once they are written. Each header goes out before its children.
        next.back() = chunk->_next;
        if (!chunk->writeHeader(file))
            return false;
        if (chunk->isContainer(false)) {
            next.push_back(chunk->_firstChild);
            continue;
        }
        const std::size_t bytes = static_cast<std::size_t>(paddedSize(chunk->_info.size));
        if (bytes != 0 && std::fwrite(chunk->_data, 1, bytes, file) != bytes)
            return false;
    }
    return true;
}

bool RiffChunk::writeFile(const char* path)
{
    if (path == nullptr || *path == 0)
        return false;
    // Every size must fit before a byte is written.
    if (computeSize(true) - headerSize > 0xFFFFFFFFu)
        return false;

    // The tree goes to a new file beside the target, which replaces the target only when it is complete.
    System::ReplacementFile file;
    return file.open(path) && toFile(file.handle(), true) && file.commit();
}

// ---- RiffStream -----------------------------------------------------------------------------------

RiffStream::RiffStream(std::FILE* file) : file(file)
{
    // The start need not be 0: the sizes are later written at absolute offsets counted from here.
    // A file that cannot tell its position marks the stream failed.
    const off_t start = ftello(file);
    if (start < 0)
        fail(errno);
    position = start < 0 ? 0 : static_cast<std::uint64_t>(start);
    open.push_back(&levels.emplace_back(*this, 0, position));
    const unsigned char header[8] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    write(header, sizeof header);
}

IRiffTarget* RiffStream::Level::append(std::uint32_t id, const void* data, std::size_t size)
{
    return stream.append(*this, id, data, size);
}

void RiffStream::write(const void* data, std::size_t size)
{
    // After the first failure nothing more is written, so later appends do no harm and finish()
    // reports the error.
    if (!failed && size > 0 && std::fwrite(data, 1, size, file) != size)
        fail(errno);
    position += size;
}

void RiffStream::fail(int code)
{
    if (!failed)
        failure = code;
    failed = true;
}

IRiffTarget* RiffStream::append(Level& parent, std::uint32_t id, const void* data, std::size_t size)
{
    if (parent.closed) {
        VESTREL_FATAL("RIFF stream: appending to a container that was closed");
        return &discard;
    }
    // An open parent sits at index depth in the open list, so everything behind it is deeper and
    // is closed. Appending to the top (depth 0) with three containers open closes two.
    while (open.size() > parent.depth + 1)
        closeLevel();
    const std::uint32_t payload = RiffChunk::castSize(size);
    RiffChunk::castSize(size + (size & 1u));
    unsigned char header[8];
    std::memcpy(header, &id, 4);
    if (id == listChunkId) {
        // The size follows when the container closes.
        std::memset(header + 4, 0, 4);
        // Recorded before the header is written, so position is still the offset of that header.
        // Data given for a "LIST" is ignored, as in the tree writer.
        Level& level = levels.emplace_back(*this, parent.depth + 1, position);
        open.push_back(&level);
        write(header, sizeof header);
        return &level;
    }
    for (unsigned i = 0; i < 4; ++i)
        header[4 + i] = static_cast<unsigned char>(payload >> (8 * i));
    write(header, sizeof header);
    if (data != nullptr) {
        write(data, size);
    } else {
        static constexpr unsigned char zeros[4096] = {};
        // Zeros go out in pieces: a size of 10000 is written as 4096, 4096 and 1808.
        for (std::size_t left = size; left > 0;) {
            const std::size_t piece = left < sizeof zeros ? left : sizeof zeros;
            write(zeros, piece);
            left -= piece;
        }
    }
    // Written separately because the caller's data holds only size bytes.
    if ((size & 1u) != 0) {
        const unsigned char pad = 0;
        write(&pad, 1);
    }
    parent.size += headerSize + paddedSize(payload);
    return &discard;
}

// Needs an open container. Its size is final here and goes up with its 8-byte header; the parent
// counts nothing for it earlier, so the innermost must close first.
void RiffStream::closeLevel()
{
    Level& level = *open.back();
    level.closed = true;
    open.pop_back();
    if (!open.empty())
        open.back()->size += headerSize + level.size;
}

bool RiffStream::finish()
{
    while (!open.empty())
        closeLevel();
    // Must come before pwrite: zero size fields still in the buffer would otherwise reach the file
    // later and overwrite the real sizes.
    if (!failed && std::fflush(file) != 0)
        fail(errno);
    if (failed)
        return false;
    // Written past the stream's buffer, which is empty after the flush.
    const int descriptor = fileno(file);
    // The top container comes first and is the largest, so a tree that is too big is refused
    // before any size is filled in.
    for (const Level& level : levels) {
        // A container beyond 4 GiB cannot state its size.
        if (level.size > 0xFFFFFFFFu) {
            fail(EFBIG);
            return false;
        }
        unsigned char field[4];
        for (unsigned i = 0; i < 4; ++i)
            field[i] = static_cast<unsigned char>(level.size >> (8 * i));
        const ssize_t written =
            pwrite(descriptor, field, sizeof field, static_cast<off_t>(level.headerOffset + 4));
        if (written != static_cast<ssize_t>(sizeof field)) {
            // A short write comes without an error code of its own.
            fail(written < 0 ? errno : EIO);
            return false;
        }
    }
    return true;
}
