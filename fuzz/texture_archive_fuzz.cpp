// The texture archive on arbitrary bytes: the open reads the folder tree, then every face of every
// entry is decoded and read whole, as the texture browser does when it shows the whole archive.
#include "image/texture_archive.h"
#include "image_fuzz.h"
#include "memory_file.h"

namespace {

void decodeEverything(TextureArchive& archive, ArchiveFolder<STAentry>& folder, unsigned depth)
{
    if (depth > TextureArchive::folderStackSize)
        return;
    for (STAentry* entry : folder.entries) {
        archive.select(entry);
        GenericImage* faces[STAentry::maximumFaces];
        const unsigned count = archive.faces(faces);
        for (unsigned index = 0; index < count; ++index)
            if (faces[index] != nullptr)
                readWhole(*faces[index]);
    }
    for (ArchiveFolder<STAentry>* child : folder)
        decodeEverything(archive, *child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file;
    TextureArchive archive;
    if (archive.open(file.hold(data, size).c_str()))
        decodeEverything(archive, archive.rootFolder(), 0);
    return 0;
}
