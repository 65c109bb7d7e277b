// Draws the data files pixel by pixel and writes them through the project's own PNG and JPEG
// writers, its image fields and its RIFF writer, and builds the sample graph mesh through the
// graph-mesh writer, so that the data folder holds nothing downloaded.
#include "app/data_files.h"

#include "geometry/graph_mesh/graph_mesh.h"

#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "image/image_format.h"
#include "image/png_cpp.h"
#include "io/riff_handler.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <jpeglib.h>

namespace App {

namespace {

using Painter = std::function<void(unsigned x, unsigned y, unsigned char* pixel)>;

GenericImage draw(unsigned width, unsigned height, unsigned char channels, const Painter& paint)
{
    GenericImage image(width, height, channels);
    unsigned char pixel[4];
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            paint(x, y, pixel);
            image.setPixel(x, y, pixel);
        }
    return image;
}

// The console background: a dark blue gradient with faint diagonal lines.
GenericImage background()
{
    return draw(256, 256, 3, [](unsigned x, unsigned y, unsigned char* pixel) {
        const bool line = (x + y) % 32 < 2;
        pixel[0] = static_cast<unsigned char>(10 + y / 16 + (line ? 12 : 0));
        pixel[1] = static_cast<unsigned char>(20 + y / 10 + (line ? 12 : 0));
        pixel[2] = static_cast<unsigned char>(50 + y / 3 + (line ? 16 : 0));
    });
}

// A square symbol on a transparent ground: inside(x, y) in [-1, 1] says where the colour goes.
GenericImage symbol(unsigned size, const unsigned char (&colour)[3],
                    const std::function<bool(float, float)>& inside)
{
    return draw(size, size, 4, [&](unsigned x, unsigned y, unsigned char* pixel) {
        const float u = (float(x) + 0.5f) / float(size) * 2 - 1;
        const float v = (float(y) + 0.5f) / float(size) * 2 - 1;
        const bool on = inside(u, v);
        for (int c = 0; c < 3; ++c)
            pixel[c] = colour[c];
        pixel[3] = on ? 255 : 0;
    });
}

GenericImage iconFrame()
{
    const unsigned char white[3] = {235, 235, 235};
    return symbol(64, white, [](float u, float v) { return std::fabs(u) > 0.88f || std::fabs(v) > 0.88f; });
}

GenericImage trackTexture()
{
    return draw(256, 256, 3, [](unsigned x, unsigned y, unsigned char* pixel) {
        // Asphalt: a fixed hash of the position as grain, lighter edge lines.
        const std::uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
        const unsigned grain = 70 + (hash >> 7) % 24;
        const bool edge = x < 8 || x >= 248;
        for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<unsigned char>(edge ? 220 : grain);
    });
}

GenericImage trackBumpMap()
{
    return draw(256, 256, 3, [](unsigned x, unsigned y, unsigned char* pixel) {
        const std::uint32_t hash = (x * 83492791u) ^ (y * 2654435761u);
        const unsigned char height = static_cast<unsigned char>(128 + int((hash >> 9) % 32) - 16);
        pixel[0] = pixel[1] = pixel[2] = height;
    });
}

bool writeFormat(ImageFormat& format, const GenericImage& image, const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write '" + path + "'";
        return false;
    }
    try {
        format.saveToFilePointer(image, file);
    } catch (const std::exception& exception) {
        std::fclose(file);
        error = exception.what();
        return false;
    }
    return std::fclose(file) == 0 || (error = "cannot complete '" + path + "'", false);
}

// A baseline JPEG of a three-channel image through libjpeg, quality 90 (the format object only reads).
bool writeJpeg(const GenericImage& image, const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write '" + path + "'";
        return false;
    }
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    jpeg_stdio_dest(&compressor, file);
    compressor.image_width = image.width();
    compressor.image_height = image.height();
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 90, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    const unsigned stride = image.width() * 3;
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.data() + std::size_t(compressor.next_scanline) * stride);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    if (std::fclose(file) != 0) {
        error = "cannot complete '" + path + "'";
        return false;
    }
    return true;
}

