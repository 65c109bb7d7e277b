// Draws the data files pixel by pixel and writes them through the project's own PNG and JPEG
// writers, its image fields and its RIFF writer, so that the data folder holds nothing downloaded: the
// sample graph mesh is built through the graph-mesh writer, the sample CGS geometries imported from OBJ
// models written before them.
#include "app/data_files.h"

#include "geometry/cgs.h"
#include "geometry/converter/obj_converter.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "image/image_format.h"
#include "image/jpeg.h"
#include "image/png_cpp.h"
#include "io/riff_handler.h"
#include "io/xml.h"
#include "string/name64.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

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

// The console background: a dark blue gradient with faint diagonal lines. It is opaque RGBA, like the
// icon frame, so that the driver builds the mipmaps of both with one program at start-up.
GenericImage background()
{
    return draw(256, 256, 4, [](unsigned x, unsigned y, unsigned char* pixel) {
        const bool line = (x + y) % 32 < 2;
        pixel[0] = static_cast<unsigned char>(10 + y / 16 + (line ? 12 : 0));
        pixel[1] = static_cast<unsigned char>(20 + y / 10 + (line ? 12 : 0));
        pixel[2] = static_cast<unsigned char>(50 + y / 3 + (line ? 16 : 0));
        pixel[3] = 255;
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

// Writes one image file through the writer; false with the reason in error.
bool writeImageFile(const std::string& path, std::string& error, const std::function<void(std::FILE*)>& write)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write '" + path + "'";
        return false;
    }
    try {
        write(file);
    } catch (const std::exception& exception) {
        std::fclose(file);
        error = exception.what();
        return false;
    }
    return std::fclose(file) == 0 || (error = "cannot complete '" + path + "'", false);
}

bool writeFormat(ImageFormat& format, const GenericImage& image, const std::string& path, std::string& error)
{
    return writeImageFile(path, error, [&](std::FILE* file) { format.saveToFilePointer(image, file); });
}

// A baseline JPEG of quality 90 (the format object only reads).
bool writeJpegFile(const GenericImage& image, const std::string& path, std::string& error)
{
    return writeImageFile(path, error, [&](std::FILE* file) { writeJpeg(image, file, 90); });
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

// The map's icon of lights: a sun with eight rays.
GenericImage lightIcon()
{
    const unsigned char yellow[3] = {250, 210, 40};
    return symbol(64, yellow, [](float u, float v) {
        const float r = std::sqrt(u * u + v * v);
        const float turn = std::atan2(v, u) * 4 / std::numbers::pi_v<float>;
        return r < 0.45f || (r > 0.6f && r < 0.95f && std::fabs(turn - std::round(turn)) < 0.18f);
    });
}

// The map's icon of gravity centres: a ball in a ring.
GenericImage gravityIcon()
{
    const unsigned char blue[3] = {60, 110, 240};
    return symbol(64, blue, [](float u, float v) {
        const float r = std::sqrt(u * u + v * v);
        return r < 0.35f || (r > 0.7f && r < 0.92f);
    });
}

// Entries "backgrnd" (the console background), "gravity" and "light" (the map's icons).
bool writeArchive(const std::string& path, std::string& error)
{
    RiffChunk top(nullptr, "RIFF", nullptr, 0);
    const unsigned char version[4] = {3, 1, 0, 0}; // 259
    top.append("VERS", version, 4);
    top.append("INFO", "VestrelEdit textures", 20);
    const std::pair<const char*, GenericImage> entries[] = {
        {"backgrnd", background()}, {"gravity", gravityIcon()}, {"light", lightIcon()}};
    for (const auto& [name, image] : entries) {
        top.append("ID  ", name, unsigned(std::strlen(name)));
        ImageField field;
        if (compressImage(image, field, ImageCodec::Bzip2) == 0) {
            error = imageCodecError.c_str();
            return false;
        }
        top.append("FACE", field.data(), field.count());
    }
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

// ---- the sample geometry: a buggy ---------------------------------------------------------------

// The paint texture: light grey with a darker band and a red stripe along it.
GenericImage buggyPaint()
{
    return draw(64, 64, 3, [](unsigned x, unsigned y, unsigned char* pixel) {
        const bool band = y >= 24 && y < 40;
        const bool stripe = y >= 30 && y < 34;
        const unsigned char grey = static_cast<unsigned char>(band ? 150 : 225 - (x % 16 == 0 ? 20 : 0));
        pixel[0] = stripe ? 200 : grey;
        pixel[1] = stripe ? 40 : grey;
        pixel[2] = stripe ? 40 : grey;
    });
}

// OBJ text built up group by group: boxes with texture coordinates per face and tyres of two rims
// closed by fans around their centres.
struct ObjText
{
    std::string text;
    unsigned vertices = 0;
    unsigned coordinates = 0;

    static std::string number(double value)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.4f", value);
        return buffer;
    }
    unsigned vertex(double x, double y, double z)
    {
        text += "v " + number(x) + " " + number(y) + " " + number(z) + "\n";
        return ++vertices;
    }
    void box(const char* name, const char* material, const double (&low)[3], const double (&high)[3])
    {
        text += std::string("g ") + name + "\nusemtl " + material + "\n";
        unsigned corner[8];
        for (unsigned i = 0; i < 8; ++i)
            corner[i] = vertex(i & 4 ? high[0] : low[0], i & 2 ? high[1] : low[1], i & 1 ? high[2] : low[2]);
        text += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        const unsigned t = coordinates;
        coordinates += 4;
        // Corners counter-clockwise seen from outside: -x, +x, -y, +y, -z, +z.
        const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                      {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& face : faces) {
            text += "f";
            for (unsigned k = 0; k < 4; ++k) {
                // Appended piece by piece: one concatenated temporary trips GCC 12's -Wrestrict at -O3.
                text += ' ';
                text += std::to_string(corner[face[k]]);
                text += '/';
                text += std::to_string(t + 1 + k);
            }
            text += "\n";
        }
    }
    // A tyre turning about the x axis through (x, y, z).
    void tyre(const char* name, const char* material, unsigned sides, double radius, double halfWidth,
              double x, double y, double z)
    {
        text += std::string("g ") + name + "\nusemtl " + material + "\n";
        std::vector<unsigned> rim[2];
        for (unsigned s = 0; s < 2; ++s)
            for (unsigned i = 0; i < sides; ++i) {
                const double angle = 2 * 3.14159265358979 * i / sides;
                rim[s].push_back(vertex(x + (s ? halfWidth : -halfWidth), y + radius * std::sin(angle),
                                        z + radius * std::cos(angle)));
            }
        const unsigned centre[2] = {vertex(x - halfWidth, y, z), vertex(x + halfWidth, y, z)};
        for (unsigned i = 0; i < sides; ++i) {
            const unsigned j = (i + 1) % sides;
            text += "f " + std::to_string(rim[0][i]) + " " + std::to_string(rim[0][j]) + " " +
                    std::to_string(rim[1][j]) + " " + std::to_string(rim[1][i]) + "\n";
            text += "f " + std::to_string(centre[0]) + " " + std::to_string(rim[0][j]) + " " +
                    std::to_string(rim[0][i]) + "\n";
            text += "f " + std::to_string(centre[1]) + " " + std::to_string(rim[1][i]) + " " +
                    std::to_string(rim[1][j]) + "\n";
        }
    }
};

// OBJ text of the buggy: groups "body" and "cabin" (boxes in "paint", texture coordinates per face)
// and four 16-sided wheels in "rubber".
std::string buggyObj()
{
    ObjText obj{"# VestrelEdit sample: a buggy\nmtllib buggy.mtl\n"};
    obj.box("body", "paint", {-1, 0.3, -2}, {1, 0.8, 2});
    obj.box("cabin", "paint", {-0.7, 0.8, -0.8}, {0.7, 1.4, 0.8});
    obj.tyre("wheel_fl", "rubber", 16, 0.4, 0.15, -1.15, 0.4, 1.3);
    obj.tyre("wheel_fr", "rubber", 16, 0.4, 0.15, 1.15, 0.4, 1.3);
    obj.tyre("wheel_rl", "rubber", 16, 0.4, 0.15, -1.15, 0.4, -1.3);
    obj.tyre("wheel_rr", "rubber", 16, 0.4, 0.15, 1.15, 0.4, -1.3);
    return obj.text;
}

const char* const buggyMtl = "# VestrelEdit sample: the buggy's materials\n"
                             "newmtl paint\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0.3 0.3 0.3\nNs 20\n"
                             "map_Kd buggy_paint.png\n"
                             "newmtl rubber\nKa 0.05 0.05 0.05\nKd 0.1 0.1 0.1\nKs 0 0 0\nNs 1\n";

bool writeText(const std::string& path, const std::string& text, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        if (file)
            std::fclose(file);
        error = "cannot write '" + path + "'";
        return false;
    }
    return std::fclose(file) == 0 || (error = "cannot complete '" + path + "'", false);
}

using Object = CGS::SubGeometryA<CGS::StdDef>;

// A closed box hull of eight corners and six quads, its edges generated.
void boxHull(Object::Hull& hull, const double (&low)[3], const double (&high)[3])
{
    hull.resizeVertices(8);
    for (unsigned i = 0; i < 8; ++i) {
        auto& vertex = hull.vertex_field[i];
        vertex.index = i;
        vertex.position[0] = float(i & 4 ? high[0] : low[0]);
        vertex.position[1] = float(i & 2 ? high[1] : low[1]);
        vertex.position[2] = float(i & 1 ? high[2] : low[2]);
    }
    const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    hull.quad_field.setSize(6);
    for (unsigned f = 0; f < 6; ++f) {
        hull.quad_field[f].index = f;
        for (unsigned k = 0; k < 4; ++k)
            hull.quad_field[f].v[k] = &hull.vertex_field[faces[f][k]];
    }
    hull.updateNormals();
    hull.generateEdges();
}

// Names linked and systems set, the geometry checked and written to the path.
bool saveSample(CGS::Geometry<CGS::StdDef>& geometry, const std::string& cgsPath, std::string& error)
{
    geometry.remap(-1);
    geometry.resetSystems();
    if (!geometry.checkIntegrity()) {
        error = CGS::geometryReport.c_str();
        return false;
    }
    if (!geometry.saveToFile(cgsPath.c_str())) {
        error = "cannot write '" + cgsPath + "'";
        return false;
    }
    return true;
}

// The imported buggy as the sample CGS: objects named after their groups, "cabin" a child of "body",
// a box hull and four wheel records on "body"; every vertex stays where the import put it.
bool makeBuggy(const std::string& objPath, const std::string& cgsPath, std::string& error)
{
    CGS::Geometry<CGS::StdDef> geometry;
    Converter::ObjConverter& converter = Converter::objConverter();
    if (!Converter::Root::timedRead(nullptr, converter, geometry, objPath.c_str())) {
        error = converter.errorText().c_str();
        return false;
    }
    const char* names[] = {"body", "cabin", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"};
    if (geometry.object_field.count() != 6) {
        error = "the sample OBJ gave " + std::to_string(geometry.object_field.count()) + " objects";
        return false;
    }
    geometry.remap(-1);
    for (unsigned i = 0; i < 6; ++i)
        geometry.object_field[i].name = names[i];
    geometry.refreshNames();
    Array<Object, Strategy::Adopt> top(5);
    top[0].adopt(geometry.object_field[0]);
    top[0].child_field.setSize(1);
    top[0].child_field[0].adopt(geometry.object_field[1]);
    for (unsigned i = 2; i < 6; ++i)
        top[i - 1].adopt(geometry.object_field[i]);
    geometry.object_field.adoptData(top);
    Object& body = geometry.object_field[0];
    // The importer placed every object at its centre in world coordinates; a child's system, the hull
    // and the wheel records are in body's coordinates, which only body's translation separates from
    // the world.
    const double* centre = body.meta.system + 12;
    for (unsigned c = 0; c < 3; ++c)
        body.child_field[0].meta.system[12 + c] -= centre[c];
    const auto local = [centre](double x, double y, double z, double(&point)[3]) {
        point[0] = x - centre[0];
        point[1] = y - centre[1];
        point[2] = z - centre[2];
    };
    double low[3], high[3];
    local(-1, 0.3, -2, low);
    local(1, 0.8, 2, high);
    boxHull(body.hull, low, high);
    body.wheel_field.setSize(4);
    const double positions[4][3] = {
        {-1.15, 0.4, 1.3}, {1.15, 0.4, 1.3}, {-1.15, 0.4, -1.3}, {1.15, 0.4, -1.3}};
    for (unsigned i = 0; i < 4; ++i) {
        CGS::TWheel<CGS::StdDef>& wheel = body.wheel_field[i];
        wheel.owner = &body;
        wheel.name = names[i + 2];
        local(positions[i][0], positions[i][1], positions[i][2], wheel.position);
        wheel.contraction[1] = 0.2;
        wheel.axis[0] = 1;
        wheel.radius = 0.4;
        wheel.width = 0.3;
        wheel.power = i < 2 ? 0 : 1;
        wheel.zeroEfficiency = 0.5;
        wheel.grip = 1;
        wheel.suspensionStrength = 1;
        wheel.suspensionFriction = 0.5;
        wheel.rotationFriction = 0.1;
        wheel.density = 1;
    }
    return saveSample(geometry, cgsPath, error);
}

// ---- the sample geometry: a trailer ---------------------------------------------------------------

// The trailer's paint: blue planks with dark seams, large enough for the texture commands to shrink.
GenericImage trailerPaint()
{
    return draw(128, 128, 3, [](unsigned x, unsigned y, unsigned char* pixel) {
        const bool seam = y % 32 < 2 || x % 64 < 1;
        pixel[0] = static_cast<unsigned char>(seam ? 20 : 40 + (x * 3 + y) % 16);
        pixel[1] = static_cast<unsigned char>(seam ? 30 : 90 + (x + y * 5) % 16);
        pixel[2] = static_cast<unsigned char>(seam ? 60 : 190);
    });
}

const char* const trailerMtl = "newmtl planks\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0.2 0.2 0.2\nNs 10\n"
                               "map_Kd trailer_paint.png\n"
                               "newmtl rubber\nKa 0.05 0.05 0.05\nKd 0.1 0.1 0.1\nKs 0 0 0\nNs 1\n";

// Values for the class "vehicle" of classes/vehicle.xml, as the editor stores them.
const char* const trailerClassValues = "<vehicle><top_speed value=\"25\"/><seats value=\"0\"/>"
                                       "<towable value=\"true\"/><label>trailer</label>"
                                       "<axle><load value=\"1.5\"/></axle></vehicle>";

const char* const vehicleClass = R"(<?xml version="1.0" encoding="UTF-8"?>
<class id="vehicle">
	<attributes>
		<attrib name="top_speed" type="float" range="0, 60" default="20">Top speed in metres per second</attrib>
		<attrib name="seats" type="int" default="2">Seats for passengers</attrib>
		<attrib name="towable" type="bool" default="false">Whether another vehicle may tow it</attrib>
		<attrib name="label" type="string" default="vehicle">The name shown to players</attrib>
		<group name="axle">
			<attrib name="load" type="float" range="0, 10" default="2">Load per axle in tonnes</attrib>
		</group>
	</attributes>
</class>
)";

// The trailer imported from OBJ text written into a scratch folder: a textured box "body" with a lid on
// it, and two loose 24-sided tyres beside it that are no wheels yet. The lid keeps the name the importer
// gives it; the top-level animator "open" lifts and tilts it; the XML text holds "vehicle" values.
bool makeTrailer(const std::string& folder, const std::string& cgsPath, std::string& error)
{
    const std::string scratch = folder + "/trailer_source";
    std::error_code made;
    std::filesystem::create_directories(scratch, made);
    if (made) {
        error = made.message();
        return false;
    }
    ObjText obj{"mtllib trailer.mtl\n"};
    obj.box("body", "planks", {-0.8, 0.4, -1.2}, {0.8, 1.0, 1.2});
    obj.box("lid", "planks", {-0.8, 1.0, -1.2}, {0.8, 1.1, 1.2});
    obj.tyre("tyre_l", "rubber", 24, 0.35, 0.1, -0.95, 0.35, 0);
    obj.tyre("tyre_r", "rubber", 24, 0.35, 0.1, 0.95, 0.35, 0);
    CGS::Geometry<CGS::StdDef> geometry;
    bool written = writeFormat(ImageFormats::png(), trailerPaint(), scratch + "/trailer_paint.png", error) &&
                   writeText(scratch + "/trailer.mtl", trailerMtl, error) &&
                   writeText(scratch + "/trailer.obj", obj.text, error);
    if (written) {
        Converter::ObjConverter& converter = Converter::objConverter();
        written =
            Converter::Root::timedRead(nullptr, converter, geometry, (scratch + "/trailer.obj").c_str());
        if (!written)
            error = converter.errorText().c_str();
    }
    std::filesystem::remove_all(scratch, made);
    if (!written)
        return false;
    StringTemplate<char> lid;
    lid.setInt64(stringToName64("lid"));
    if (geometry.object_field.count() != 4 || geometry.object_field[1].name != lid) {
        error = "the trailer OBJ gave " + std::to_string(geometry.object_field.count()) + " objects";
        return false;
    }
    geometry.remap(-1);
    geometry.object_field[0].name = "body";
    geometry.object_field[2].name = "tyre_l";
    geometry.object_field[3].name = "tyre_r";
    geometry.refreshNames();
    geometry.animator_field.setSize(1);
    CGS::AnimatorA<CGS::StdDef>& open = geometry.animator_field[0];
    open.name = "open";
    open.objectTraces.setSize(1);
    open.objectTraces[0].name = lid;
    open.objectTraces[0].steps.setSize(2);
    open.objectTraces[0].steps[0] = {0, 1, {}, {}, {0, 0.4, 0, 0, 0, 0}};
    open.objectTraces[0].steps[1] = {1, 2, {}, {}, {0, 0, 0, -30, 0, 0}};
    open.objectTraces[0].updateSlopes();
    geometry.xml = trailerClassValues;
    return saveSample(geometry, cgsPath, error);
}

// The sample map with its elements and attributes in the order the map editor writes them, so that a
// saved copy is the same file: lights, a gravity centre, two buggies, a race track, a road track of
// three nodes bending the road along two connections into a split junction, and a pit volume,
// importing the sample buggy and road beside it. Written through the XML writer the editor saves with.
const char* const circuitMap = R"(<?xml version="1.0" encoding="UTF-8" ?>
<map>
  <info>
    <identity>Samples/Circuit</identity>
    <artist>VestrelEdit</artist>
    <abstract>A small circuit: a race track with three checkpoints and two start positions, two buggies, a pit volume, a sun and a lamp.</abstract>
    <history>
      <entry user="vestrel" software="VestrelEdit" date="2026 Dec 15" time="00:00" version="1.0">Drawn by the data tool</entry>
    </history>
  </info>
  <environment cube=":" color="0.55,0.7,0.9" gravity="0,-9.81,0" atmosphere_density="1">
    <light name="sun" position="-8,6,-6" direction="0,-1,0" y_align="0,0,1" type="direct" color="1,0.95,0.85" spot_cutoff="45" attenuation="1,0,0" spot_exponent="5" />
    <light name="lamp" position="-8,4,6" direction="1,0,0" y_align="0,1,0" type="omni" color="1,0.6,0.2" spot_cutoff="45" attenuation="1,0.05,0" spot_exponent="5" />
    <gravity_center name="core" position="6,4,-4" mass="1000" />
  </environment>
  <data>
    <import name="buggy" src="buggy.cgs" />
    <import name="road" src="road.gra" />
  </data>
  <geometries>
    <geometry type="Physical" src="buggy" name="parked" position="-6,0,-4" x_align="1,0,0" y_align="0,1,0" spawn_count="1" appear_after_seconds="0" respawn_after_seconds="1" />
    <geometry type="Item" src="buggy" name="prize" position="6,0,8" x_align="0,0,1" y_align="0,1,0" spawn_count="2" appear_after_seconds="5" respawn_after_seconds="10">
      <effect type="score" name="bonus" strength="100" />
    </geometry>
  </geometries>
  <tracks>
    <track loop="true" name="circuit">
      <start_positions>
        <location name="pole" position="-2,0,-10" direction="0,0,1" y_align="0,1,0" order="1" />
        <location name="second" position="2,0,-12" direction="0,0,1" y_align="0,1,0" order="2" />
      </start_positions>
      <checkpoints>
        <shape type="circle" radius="3" name="gate0" position="0,2,0" x_align="1,0,0" y_align="0,1,0" order="1" />
        <shape type="rectangle" width="8" height="4" name="gate1" position="10,2,10" x_align="0,0,1" y_align="0,1,0" order="2" />
        <shape type="ellipse" radius0="4" radius1="2" name="finish" position="-10,2,10" x_align="0,0,1" y_align="0,1,0" order="3" />
      </checkpoints>
    </track>
  </tracks>
  <xtracks>
    <track name="road">
      <nodes>
        <node id="0" name="node0" position="-12,0,11" direction="-1,0,0" y_align="0,1,0" width="1" height="1" />
        <node id="1" name="node1" position="-2,0,11" direction="-1,0,0" y_align="0,1,0" width="1" height="1" />
        <node id="2" name="node2" position="8,0,11" direction="-1,0,0" y_align="0,1,0" width="1" height="1" outbound="road.gra[Split]" />
      </nodes>
      <connections>
        <connection id="3" name="connection3" position="-7,0,11" tile="road.gra" repetitive="true">
          <from id="0" slot="0" flipped="false" outbound="true" />
          <to id="1" slot="0" flipped="true" outbound="false" />
        </connection>
        <connection id="4" name="connection4" position="3,0,11" tile="road.gra" repetitive="true">
          <from id="1" slot="0" flipped="false" outbound="true" />
          <to id="2" slot="0" flipped="true" outbound="false" />
        </connection>
      </connections>
    </track>
  </xtracks>
  <effects>
    <volume radius="3" height="2" type="cylinder" name="pit" position="-6,0,-4" direction="0,1,0" y_align="1,0,0" order="0">
      <effect type="repair" name="repair" strength="0.5" />
      <effect type="refuel" name="refuel" strength="1" />
    </volume>
  </effects>
</map>
)";

