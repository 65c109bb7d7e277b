// The texture archive: archives written with the RIFF writer in the test open into their folder tree,
// faces decode on first use with codecs 0 and 2, versions and damaged faces are refused, and the tree
// never grows past its fixed slots. Damaged input runs under the sanitizers.
#include "image/texture_archive.h"

#include "image/compressed_image.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace ImageTestSupport;

namespace {

// Each test writes a small archive into a scratch folder, opens it with TextureArchive and
// compares the tree, the decoded pixels or the reported errors. ArchiveWriter calls chain into a
// chunk tree that write() puts on disk; the face payloads come from gradient() through encode(),
// or from rawFace() when a header must be odd or damaged. An entry has to be selected before its
// faces are asked for. Texts of message boxes go into one static list, which ShownMessages empties
// when it is destroyed.
Bytes versionBytes(std::uint32_t version)
{
    return {static_cast<unsigned char>(version), static_cast<unsigned char>(version >> 8),
            static_cast<unsigned char>(version >> 16), static_cast<unsigned char>(version >> 24)};
}

// Builds an archive chunk by chunk; "LIST" opens a level that close() ends.
class ArchiveWriter
{
public:
    // The default 259 is the version the archive accepts; it is stored low byte first as 03 01 00
    // 00. An empty byte string leaves the "VERS" chunk out altogether.
    explicit ArchiveWriter(const Bytes& version = versionBytes(259)) : top(nullptr, "RIFF", nullptr, 0)
    {
        // The writer stores the address of its own member here, so it must stay where it was
        // built: a copied or moved writer would go on appending to the first one's tree.
        levels.push_back(&top);
        if (!version.empty())
            chunk("VERS", version);
    }

    // Appends to the innermost open level and returns the writer, so that the order of calls is
    // the order of chunks in the file.
    ArchiveWriter& chunk(const char* id, const Bytes& payload)
    {
        levels.back()->append(id, payload.data(), payload.size());
        return *this;
    }
    // The terminating NUL is not written; the reader has to take the length of the name from the
    // chunk size.
    ArchiveWriter& text(const char* id, const std::string& name)
    {
        return chunk(id, Bytes(name.begin(), name.end()));
    }
    // The "LIST" must follow its "FLDR" with nothing between them, because the archive enters a
    // folder only on that pair.
    ArchiveWriter& folder(const std::string& name)
    {
        text("FLDR", name);
        return list();
    }
    ArchiveWriter& list()
    {
        // The chunk that append() returns becomes the level for the calls that follow, until
        // close().
        levels.push_back(levels.back()->append("LIST", nullptr, 0));
        return *this;
    }
    // Needed before a sibling of the folder can be written. Levels still open at write() do no
    // harm, since their chunks already hang below the top one, but a close() too many removes the
    // top level and leaves nothing to append to.
    ArchiveWriter& close()
    {
        levels.pop_back();
        return *this;
    }
    // RIFF ids are four characters long, hence the two spaces.
    ArchiveWriter& entry(const std::string& name) { return text("ID  ", name); }
    ArchiveWriter& face(const Bytes& field) { return chunk("FACE", field); }

