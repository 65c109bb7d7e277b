// Opening the texture archive (the folder tree and the face headers) and decoding faces on first use.
// Every size and count from the file is checked before it is used: a damaged face is refused when it
// is asked for, and the tree never grows past its fixed slots.
#include "image/texture_archive.h"

#include "general/assertion.h"
#include "image/compressed_image.h"
#include "image/image_limits.h"

#include <cstring>
#include <memory>

namespace {

// A "FLDR" chunk names a folder and the "LIST" right after it holds the contents; "ID  " starts an
// entry and each "FACE" after it adds a face. Ids have four characters, hence the two spaces.
constexpr std::uint32_t versionId = riffId("VERS");
constexpr std::uint32_t contentId = riffId("CONT");
constexpr std::uint32_t infoId = riffId("INFO");
constexpr std::uint32_t folderId = riffId("FLDR");
constexpr std::uint32_t listId = riffId("LIST");
constexpr std::uint32_t entryId = riffId("ID  ");
constexpr std::uint32_t faceId = riffId("FACE");

bool isTrimmed(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// The first 8 bytes of a "FACE" payload, read as one value.
struct TFaceHeader
{
    // Bytes 4 and 5 are the exponents of width and height, byte 6 the channel count, byte 7 the
    // codec and content kind. The first four are not used here.
    unsigned char bytes[8];
};

} // namespace

// ---- Archive ------------------------------------------------------------------------------------------

template <typename Entry> Archive<Entry>::Archive()
{
    folderStack[0] = &root;
}

template <typename Entry> Archive<Entry>::~Archive() = default;

// Reads the file twice: a RiffFile walks the chunks to build the tree, then the archive itself
// opens the path for loading faces later. A missing file or wrong version returns before the old
// tree is touched.
template <typename Entry> bool Archive<Entry>::open(const char* path)
{
    RiffFile reader;
    if (!reader.open(path)) {
        error = FileNotFound;
        return false;
    }
    reader.reset();
    std::uint32_t fileVersion = 0;
    // A missing, short or oddly sized version chunk leaves 0. The bytes are little-endian: 1, 2,
    // 0, 0 give 513. They are widened before shifting because a high byte shifted by 24 could
    // overflow an int.
    if (reader.findFirst(versionId) && reader.size() == 4) {
        unsigned char bytes[4];
        if (reader.get(bytes) == 4)
            fileVersion = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                          std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    }
    if (fileVersion != version) {
        reader.close();
        error = VersionMismatch;
        return false;
    }
    if (reader.findFirst(contentId) || reader.findFirst(infoId))
        archiveDescription = readName(reader);

    // selected may point into the entries being cleared, so it is reset with them.
    root.clear();
    root.entries.clear();
    depth = 0;
    folderStack[0] = &root;
    selected = nullptr;
    readFolder(reader);
    reader.close();

    // Set in advance so that a failed reopening returns with it; the tree is already filled at
    // that point.
    error = UnableToReopen;
    if (!RandomAccessFile::open(path))
        return false;
    error = NoError;
    return true;
}

template <typename Entry> const char* Archive<Entry>::errorText() const
{
    switch (error) {
    case FileNotFound:
        return "ARCHIVE_ERROR_FILE_NOT_FOUND";
    case VersionMismatch:
        return "ARCHIVE_ERROR_VERSION_MISMATCH";
    case UnableToReopen:
        return "ARCHIVE_ERROR_UNABLE_TO_REOPEN";
    default:
        return "undefined archive-error";
    }
}

// Calls itself for each nested folder. pending is the folder named by the chunk just before:
// "FLDR", "LIST" enters it, while in "FLDR", "ID  ", "LIST" the list has no folder and is skipped.
template <typename Entry> void Archive<Entry>::readFolder(RiffFile& reader)
{
    if (!reader.first())
        return;
    ArchiveFolder<Entry>* pending = nullptr;
    do {
        const std::uint32_t id = reader.id();
        if (id == folderId) {
            pending = currentFolder().obtain(readName(reader));
        } else if (id != listId) {
            handleChunk(reader, currentFolder());
            pending = nullptr;
        } else if (pending != nullptr) {
            // Folders nested deeper than the stack holds are skipped with their contents.
            if (depth + 1u < folderStackSize && reader.enter()) {
                // The check above keeps the raised depth inside the stack: with 4 slots, depth
                // stops at 3. Leaving the list and lowering depth must stay paired with this, or
                // later siblings would land in the wrong folder.
                folderStack[++depth] = pending;
                readFolder(reader);
                reader.dropBack();
                --depth;
            }
            pending = nullptr;
        }
    } while (reader.next());
}

// The base ignores chunks other than folders and lists; TextureArchive gives them meaning.
template <typename Entry> void Archive<Entry>::handleChunk(RiffFile&, ArchiveFolder<Entry>&) {}

template <typename Entry> StringTemplate<char> Archive<Entry>::readName(RiffFile& reader)
{
    const std::uint32_t size = reader.size();
    if (size == 0)
        return StringTemplate<char>();
    // Bounded by the file: the chunk was checked against it when it became current.
    const std::unique_ptr<char[]> bytes(new char[size]);
    if (reader.get(bytes.get()) != size)
        return StringTemplate<char>();
    // The name ends at the first null, or at the chunk's end if there is none, and is then trimmed
    // at both sides: " wall " gives "wall", and blanks alone give an empty name.
    const char* end = static_cast<const char*>(std::memchr(bytes.get(), '\0', size));
    const char* begin = bytes.get();
    if (end == nullptr)
        end = begin + size;
    while (begin < end && isTrimmed(*begin))
        ++begin;
    while (end > begin && isTrimmed(end[-1]))
        --end;
    return StringTemplate<char>(static_cast<unsigned>(end - begin), begin);
}

// The member definitions live in this source file, so another entry type needs its own
// instantiation here to link.
template class Archive<STAentry>;

// ---- TextureArchive -------------------------------------------------------------------------------------

void TextureArchive::handleChunk(RiffFile& reader, ArchiveFolder<STAentry>& folder)
{
    if (reader.id() == entryId) {
        STAentry* entry = folder.entries.obtain(readName(reader));
        selected = entry;
        // Faces are counted from zero again, whatever the entry held before.
        entry->faceCount = 0;
        entry->texture.reset();
        return;
    }
    // A face belongs to the entry named last, whichever folder that was in. Faces beyond the last slot
    // are ignored.
    if (reader.id() != faceId || selected == nullptr || selected->faceCount >= STAentry::maximumFaces)
        return;
    // Only the place, size and header are recorded; face() loads the pixels. The old image is
    // dropped because face() would return it as already decoded.
    STAface& face = selected->faces[selected->faceCount++];
    face.offset = reader.chunk().payloadOffset;
    face.size = reader.size();
    face.image.reset();
    // Zeroed so that a short payload yields 0 channels rather than stray values. If reading the
    // header gives nothing, the size becomes 0, which face() refuses.
    TFaceHeader header = {};
    // A payload under 8 bytes keeps its size, and face() refuses it.
    if (face.size >= ImageCodec::headerSize && reader.get(header) == 0)
        face.size = 0;
    // An exponent of 8 gives 256. The mask keeps the shift below 32 bits; sides that are still too
    // large are refused in face().
    face.width = 1u << (header.bytes[4] & 31);
    face.height = 1u << (header.bytes[5] & 31);
    face.channels = header.bytes[6];
    // The low six bits are the codec: 0x82 gives 2. The whole byte goes on to the content kind.
    face.codec = header.bytes[7] & 63;
    face.kind = ContentKind::fromFieldHeaderByte(header.bytes[7]);
}

// Decodes on first use and keeps the result, which the face owns, so callers must not delete it. A
// failure is not remembered: the next call tries again and reports again.
GenericImage* TextureArchive::face(unsigned index)
{
    if (selected == nullptr || index >= selected->faceCount)
        return nullptr;
    STAface& face = selected->faces[index];
    if (face.image)
        return face.image.get();
    // Has to come first: the later subtractions of the header size are unsigned and would wrap.
    if (face.size < ImageCodec::headerSize) {
        showErrorBox("TextureArchive: face too short");
        return nullptr;
    }
    if (face.channels < 1 || face.channels > 4 ||
        !ImageLimits::pixelBytesWithinLimit(face.width, face.height, face.channels)) {
        showErrorBox("TextureArchive: invalid face header");
        return nullptr;
    }
    if (!ImageLimits::textureSidesWithinLimit(face.width, face.height)) {
        showErrorBox("TextureArchive: face side above " +
                     StringTemplate<char>(unsigned(ImageLimits::maximumTextureSide)) + " pixels");
        return nullptr;
    }
    // Checked before the block is read. A 256 x 256 face of 3 channels needs 196,608 bytes after
    // its header. For Bzip2 the size is known only after decoding, so decodeInto() checks it.
    if (face.codec == ImageCodec::Uncompressed &&
        face.size - ImageCodec::headerSize < std::uint64_t{face.width} * face.height * face.channels) {
        showErrorBox("TextureArchive: face too short");
        return nullptr;
    }
    if (face.codec == ImageCodec::SectorCompressed) {
        showMessageBox("error", "Built-in compression is no longer supported");
        return nullptr;
    }
    if (face.codec != ImageCodec::Uncompressed && face.codec != ImageCodec::Bzip2) {
        showErrorBox("TextureArchive: unexpected codec: " + StringTemplate<char>(unsigned(face.codec)));
        return nullptr;
    }
    const std::unique_ptr<std::uint8_t[]> block = readBlock(face.size, face.offset);
    if (!block)
        return nullptr;
    // The image stays local until decoding succeeds, so a half-filled one is never kept in the
    // face.
    auto image = std::make_unique<GenericImage>(face.width, face.height, face.channels, face.kind);
    if (!decodeInto(face, block.get(), *image))
        return nullptr;
    face.image = std::move(image);
    return face.image.get();
}

bool TextureArchive::decodeInto(const STAface& face, const std::uint8_t* block, GenericImage& image)
{
    const std::uint8_t* payload = block + ImageCodec::headerSize;
    const std::uint32_t payloadSize = face.size - ImageCodec::headerSize;
    const std::size_t pixelBytes = image.byteCount();
    if (face.codec == ImageCodec::Uncompressed) {
        if (payloadSize < pixelBytes) {
            showErrorBox("TextureArchive: face too short");
            return false;
        }
        std::memcpy(image.data(), payload, pixelBytes);
        return true;
    }
    // The pixel size is passed as the output's capacity; the result is the number of bytes
    // decoded, 0 meaning failure.
    const unsigned decoded =
        bzDecompressBuffer(payload, payloadSize, image.data(), static_cast<unsigned>(pixelBytes));
    if (decoded == 0) {
        showErrorBox(StringTemplate<char>("TextureArchive: BZ2-decompression failed (") + bzErrorName() +
                     ")");
        return false;
    }
    // A stream that ends before the pixels are filled would leave them undefined.
    if (decoded != pixelBytes) {
        showErrorBox("TextureArchive: BZ2-decompression failed (stream shorter than the face)");
        return false;
    }
    return true;
}

// The caller's array needs room for every face of the selected entry, at most
// STAentry::maximumFaces. Faces that fail are null but still counted.
unsigned TextureArchive::faces(GenericImage** out)
{
    if (selected == nullptr)
        return 0;
    for (unsigned i = 0; i < selected->faceCount; ++i)
        out[i] = face(i);
    return selected->faceCount;
}

bool TextureArchive::decodeFaces(GenericImage** out)
{
    // All faces are tried before the result is judged, so each bad one reports itself and the good
    // ones are in the array even when this returns false. No selection or no faces also gives
    // false.
    const unsigned count = faces(out);
    for (unsigned i = 0; i < count; ++i)
        if (out[i] == nullptr)
            return false;
    return count > 0;
}
