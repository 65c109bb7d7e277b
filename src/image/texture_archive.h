// The read-only texture archive "archive.mta": a RIFF file holding a tree of named folders whose named
// entries hold up to 255 faces each, every face a compressed-image field. Opening reads only the tree
// and the face headers; a face's pixels are read and decoded the first time they are asked for, and
// kept. The display engine turns a selected entry into a GL texture and leaves it in the entry.
#pragma once

#include "container/object_list.h"
#include "container/sortedlist.tpl.h"
#include "general/zk_object.h"
#include "image/generic_image.h"
#include "io/file.h"
#include "io/riff_handler.h"
#include "string/str_class.h"

#include <cstdint>
#include <memory>

// One face of an entry: where its field lies in the file, what its header says, and the image once
// decoded. The header values are kept as the file has them; decoding refuses those that name no
// valid image.
class STAface
{
public:
    STAface() = default;
    STAface(const STAface&) = delete;
    STAface& operator=(const STAface&) = delete;
    virtual ~STAface() = default;

    // Absolute file offset and byte length of the field (the "FACE" payload).
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned char channels = 0;
    unsigned char codec = 0;
    std::int32_t kind = ContentKind::Color;
    // Null until the first successful decode.
    std::unique_ptr<GenericImage> image;
};

// A named texture: one face for a flat texture, six for a cube map.
class STAentry
{
public:
    static constexpr unsigned maximumFaces = 255;

    STAentry() = default;
    STAentry(const STAentry&) = delete;
    STAentry& operator=(const STAentry&) = delete;
    virtual ~STAentry() = default;

    StringTemplate<char> name;
    STAface faces[maximumFaces];
    unsigned char faceCount = 0;
    // The display engine's texture (an Engine::GL::Texture) built from the faces; null until built.
    std::unique_ptr<ZK::Object> texture;
};

// A folder of the archive: it is the name-sorted list of its sub-folders and holds its entries, also
// sorted by name. Names compare byte-wise and case-sensitively.
template <typename Entry> class ArchiveFolder : public Named<List::Vector<ArchiveFolder<Entry>>>
{
public:
    StringTemplate<char> name;
    Named<List::Vector<Entry>> entries;
};

template <typename Entry> class Archive : public RandomAccessFile
{
public:
    static constexpr std::uint32_t archiveVersion = 259;
    // Entries of the folder stack; entry 0 is the root. Folders nested deeper are skipped.
    static constexpr unsigned folderStackSize = 256;

    enum ErrorCode : std::int32_t
    {
        NoError = 0,
        FileNotFound = -1,
        VersionMismatch = -2,
        UnableToReopen = -3,
    };

    Archive();
    ~Archive() override;

    // Reads the archive's tree and keeps the file open for the face reads. False with errorCode()
    // telling why; a successful open resets the code to NoError.
    bool open(const char* path);
    bool open(const StringTemplate<char>& path) { return open(path.c_str()); }
    virtual const char* errorText() const;
    std::int32_t errorCode() const { return error; }

    // Reads one folder level of the tree, the level the reader is at, into the current folder.
    void readFolder(RiffFile& reader);

    const StringTemplate<char>& description() const { return archiveDescription; }
    ArchiveFolder<Entry>& rootFolder() { return root; }
    // The folder at the top of the folder stack; after open, the root.
    ArchiveFolder<Entry>& currentFolder() { return *folderStack[depth]; }
    unsigned folderDepth() const { return depth; }

    // The entry that face operations work on, or null.
    Entry* selectedEntry() const { return selected; }
    void select(Entry* entry) { selected = entry; }
    // Looks the name up among the entries of the current folder and selects the result, possibly null.
    Entry* select(const StringTemplate<char>& name)
    {
        selected = currentFolder().entries.find(name);
        return selected;
    }

protected:
    // Called for every chunk of a folder level that is neither "FLDR" nor "LIST".
    virtual void handleChunk(RiffFile& reader, ArchiveFolder<Entry>& folder);
    // A chunk's payload as a name: up to the first NUL, blanks, TABs, CR and LF removed at both ends.
    static StringTemplate<char> readName(RiffFile& reader);

    Entry* selected = nullptr;
    StringTemplate<char> archiveDescription;
    ArchiveFolder<Entry> root;
    ArchiveFolder<Entry>* folderStack[folderStackSize];
    unsigned char depth = 0;
    std::uint32_t version = archiveVersion;
    std::int32_t error = NoError;
};

// The archive with its meaning for textures: "ID  " chunks name entries, "FACE" chunks add faces to
// the entry named last. Faces are decoded on first use.
class TextureArchive : public Archive<STAentry>
{
public:
    // The selected entry's face image, decoded and kept on first use; null when there is no such face
    // or it cannot be read or decoded. A face that fails is reported each time it is asked for, and
    // the next call tries again.
    GenericImage* face(unsigned index);
    // out[i] := face(i) for every face of the selected entry; out holds that many references. Returns
    // the face count (0 without a selected entry).
    unsigned faces(GenericImage** out);

    // The same operations under the names the later subsystems use.
    GenericImage* decodeFace(unsigned index) { return face(index); }
    // True when the selected entry has faces and every one decoded.
    bool decodeFaces(GenericImage** out);

protected:
    void handleChunk(RiffFile& reader, ArchiveFolder<STAentry>& folder) override;

private:
    bool decodeInto(const STAface& face, const std::uint8_t* block, GenericImage& image);
};

extern template class Archive<STAentry>;