    // The same name in the same folder replaces the earlier file, so a test that needs two
    // archives side by side passes names.
    std::string write(const TemporaryFolder& scratch, const std::string& name = "archive.mta")
    {
        const std::string path = scratch.path(name);
        EXPECT_TRUE(top.writeFile(path.c_str()));
        return path;
    }

private:
    RiffChunk top;
    // The path from the top chunk to the innermost open list; the last element receives new
    // chunks.
    std::vector<RiffChunk*> levels;
};

// Neighbouring samples differ by 40 or more inside a group of three, so swapped channels or
// shifted bytes show up in a comparison. Sample 4 is 4 / 3 + 1 * 40 = 41 and sample 5 is 81;
// larger sums wrap at 256.
GenericImage gradient(unsigned width, unsigned height, unsigned char channels)
{
    GenericImage image(width, height, channels);
    for (std::size_t i = 0; i < image.sampleCount(); ++i)
        image.data()[i] = static_cast<unsigned char>(i / 3 + i % 3 * 40);
    return image;
}

// Gives the whole face field: eight header bytes, then the payload. Tests that want only the
// payload skip the first eight.
Bytes encode(const GenericImage& image, unsigned codec)
{
    ImageField field;
    EXPECT_NE(compressImage(image, field, codec), 0u) << imageCodecError.c_str();
    return Bytes(field.begin(), field.end());
}

// A face field whose bytes 4 to 7 are given and whose CRC stays 0: the archive does not check it.
Bytes rawFace(unsigned char widthExponent, unsigned char heightExponent, unsigned char channels,
              unsigned char codecByte, const Bytes& payload)
{
    // The sides are powers of two given by their exponents: 8 and 7 mean 256 x 128. The codec byte
    // also carries the content kind in its upper bits, so 0xC2 is codec 2 with a kind.
    Bytes field = {0, 0, 0, 0, widthExponent, heightExponent, channels, codecByte};
    field.insert(field.end(), payload.begin(), payload.end());
    return field;
}

Bytes pixelsOf(const GenericImage& image)
{
    return Bytes(image.data(), image.data() + image.byteCount());
}

// Keeps the order of the container, so that comparing the result checks the sorting as well as the
// contents.
std::vector<std::string> names(const Named<List::Vector<STAentry>>& entries)
{
    std::vector<std::string> result;
    for (const STAentry* entry : entries)
        result.push_back(entry->name.c_str());
    return result;
}

// Collects the texts of the message boxes shown while it lives.
class ShownMessages
{
public:
    // The callback is process-wide, so the one found here is kept and put back by the destructor.
    ShownMessages() { previous = setMessageBoxCallback(collect); }
    ~ShownMessages()
    {
        setMessageBoxCallback(previous);
        // Without this the next case would start with the messages of the last one.
        texts().clear();
    }
    // Static because the callback is a plain function that gets no object to write to.
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> shown;
        return shown;
    }

private:
    static void collect(const char* caption, const char* text)
    {
        EXPECT_STREQ(caption, "error");
        texts().push_back(text);
    }
    MessageBoxCallback previous;
};

} // namespace

// Covers the whole way from file to pixels: description, subfolder, entries, face headers, and
// decoding with both codecs.
TEST(TextureArchive, OpensFoldersEntriesAndFacesAndDecodesBothCodecs)
{
    TemporaryFolder scratch;
    const GenericImage icon = gradient(16, 8, 4);
    const GenericImage first = gradient(32, 32, 3);
    const GenericImage second = gradient(4, 2, 1);
    ArchiveWriter writer;
    // The archive trims white space at both ends of the description but keeps the space between
    // the words.
    writer.text("CONT", " \tshared textures\r\n")
        .folder("icons")
        .entry("a")
        .face(encode(icon, ImageCodec::Uncompressed))
        .close()
        .entry("b")
        .face(encode(first, ImageCodec::Bzip2))
        .face(encode(second, ImageCodec::Uncompressed));
    const std::string path = writer.write(scratch);

    TextureArchive archive;
    ASSERT_TRUE(archive.open(path.c_str()));
    EXPECT_EQ(archive.errorCode(), 0);
    EXPECT_STREQ(archive.description().c_str(), "shared textures");
    // Counts subfolders only; entry "b" is held in the separate entries container.
    ASSERT_EQ(archive.rootFolder().count(), 1u);
    ArchiveFolder<STAentry>* icons = archive.rootFolder().find("icons");
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(names(icons->entries), std::vector<std::string>{"a"});
    EXPECT_EQ(icons->entries.find("a")->faceCount, 1);
    EXPECT_EQ(names(archive.rootFolder().entries), std::vector<std::string>{"b"});

    ASSERT_NE(archive.select(StringTemplate<char>("b")), nullptr);
    EXPECT_EQ(archive.selectedEntry()->faceCount, 2);
    // The header fields are filled in by open(), so size, codec and kind can be read before
    // anything is decoded.
    const STAface& header = archive.selectedEntry()->faces[0];
    EXPECT_EQ(header.width, 32u);
    EXPECT_EQ(header.height, 32u);
    EXPECT_EQ(header.channels, 3);
    EXPECT_EQ(header.codec, ImageCodec::Bzip2);
    EXPECT_EQ(header.kind, ContentKind::Color);

    GenericImage* out[2] = {};
    EXPECT_EQ(archive.faces(out), 2u);
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(pixelsOf(*out[0]), pixelsOf(first));
    EXPECT_EQ(out[1]->width(), 4u);
    EXPECT_EQ(out[1]->channels(), 1);
    EXPECT_EQ(pixelsOf(*out[1]), pixelsOf(second));
    // A second request must return the same image objects, which shows that decoded faces are kept
    // and not decoded again.
    GenericImage* again[2] = {};
    EXPECT_TRUE(archive.decodeFaces(again));
    EXPECT_EQ(again[0], out[0]);
    EXPECT_EQ(archive.decodeFace(1), out[1]);
    // Two faces use indices 0 and 1; an index equal to the count gives null.
    EXPECT_EQ(archive.face(2), nullptr);
}