// The map editor refuses to export into a folder that is missing, so the data folder ships the one
// "config.cfg" names.
const char* const exportedReadme =
    "Maps exported from the editor land here: \"map/export_to\" in config.cfg names "
    "this folder.\n";

bool writeCircuit(const std::string& path, std::string& error)
{
    try {
        XML::Container document;
        document.loadFromMemory(circuitMap);
        document.saveToFile(path.c_str());
        return true;
    } catch (const std::exception& fault) {
        error = path + ": " + fault.what();
        return false;
    }
}

// The buggy as OBJ model with its material library and texture, and as the CGS file imported from
// them; the sample map placing it.
bool writeSamples(const std::string& folder, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = made.message();
        return false;
    }
    return writeFormat(ImageFormats::png(), buggyPaint(), folder + "/buggy_paint.png", error) &&
           writeText(folder + "/buggy.mtl", buggyMtl, error) &&
           writeText(folder + "/buggy.obj", buggyObj(), error) &&
           makeBuggy(folder + "/buggy.obj", folder + "/buggy.cgs", error) &&
           makeTrailer(folder, folder + "/trailer.cgs", error) &&
           writeCircuit(folder + "/circuit.map", error);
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
                                                   "samples/road.gra",
                                                   "samples/buggy.obj",
                                                   "samples/buggy.mtl",
                                                   "samples/buggy_paint.png",
                                                   "samples/buggy.cgs",
                                                   "samples/trailer.cgs",
                                                   "classes/vehicle.xml",
                                                   "samples/circuit.map",
                                                   "exported/README"};
    return names;
}

bool writeDataFiles(const std::string& folder, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(folder + "/resources", made);
    if (!made)
        std::filesystem::create_directories(folder + "/samples", made);
    if (!made)
        std::filesystem::create_directories(folder + "/classes", made);
    if (!made)
        std::filesystem::create_directories(folder + "/exported", made);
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
           writeJpegFile(trackTexture(), resources + "track_texture.jpg", error) &&
           writeJpegFile(trackBumpMap(), resources + "track_bump_map.jpg", error) &&
           writeFormat(ImageFormats::png(), symbol(32, white, chequer), resources + "goal.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, yellow, ring), resources + "checkpoint.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, red, cross), resources + "clear.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, green, triangle), resources + "start.png", error) &&
           writeFormat(ImageFormats::png(), symbol(32, orange, dot), resources + "track_node.png", error) &&
           writeIcon(iconImages(), folder + "/vestrel.ico", error) &&
           writeRoad(folder + "/samples/road.gra", error) && writeSamples(folder + "/samples", error) &&
           writeText(folder + "/classes/vehicle.xml", vehicleClass, error) &&
           writeText(folder + "/exported/README", exportedReadme, error);
}

} // namespace App