// The PNG bytes of an image, through the PNG format's file writer.
bool pngBytes(const GenericImage& image, std::vector<unsigned char>& bytes, std::string& error)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    if (!file) {
        error = "no temporary file";
        return false;
    }
    ImageFormats::png().saveToFilePointer(image, file.get());
    const long size = std::ftell(file.get());
    std::rewind(file.get());
    bytes.resize(std::size_t(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = "cannot read back the icon image";
        return false;
    }
    return true;
}

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// An icon file whose images are PNGs: the directory, then the images in order.
bool writeIcon(const std::vector<GenericImage>& images, const std::string& path, std::string& error)
{
    std::vector<std::vector<unsigned char>> encoded(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!pngBytes(images[i], encoded[i], error))
            return false;
    std::vector<unsigned char> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, unsigned(images.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<unsigned char>(images[i].width()));
        out.push_back(static_cast<unsigned char>(images[i].height()));
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, std::uint32_t(encoded[i].size()));
        put32(out, offset);
        offset += std::uint32_t(encoded[i].size());
    }
    for (const std::vector<unsigned char>& bytes : encoded)
        out.insert(out.end(), bytes.begin(), bytes.end());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if ((file && std::fclose(file) != 0) || !written) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

GenericImage iconImage(unsigned size)
{
    const unsigned char blue[3] = {40, 110, 210};
    // A "V" on a rounded square.
    return draw(size, size, 4, [size, blue](unsigned x, unsigned y, unsigned char* pixel) {
        const float u = (float(x) + 0.5f) / float(size) * 2 - 1;
        const float v = (float(y) + 0.5f) / float(size) * 2 - 1;
        const bool square = std::fabs(u) < 0.9f && std::fabs(v) < 0.9f;
        const bool letter = v > -0.6f && v < 0.65f && std::fabs(std::fabs(u) - (0.65f - v) * 0.45f) < 0.12f;
        for (int c = 0; c < 3; ++c)
            pixel[c] = letter ? 255 : blue[c];
        pixel[3] = square ? 255 : 0;
    });
}

std::vector<GenericImage> iconImages()
{
    std::vector<GenericImage> images;
    images.push_back(iconImage(32));
    images.push_back(iconImage(16));
    return images;
}

bool writeArchive(const std::string& path, std::string& error)
{
    RiffChunk top(nullptr, "RIFF", nullptr, 0);
    const unsigned char version[4] = {3, 1, 0, 0}; // 259
    top.append("VERS", version, 4);
    top.append("INFO", "VestrelEdit textures", 20);
    top.append("ID  ", "backgrnd", 8);
    ImageField field;
    if (compressImage(background(), field, ImageCodec::Bzip2) == 0) {
        error = imageCodecError.c_str();
        return false;
    }
    top.append("FACE", field.data(), field.count());
    if (!top.writeFile(path.c_str())) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

// A road cross-section from the right kerb to the left one (the graph runs towards -x): kerbs 0.04
// high and 0.05 wide, a crown 0.05 high curved between the road edges. The physical graph has the
// same nodes joined straight; both profiles run straight from -1 to 1.
void buildRoad(GraphMesh& mesh)
{
    const float points[][2] = {{1.0f, 0.0f},  {0.95f, 0.04f},  {0.9f, 0.0f}, {0.0f, 0.05f},
                               {-0.9f, 0.0f}, {-0.95f, 0.04f}, {-1.0f, 0.0f}};
    const unsigned count = sizeof points / sizeof points[0];
    for (Graph* graph : {&mesh.graph, &mesh.physical_graph}) {
        for (unsigned i = 0; i < count; ++i) {
            Graph::Node node;
            node.position = {points[i][0], points[i][1]};
            node.in_edge = i > 0 ? i - 1 : Graph::noEdge;
            node.out_edge = i + 1 < count ? i : Graph::noEdge;
            graph->nodes.append(node);
        }
        for (unsigned i = 0; i + 1 < count; ++i) {
            Graph::Edge edge;
            edge.node = {i, i + 1};
            // The crown is curved in the visual graph only.
            const bool crown = graph == &mesh.graph && (i == 2 || i == 3);
            edge.control[0] = crown && i == 3 ? 1.0f : 0.0f;
            edge.control[1] = crown && i == 2 ? 1.0f : 0.0f;
            graph->edges.append(edge);
        }
        graph->nodes[3].direction = {-1, 0};
        graph->computeDistances();
    }
    for (float x : {-1.0f, 1.0f}) {
        Profile::Node node;
        node.position = {x, 0};
        mesh.profile.append(node);
        mesh.physical_profile.append(node);
    }
}

bool writeRoad(const std::string& path, std::string& error)
{
    try {
        GraphMesh mesh;
        buildRoad(mesh);
        mesh.writeXML(path.c_str());
        return true;
    } catch (const std::exception& fault) {
        error = path + ": " + fault.what();
        return false;
    }
}

} // namespace

