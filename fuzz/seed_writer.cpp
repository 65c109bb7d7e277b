// Writes the seed files that the project's own writers make into the corpus folder given as argument:
// 24-bit bitmaps, PNG files of every channel count, XML documents in the file layout and compact
// layout, RIFF trees with data chunks, lists and an odd payload, compressed-image fields of every
// codec, and a texture archive with folders, a cube map and faces of each codec. fuzz/make_corpus.sh
// runs it.
#include "image/bitmap.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "image/png_cpp.h"
#include "io/riff_handler.h"
#include "io/xml.h"
#include "string/string_buffer.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A small image whose samples differ from pixel to pixel.
GenericImage patternImage(unsigned width, unsigned height, unsigned char channels)
{
    GenericImage image(width, height, channels);
    // The factor 37 is odd, so its multiples pass through 256 different byte values before they
    // repeat, and index / 5 shifts the sequence further. The cast keeps the low eight bits: index
    // 5 gives 185 + 1 = 186, index 7 gives 259 + 1 = 260, stored as 4.
    for (std::size_t index = 0; index < image.byteCount(); ++index)
        image.data()[index] = static_cast<unsigned char>(index * 37 + index / 5);
    return image;
}

// Rows of one grey level each: something bzip2 can shrink.
GenericImage bandImage(unsigned width, unsigned height, unsigned char channels)
{
    GenericImage image(width, height, channels);
    // Dividing by the bytes of one row yields the row number, so a row is filled with a single
    // value. For 16 x 8 grey, bytes 0 to 15 become 0, 16 to 31 become 16, and the last row 112.
    // From row 16 on the levels would start again at 0.
    for (std::size_t index = 0; index < image.byteCount(); ++index)
        image.data()[index] = static_cast<unsigned char>(index / (width * channels) * 16);
    return image;
}

bool save(ImageFormat& format, const GenericImage& image, const std::string& path)
{
    // fopen creates no folders, so the target folder must exist already; otherwise the seed counts
    // as failed.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    format.saveToFilePointer(image, file);
    // fclose writes out what is still buffered, so its result belongs to the success of the save.
    return std::fclose(file) == 0;
}

// A map document with attributes of every queried type, texts and references.
void fillMap(XML::Container& document)
{
    XML::Node* map = document.create("map", "");
    map->set("version", "1");
    map->set("scale", "0.5");
    map->set("visible", "TOGGLE");
    // The ampersand and the angle bracket here, and the quotes in the name below, are markup
    // characters, so the writer has to express them as references to give readable XML.
    XML::Node* info = document.create("map/info", "Oval & <hills>");
    info->set("name", "\"test\" track");
    info->set("origin", "1.5,-2,3e2");
    document.create("map/data/import", "")->set("file", "a.cgs");
    document.create("map/data/import", "second")->set("file", "b.cgs");
}

bool saveXml(const std::string& folder)
{
    XML::Container document;
    fillMap(document);
    document.saveToFile((folder + "/writer_map.xml").c_str());
    StringBuffer buffer;
    // The same tree is written a second time, starting at depth 0, so the two seeds differ in
    // layout and not in content.
    XML::Node::writeTo(buffer, document.root, XML::Compact, 0);
    std::ofstream compact(folder + "/writer_map_compact.xml", std::ios::binary);
    compact << buffer.toString().c_str();
    return bool(compact);
}

bool saveRiff(const std::string& folder)
{
    // The top chunk has no parent and is the one held by a unique_ptr. append returns the new
    // chunk, through which the next level is filled; those raw pointers are not deleted here.
    std::unique_ptr<RiffChunk> top(new RiffChunk(nullptr, "RIFF", nullptr, 0));
    const std::uint32_t version = 259;
    top->append("VERS", &version, 4);
    RiffChunk* list = top->append("LIST", nullptr, 0);
    // Three bytes without the terminator make an odd payload, which RIFF pads to an even length.
    // The chunk after it has no payload at all.
    list->append("A   ", "abc", 3);
    list->append("B   ", nullptr, 0);
    RiffChunk* inner = list->append("LIST", nullptr, 0);
    const float values[4] = {1.0f, -2.5f, 0.0f, 1e6f};
    inner->append("DATA", values, sizeof values);
    // Size 6 includes the terminating zero of "track", unlike the names in saveArchive, whose
    // sizes count the letters alone.
    top->append("NAME", "track", 6);
    bool saved = top->writeFile((folder + "/writer_tree.riff").c_str());
    std::unique_ptr<RiffChunk> flat(new RiffChunk(nullptr, "RIFF", nullptr, 0));
    flat->append("DATA", "x", 1);
    return saved && flat->writeFile((folder + "/writer_single.riff").c_str());
}