TEST(TextureArchive, DecodedFacesAreKeptAndReadOnlyOnce)
{
    TemporaryFolder scratch;
    // Faces larger than the file's read buffer, so that reads after the first go to the file itself.
    const GenericImage image = gradient(128, 128, 4);
    ArchiveWriter writer;
    // Each face is 128 * 128 * 4 = 65536 bytes of raw pixels.
    writer.entry("e").face(encode(image, 0)).face(encode(image, 0));
    const std::string path = writer.write(scratch);
    TextureArchive archive;
    ASSERT_TRUE(archive.open(path.c_str()));
    archive.select(StringTemplate<char>("e"));
    GenericImage* decoded = archive.face(0);
    ASSERT_NE(decoded, nullptr);
    // Emptying the file under the open archive: only faces not yet decoded are lost.
    std::ofstream(path, std::ios::trunc).close();
    EXPECT_EQ(archive.face(0), decoded);
    // This face was never decoded, so it needs the file, which is now empty.
    EXPECT_EQ(archive.face(1), nullptr);
}

TEST(TextureArchive, OpenFailuresGiveTheirCodesAndTexts)
{
    TemporaryFolder scratch;
    struct Case
    {
        const char* what;
        Bytes version;
    };
    // The last two cases hold the right number, 0x0103 = 259, in a chunk of the wrong size: only a
    // chunk of exactly four bytes counts as a version.
    const Case cases[] = {
        {"version 258", versionBytes(258)},
        {"version 260", versionBytes(260)},
        {"no version", {}},
        {"a two-byte version", {0x03, 0x01}},
        {"an eight-byte version", {0x03, 0x01, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ArchiveWriter writer(test.version);
        writer.entry("e");
        TextureArchive archive;
        EXPECT_FALSE(archive.open(writer.write(scratch).c_str()));
        EXPECT_EQ(archive.errorCode(), -2);
        EXPECT_STREQ(archive.errorText(), "ARCHIVE_ERROR_VERSION_MISMATCH");
    }
    writeBytes(scratch.path("not-riff.mta"), Bytes{'n', 'o', 'p', 'e'});
    TextureArchive archive;
    // Before any open() the error code has no text of its own.
    EXPECT_STREQ(archive.errorText(), "undefined archive-error");
    EXPECT_FALSE(archive.open(scratch.path("not-riff.mta").c_str()));
    // A file that exists but is not RIFF shares code -2 with a wrong version; only a file that
    // cannot be found gives -1.
    EXPECT_EQ(archive.errorCode(), -2);
    EXPECT_FALSE(archive.open(scratch.path("missing.mta").c_str()));
    EXPECT_EQ(archive.errorCode(), -1);
    EXPECT_STREQ(archive.errorText(), "ARCHIVE_ERROR_FILE_NOT_FOUND");
    // A successful open clears the code of the failed one before it.
    ArchiveWriter writer;
    // An archive with nothing but its version is valid.
    EXPECT_TRUE(archive.open(writer.write(scratch).c_str()));
    EXPECT_EQ(archive.errorCode(), 0);
}

TEST(TextureArchive, SecondOpenRebuildsTheTree)
{
    TemporaryFolder scratch;
    ArchiveWriter one;
    one.entry("old").face(encode(gradient(2, 2, 3), 0));
    ArchiveWriter two;
    // "INFO" sets the description just as "CONT" does in the first test.
    two.text("INFO", "second").entry("new");
    TextureArchive archive;
    ASSERT_TRUE(archive.open(one.write(scratch, "one.mta").c_str()));
    archive.select(StringTemplate<char>("old"));
    // Decodes a face so that the second open() has to replace a tree that already holds an image.
    ASSERT_NE(archive.face(0), nullptr);
    ASSERT_TRUE(archive.open(two.write(scratch, "two.mta").c_str()));
    // The entry read last stays selected; callers select explicitly.
    ASSERT_NE(archive.selectedEntry(), nullptr);
    EXPECT_STREQ(archive.selectedEntry()->name.c_str(), "new");
    EXPECT_EQ(names(archive.rootFolder().entries), std::vector<std::string>{"new"});
    EXPECT_STREQ(archive.description().c_str(), "second");
}

TEST(TextureArchive, FoldersFollowTheirFolderChunkAndMergeByName)
{
    TemporaryFolder scratch;
    ArchiveWriter writer;
    // A "LIST" whose "FLDR" is not directly before it is skipped; the entry goes to the current folder.
    writer.text("FLDR", "x").entry("c").list().entry("d").close();
    writer.folder("f").entry("a").close().folder("f").entry("b").close();
    // Names end at a NUL.
    writer.chunk("ID  ", Bytes{'n', 'u', 'l', 0, 'x'});
    TextureArchive archive;
    ASSERT_TRUE(archive.open(writer.write(scratch).c_str()));
    ArchiveFolder<STAentry>& root = archive.rootFolder();
    ASSERT_NE(root.find("x"), nullptr);
    // "x" was created by its "FLDR" chunk alone; since its list did not follow directly, nothing
    // was put into it.
    EXPECT_EQ(root.find("x")->entries.count(), 0u);
    // "d" is missing because the whole skipped list is passed over, and "nul" has lost the bytes
    // from its NUL onwards.
    EXPECT_EQ(names(root.entries), (std::vector<std::string>{"c", "nul"}));
    ASSERT_EQ(root.count(), 2u);
    EXPECT_EQ(names(root.find("f")->entries), (std::vector<std::string>{"a", "b"}));
}

TEST(TextureArchive, EntriesSortByteWiseAndCaseSensitively)
{
    TemporaryFolder scratch;
    ArchiveWriter writer;
    // Upper-case letters have smaller byte values than lower-case ones, 'B' being 0x42 and 'a'
    // 0x61, and a name sorts before longer names that begin with it.
    writer.entry("backgrnd").entry("a").entry("B").entry("Backgrnd2");
    TextureArchive archive;
    ASSERT_TRUE(archive.open(writer.write(scratch).c_str()));
    EXPECT_EQ(names(archive.rootFolder().entries),
              (std::vector<std::string>{"B", "Backgrnd2", "a", "backgrnd"}));
    EXPECT_NE(archive.select(StringTemplate<char>("backgrnd")), nullptr);
    EXPECT_EQ(archive.select(StringTemplate<char>("Backgrnd")), nullptr);
    // A failed select() clears the earlier selection instead of keeping "backgrnd".
    EXPECT_EQ(archive.selectedEntry(), nullptr);
}

TEST(TextureArchive, FacesJoinTheEntryNamedLastWherever)
{
    TemporaryFolder scratch;
    ArchiveWriter writer;
    // No entry has been named yet, so this face has nowhere to go and is dropped; the count of 1
    // below proves it.
    writer.face(rawFace(0, 0, 1, 0, {1}));
    writer.folder("f").entry("inner").close();
    // Written in the root after "f" was closed, yet it joins "inner": the last entry named counts,
    // not the current folder.
    writer.face(rawFace(8, 7, 4, 0xC2, {}));
    TextureArchive archive;
    ASSERT_TRUE(archive.open(writer.write(scratch).c_str()));
    const STAentry* inner = archive.rootFolder().find("f")->entries.find("inner");
    ASSERT_EQ(inner->faceCount, 1);
    const STAface& face = inner->faces[0];
    EXPECT_EQ(face.width, 256u);
    EXPECT_EQ(face.height, 128u);
    EXPECT_EQ(face.channels, 4);
    EXPECT_EQ(face.codec, 2);
    EXPECT_EQ(face.kind, ContentKind::WorldSpaceNormalMap);
    // The size covers the eight header bytes, and the payload here is empty.
    EXPECT_EQ(face.size, 8u);
    EXPECT_EQ(archive.rootFolder().entries.count(), 0u);
}

TEST(TextureArchive, DamagedFacesGiveNullEachTimeWithAReport)
{
    TemporaryFolder scratch;
    const GenericImage image = gradient(16, 16, 3);
    const Bytes raw = pixelsOf(image);
    ImageField stream;
    ASSERT_NE(compressImage(image, stream, ImageCodec::Bzip2), 0u);
    const Bytes bzip2(stream.begin() + 8, stream.end());
    // A sound stream of 16 * 8 * 3 = 384 bytes, put behind a header that promises 768.
    ImageField halfStream;
    GenericImage half(16, 8, 3);
    std::memset(half.data(), 0x33, half.byteCount());
    ASSERT_NE(compressImage(half, halfStream, ImageCodec::Bzip2), 0u);
    struct Case
    {
        const char* what;
        Bytes face;
        std::string message;
    };
    // The two exponent cases guard the size arithmetic: 16 + 16 gives 2^32 pixels, which would be
    // 0 in 32 bits, and 31 + 31 with four channels gives 2^64 bytes, which would be 0 in 64.
    const Case cases[] = {
        {"codec 3", encode(image, ImageCodec::Png), "TextureArchive: unexpected codec: 3"},
        {"codec 1", rawFace(4, 4, 3, 1, raw), "Built-in compression is no longer supported"},
        {"a payload under eight bytes", Bytes{0, 0, 0, 0, 4}, "TextureArchive: face too short"},
        {"a raw payload one byte short", rawFace(4, 4, 3, 0, Bytes(raw.begin(), raw.end() - 1)),
         "TextureArchive: face too short"},
        {"a bzip2 stream of half the pixels",
         rawFace(4, 4, 3, 2, Bytes(halfStream.begin() + 8, halfStream.end())),
         "TextureArchive: BZ2-decompression failed (stream shorter than the face)"},
        {"a bzip2 stream cut short", rawFace(4, 4, 3, 2, Bytes(bzip2.begin(), bzip2.begin() + 30)),
         "TextureArchive: BZ2-decompression failed (BZ2_error: 'BZ_UNEXPECTED_EOF')"},
        {"no bzip2 stream", rawFace(4, 4, 3, 2, raw),
         "TextureArchive: BZ2-decompression failed (BZ2_error: 'BZ_DATA_ERROR_MAGIC')"},
        {"exponents of 31", rawFace(31, 31, 4, 0, raw), "TextureArchive: invalid face header"},
        {"exponents whose product wraps in 32 bits", rawFace(16, 16, 4, 0, raw),
         "TextureArchive: invalid face header"},
        {"no channels", rawFace(4, 4, 0, 0, raw), "TextureArchive: invalid face header"},
        {"nine channels", rawFace(4, 4, 9, 0, raw), "TextureArchive: invalid face header"},
        // Within the pixel limit, but longer than any texture that can be drawn: refused before a few
        // dozen bytes of bzip2 data are decoded into 256 MiB.
        {"a side of 65536 pixels", rawFace(12, 16, 1, 2, Bytes(bzip2.begin(), bzip2.begin() + 40)),
         "TextureArchive: face side above 16384 pixels"},
        {"a raw face of 16384 x 16384 pixels behind a few bytes", rawFace(14, 14, 4, 0, raw),
         "TextureArchive: face too short"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ArchiveWriter writer;
        // The good second face shows that damage stays within its own slot.
        writer.entry("e").face(test.face).face(encode(image, 0));
        TextureArchive archive;
        ASSERT_TRUE(archive.open(writer.write(scratch).c_str()));
        archive.select(StringTemplate<char>("e"));
        // Created after open() and select(), so that only reports made while decoding are
        // collected.
        ShownMessages messages;
        EXPECT_EQ(archive.face(0), nullptr);
        // A failure is not remembered: the second call tries again and reports again, hence two
        // equal messages.
        EXPECT_EQ(archive.face(0), nullptr);
        EXPECT_EQ(ShownMessages::texts(), (std::vector<std::string>{test.message, test.message}));
        GenericImage* out[2] = {};
        // The result is false if one face fails, but the others are still decoded and handed out.
        EXPECT_FALSE(archive.decodeFaces(out));
        EXPECT_EQ(out[0], nullptr);
        ASSERT_NE(out[1], nullptr);
        EXPECT_EQ(pixelsOf(*out[1]), raw);
    }
}

TEST(TextureArchive, FacesBeyondTheLastSlotAreIgnored)
{
    TemporaryFolder scratch;
    ArchiveWriter writer;
    writer.entry("many");
    // Each face is a single pixel holding its own index, so a face in the wrong slot would be
    // noticed.
    for (unsigned i = 0; i < 300; ++i)
        writer.face(rawFace(0, 0, 1, 0, {static_cast<unsigned char>(i)}));
    TextureArchive archive;
    ASSERT_TRUE(archive.open(writer.write(scratch).c_str()));
    archive.select(StringTemplate<char>("many"));
    EXPECT_EQ(archive.selectedEntry()->faceCount, 255);
    ASSERT_NE(archive.face(254), nullptr);
    // Slot 254 is the last one. Had later faces overwritten it, the value would differ, for
    // example 299 - 256 = 43 for the final face.
    EXPECT_EQ(archive.face(254)->data()[0], 254);
    EXPECT_EQ(archive.face(255), nullptr);
}

TEST(TextureArchive, FoldersDeeperThanTheStackAreSkipped)
{
    TemporaryFolder scratch;
    ArchiveWriter writer;
    constexpr unsigned levels = 300;
    // Every round names an entry in the current folder and then goes one folder deeper, so "at1"
    // is in the root and "at300" would be 299 folders down.
    for (unsigned i = 1; i <= levels; ++i)
        writer.entry("at" + std::to_string(i)).folder("n");
    for (unsigned i = 1; i <= levels; ++i)
        writer.close();
    TextureArchive archive;
    ASSERT_TRUE(archive.open(writer.write(scratch).c_str()));
    // The root holds "at1"; the folder at depth d holds "at(d + 1)" while it was entered.
    unsigned depth = 0;
    std::string lastEntry;
    for (ArchiveFolder<STAentry>* folder = &archive.rootFolder(); folder != nullptr;
         folder = folder->find("n")) {
        if (folder->entries.count() > 0)
            lastEntry = folder->entries.at(0)->name.c_str();
        ++depth;
    }
    EXPECT_EQ(lastEntry, "at256");
    // The root and 256 nested folders. The deepest one was created by its "FLDR" but never
    // entered, so it is empty, and "at256" lies one level above it.
    EXPECT_EQ(depth, 257u);
    // Leaving the skipped lists must not upset the stack: after open() the archive is back at the
    // root.
    EXPECT_EQ(archive.folderDepth(), 0u);
}