const std::vector<std::string>& dataFileNames()
{
    static const std::vector<std::string> names = {"archive.mta",
                                                   "resources/icon_top.png",
                                                   "resources/track_texture.jpg",
                                                   "resources/track_bump_map.jpg",
                                                   "resources/goal.png",
                                                   "resources/checkpoint.png",
                                                   "resources/clear.png",
                                                   "resources/start.png",
                                                   "resources/track_node.png",
                                                   "vestrel.ico",
                                                   "samples/road.gra"};
    return names;
}

bool writeDataFiles(const std::string& folder, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(folder + "/resources", made);
    if (!made)
        std::filesystem::create_directories(folder + "/samples", made);
    if (made) {
        error = made.message();
        return false;
    }
    const std::string resources = folder + "/resources/";
    const unsigned char green[3] = {40, 200, 60};
    const unsigned char yellow[3] = {240, 200, 30};
    const unsigned char red[3] = {220, 50, 40};
    const unsigned char white[3] = {250, 250, 250};
    const unsigned char orange[3] = {250, 140, 20};
    const auto chequer = [](float u, float v) {
        return std::fabs(u) < 0.9f && std::fabs(v) < 0.9f &&
               ((int(std::floor(u * 4)) + int(std::floor(v * 4))) & 1);
    };
    const auto ring = [](float u, float v) {
        const float r = std::sqrt(u * u + v * v);
        return r > 0.6f && r < 0.9f;
    };
    const auto cross = [](float u, float v) {
        return std::fabs(std::fabs(u) - std::fabs(v)) < 0.18f && std::fabs(u) < 0.85f;
    };
    const auto triangle = [](float u, float v) {
        return v > -0.8f && v < 0.8f && std::fabs(u) < (v + 0.8f) * 0.55f;
    };
    const auto dot = [](float u, float v) { return u * u + v * v < 0.36f; };
    return writeArchive(folder + "/archive.mta", error) &&
           writeFormat(ImageFormats::png(), iconFrame(), resources + "icon_top.png", error) &&
           writeJpeg(trackTexture(), resources + "track_texture.jpg", error) &&
           writeJpeg(trackBumpMap(), resources + "track_bump_map.jpg", error) &&
           writeFormat(ImageFormats::png(), symbol(32, white, chequer), resources + "goal.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, yellow, ring), resources + "checkpoint.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, red, cross), resources + "clear.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, green, triangle), resources + "start.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, orange, dot), resources + "track_node.png", error) &&
           writeIcon(iconImages(), folder + "/vestrel.ico", error) &&
           writeRoad(folder + "/samples/road.gra", error);
}

} // namespace App