using Bytes = std::vector<unsigned char>;

// Encodes the image with the codec and copies the result into a plain byte vector. A failed
// compression comes back as an empty vector, which saveBytes reports as a failure.
Bytes field(const GenericImage& image, unsigned codec)
{
    ImageField encoded;
    if (compressImage(image, encoded, codec) == 0)
        return {};
    return Bytes(encoded.begin(), encoded.end());
}

bool saveBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // An empty vector still creates the file, but the result is false, so an encoding that failed
    // in field() reaches the exit code of main.
    return !bytes.empty() && bool(file);
}

bool saveFields(const std::string& folder)
{
    GenericImage normals = patternImage(4, 4, 3);
    // The kind is set before the image is encoded, so the codec meets an image marked as a normal
    // map and not just three plain channels.
    normals.setContentKind(ContentKind::TangentSpaceNormalMap);
    return saveBytes(folder + "/uncompressed_rgb", field(patternImage(4, 2, 3), ImageCodec::Uncompressed)) &&
           saveBytes(folder + "/bzip2_grey", field(bandImage(16, 8, 1), ImageCodec::Bzip2)) &&
           saveBytes(folder + "/png_rgba", field(patternImage(8, 4, 4), ImageCodec::Png)) &&
           saveBytes(folder + "/png_normals", field(normals, ImageCodec::Png));
}

bool saveArchive(const std::string& folder)
{
    std::unique_ptr<RiffChunk> top(new RiffChunk(nullptr, "RIFF", nullptr, 0));
    const std::uint32_t version = 259;
    top->append("VERS", &version, 4);
    top->append("INFO", "test textures", 13);
    // The order of the chunks carries the structure: an "ID  " chunk names an entry and its "FACE"
    // chunks follow it, while "FLDR" names a folder whose content is the "LIST" right after it.
    top->append("ID  ", "plain", 5);
    const Bytes plain = field(patternImage(2, 2, 3), ImageCodec::Uncompressed);
    top->append("FACE", plain.data(), plain.size());
    top->append("FLDR", "sky", 3);
    RiffChunk* sky = top->append("LIST", nullptr, 0);
    sky->append("ID  ", "cube", 4);
    for (unsigned side = 0; side < 6; ++side) {
        // Sides 0, 2 and 4 are 8 x 8 bands in bzip2, sides 1, 3 and 5 are 2 x 2 patterns in PNG,
        // so one entry mixes both codecs and image sizes.
        const Bytes face = side % 2 == 0 ? field(bandImage(8, 8, 3), ImageCodec::Bzip2)
                                         : field(patternImage(2, 2, 3), ImageCodec::Png);
        sky->append("FACE", face.data(), face.size());
    }
    sky->append("FLDR", "night", 5);
    // This list hangs below sky and not below top, which gives the archive a folder inside a
    // folder.
    RiffChunk* night = sky->append("LIST", nullptr, 0);
    night->append("ID  ", "stars", 5);
    const Bytes stars = field(patternImage(4, 1, 1), ImageCodec::Png);
    night->append("FACE", stars.data(), stars.size());
    return top->writeFile((folder + "/writer_archive.mta").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage, 1 that a seed could not be written, 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    // A row of 7 pixels in three channels takes 21 bytes, and BMP rows are padded to a multiple of
    // four, so this seed has padding to skip. After the first failure the remaining writers are
    // not run.
    bool saved = save(ImageFormats::bitmap(), patternImage(7, 3, 3), corpus + "/bmp/writer_rgb.bmp") &&
                 save(ImageFormats::bitmap(), patternImage(5, 2, 1), corpus + "/bmp/writer_grey.bmp");
    for (unsigned char channels = 1; channels <= 4; ++channels)
        saved = saved && save(ImageFormats::png(), patternImage(6, 3, channels),
                              corpus + "/png/writer_" + std::to_string(channels) + "channels.png");
    return saved && saveXml(corpus + "/xml") && saveRiff(corpus + "/riff") &&
                   saveFields(corpus + "/image_field") && saveArchive(corpus + "/texture_archive")
               ? 0
               : 1;
}
