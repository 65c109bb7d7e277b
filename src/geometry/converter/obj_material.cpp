// MTL material libraries: materials with their colours and shininess, and up to two texture layers
// made from the maps (colour merged with transparency, bump converted to a normal map), encoded as
// PNG and shared between materials that use the same maps.
#include "general/log_file.h"
#include "general/parallel_for.h"
#include "geometry/converter/obj_converter.h"
#include "image/compressed_image.h"
#include "image/image_format.h"
#include "io/file.h"
#include "string/convert.h"
#include "string/name64.h"
#include "string/string_list.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace Converter {

namespace {

// The tokens of a map line: blanks and TABs separate, quoted names stay whole.
const Tokenizer::Configuration& mapTokenizer()
{
    // The initialiser of the second static fills in the first. The language runs it once, at the
    // first call, so later calls only return the finished configuration.
    static Tokenizer::Configuration configuration;
    static const bool configured = [] {
        configuration.setSeparators(" ");
        configuration.setTrimmed(" \r\n");
        configuration.setQuotes("'\"");
        configuration.setBrackets("", "");
        configuration.escape = '\\';
        configuration.splitAtBrackets = true;
        configuration.splitAtQuotes = true;
        configuration.tabAsBlank = true;
        return true;
    }();
    (void)configured;
    return configuration;
}

float clampUnit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// The text of whatever a failed image load threw.
StringTemplate<char> loadImage(const StringTemplate<char>& path, GenericImage& image, bool& loaded)
{
    // Cleared before the load, so each way out through a handler leaves it false. Callers decide
    // by this flag and not by the returned text, which is only there to be shown.
    loaded = false;
    try {
        ImageFormat::loadFile(path, image);
        loaded = true;
        return {};
    } catch (const std::bad_alloc&) {
        // No fault of the file: the import fails for lack of memory.
        throw;
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "?";
    }
}

} // namespace

void parseColor(const StringTemplate<char>& text, Math::TVec4<float>& color)
{
    // Set before the count is checked, so alpha becomes 1 even when the text is malformed and the
    // other components stay as they were.
    color.w = 1;
    StringArray parts;
    explode(text.c_str(), ' ', parts);
    if (parts.count() != 3)
        return;
    convert(parts[0].c_str(), color.x);
    convert(parts[1].c_str(), color.y);
    convert(parts[2].c_str(), color.z);
}

// Folds only the letters A to Z and leaves other bytes as they are. A text shorter than the prefix
// does not match, and an empty prefix matches everything.
bool beginsWithNoCase(const StringTemplate<char>& text, const char* prefix)
{
    for (unsigned i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.length())
            return false;
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        const char b = prefix[i] >= 'A' && prefix[i] <= 'Z' ? char(prefix[i] - 'A' + 'a') : prefix[i];
        if (a != b)
            return false;
    }
    return true;
}

// Skips leading blanks, then takes everything up to the next one: "map_Ks gloss.png" gives
// "map_Ks". For a text of blanks alone both positions end at its length and the result has length
// 0.
StringTemplate<char> firstWord(const StringTemplate<char>& text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    unsigned begin = 0;
    while (begin < text.length() && isSpace(text[begin]))
        ++begin;
    unsigned end = begin;
    while (end < text.length() && !isSpace(text[end]))
        ++end;
    return text.subString(begin, end - begin);
}

void mergeTransparency(GenericImage& color, const GenericImage* transparency)
{
    if (transparency == nullptr || transparency->channels() == 0 || transparency->width() != color.width() ||
        transparency->height() != color.height())
        return;
    const unsigned width = color.width(), height = color.height();
    // The alpha pass below writes byte 3 of each pixel, so the colour image must have four
    // channels by then.
    if (color.channels() != 4) {
        GenericImage rgba(width, height, 4, color.contentKind());
        rgba.setName(color.name());
        const unsigned copied = std::min<unsigned>(color.channels(), 4);
        // Channels the colour image lacks repeat its last one, as a channel conversion would.
        System::parallelFor(0, width, [&](unsigned x) {
            for (unsigned y = 0; y < height; ++y) {
                const unsigned char* source = color.pixel(x, y);
                unsigned char* target = rgba.pixel(x, y);
                for (unsigned c = 0; c < 4; ++c)
                    target[c] = source[c < copied ? c : copied - 1];
            }
        });
        color.adopt(rgba);
    }
    System::parallelFor(0, width, [&](unsigned x) {
        for (unsigned y = 0; y < height; ++y)
            color.pixel(x, y)[3] = transparency->pixel(x, y)[0];
    });
}

void convertBumpToNormalMap(GenericImage& image)
{
    // The loop below reads and writes three bytes per pixel. An image with a fourth channel keeps
    // it, and its value is not changed by the loop.
    if (image.channels() < 3)
        image.setChannels(3);
    image.setContentKind(ContentKind::WorldSpaceNormalMap);
    // As NormalCoding::encode, but clamped: 128 + 127 x 128/127 gives 255, not 0.
    auto encode = [](float component) {
        const double value = std::trunc(128.0 + 127.0 * double(component));
        return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
    };
    const unsigned width = image.width(), height = image.height();
    System::parallelFor(0, height, [&](unsigned y) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* pixel = image.pixel(x, y);
            // All three components are decoded before any is written, because the swap reads the
            // second one after its byte has been replaced. The vector (x, y, z) is stored as (x,
            // z, -y).
            const float v[3] = {NormalCoding::decode(pixel[0]), NormalCoding::decode(pixel[1]),
                                NormalCoding::decode(pixel[2])};
            pixel[0] = encode(v[0]);
            pixel[1] = encode(v[2]);
            pixel[2] = encode(-v[1]);
        }
    });
}

// Reads the library in one pass. The maps of a material are only noted as paths until the next
// "newmtl" line or the end of the file, because colour and transparency form one texture and may
// come in either order; finishMaterial then loads them.
void ObjConverter::loadObjMaterialLibrary(const StringTemplate<char>& path)
{
    const StringTemplate<char> libraryFolder = FileSystem::folderOf(path);
    noteRead(path);
    StringFile file(path, 0);
    if (!file.isOpened())
        return;
    ObjMaterial* material = nullptr;
    StringTemplate<char> colorPath, transparencyPath, bumpPath;
    StringTemplate<char> line;
    while (file.readLine(line)) {
        line.trimThis();
        if (line.isEmpty())
            continue;
        // Meant for the two-letter keys followed by one blank: "Kd 1 0 0" leaves "1 0 0". The map
        // branches parse the whole line instead.
        const StringTemplate<char> value = line.subString(3);
        if (line.beginsWith("Ka") && material != nullptr) {
            Math::TVec4<float>& ambient = material->info.ambient;
            parseColor(value, ambient);
            // Ambient is raised by 0.1 and then limited: 0.2 becomes 0.3, while 0.95 and the alpha
            // of 1 both end at 1.
            ambient = {clampUnit(ambient.x + 0.1f), clampUnit(ambient.y + 0.1f), clampUnit(ambient.z + 0.1f),
                       clampUnit(ambient.w + 0.1f)};
        } else if (line.beginsWith("Kd") && material != nullptr) {
            Math::TVec4<float>& diffuse = material->info.diffuse;
            parseColor(value, diffuse);
            diffuse = {clampUnit(diffuse.x), clampUnit(diffuse.y), clampUnit(diffuse.z),
                       clampUnit(diffuse.w)};
        } else if (line.beginsWith("Ks") && material != nullptr) {
            parseColor(value, material->info.specular);
        } else if (float shininess = 0;
                   line.beginsWith("Ns") && material != nullptr && convert(value.c_str(), shininess)) {
            // A tenth of the file's value, kept within 0.3 to 1: 5 gives 0.5, 2 gives 0.3 and 100
            // gives 1. A line whose number does not convert never gets here, so the shininess
            // stays as it was.
            material->info.shininess = std::clamp(shininess / 10, 0.3f, 1.0f);
        } else if (line.beginsWith("bump ") && material != nullptr) {
            // The material has one texture scale for all its maps, so an "-s" option on a later
            // map line overwrites that of an earlier one.
            bumpPath = parseMapOptions(line, libraryFolder, material->textureScale);
            logLine("bump map set to '" + bumpPath + "'");
        } else if (line[0] == 'm' && material == nullptr) {
            logLine("Warning: trying to set map without material");
        } else if (beginsWithNoCase(line, "map_Kd ")) {
            colorPath = parseMapOptions(line, libraryFolder, material->textureScale);
            logLine("color map set to '" + colorPath + "'");
        } else if (beginsWithNoCase(line, "map_d ")) {
            transparencyPath = parseMapOptions(line, libraryFolder, material->textureScale);
            logLine("transparency map set to '" + transparencyPath + "'");
        } else if (line[0] == 'm') {
            logLine("Warning: trying to set unknown map type '" + firstWord(line) + "'");
        } else if (line.beginsWith("newmtl")) {
            // The previous material is finished while its paths are still held; only then are they
            // cleared, so that the new material does not inherit its maps. At the first "newmtl"
            // the material is null and the call returns at once.
            finishMaterial(material, colorPath, transparencyPath, bumpPath, true);
            colorPath = transparencyPath = bumpPath = "";
            material = materials.appendNew();
            material->name = line.subString(7);
            materialTable.set(material->name, material);
            logLine("created material '" + material->name + "'");
        }
    }
    // No "newmtl" line follows the last material, so its maps are loaded here, without the message
    // about its layers.
    finishMaterial(material, colorPath, transparencyPath, bumpPath, false);
}

void ObjConverter::finishMaterial(ObjMaterial* material, const StringTemplate<char>& colorPath,
                                  const StringTemplate<char>& transparencyPath,
                                  const StringTemplate<char>& bumpPath, bool announce)
{
    // A material without maps keeps its null texture links and its layer field as they are.
    if (material == nullptr || (colorPath.isEmpty() && transparencyPath.isEmpty() && bumpPath.isEmpty()))
        return;
    material->colorTexture = loadColorTexture(transparencyPath, colorPath);
    material->bumpTexture = loadBumpTexture(bumpPath);
    if (!bumpPath.isEmpty() && material->bumpTexture != nullptr)
        message("bump map loaded '" + bumpPath + "'");
    // Counts the textures that were really made, not the maps named: a colour map that loads
    // beside a bump map that does not gives one layer.
    const unsigned layers =
        (material->colorTexture != nullptr ? 1 : 0) + (material->bumpTexture != nullptr ? 1 : 0);
    if (announce)
        message("material '" + material->name + "' has " + StringTemplate<char>(layers) + " layer(s)");
    material->info.layer_field.setSize(layers);
    for (CGS::TLayer& layer : material->info.layer_field) {
        layer = CGS::TLayer{};
        layer.combiner = 0x2100;
    }
}

StringTemplate<char> ObjConverter::parseMapOptions(const StringTemplate<char>& line,
                                                   const StringTemplate<char>& libraryFolder,
                                                   float (&scale)[3])
{
    // The list outlives the call, so it is emptied before each use. Because it is shared, two
    // calls must not run at the same time.
    static StringList tokens;
    tokens.clear();
    Tokenizer::tokenize(line, tokens, mapTokenizer());
    for (StringTemplate<char>& token : tokens)
        Tokenizer::dequote(token, token, mapTokenizer());
    // Token 0 is the keyword. For "map_Kd -s 2 2 1 wood.png" the option at 1 moves the index by 4,
    // to the name at 5, and the scale becomes 2, 2, 1.
    unsigned i = 1;
    while (i < tokens.count()) {
        const StringTemplate<char>& token = tokens[i];
        if (!token.beginsWith("-"))
            break;
        // Each step covers the option and its values: two values for "-mm", three for "-s", "-o"
        // and "-t", and one for any other option. Only "-s" has its values used.
        if (token == "-mm") {
            i += 3;
        } else if (token == "-s") {
            for (unsigned k = 0; k < 3 && i + 1 + k < tokens.count(); ++k)
                convert(tokens[i + 1 + k].c_str(), scale[k]);
            i += 4;
        } else if (token == "-o" || token == "-t") {
            i += 4;
        } else {
            i += 2;
        }
    }
    // A step can carry the index past the end when values are missing, hence the comparison with
    // "or greater". The empty result makes the caller treat the map as not given.
    if (i >= tokens.count())
        return {};
    const StringTemplate<char>& name = tokens[i];
    const StringTemplate<char> path = locate(libraryFolder, name);
    if (path.isEmpty()) {
        message("unable to locate image '" + name + "'");
        return {};
    }
    message("parsed map '" + path + "'");
    return path;
}

// The key, made of the file paths, lets later materials find the texture again. The name is
// separate: it comes from the file names and is counted up until no other texture of this import
// has it, as pictures in different folders may share a file name.
ObjTexture* ObjConverter::newTexture(const StringTemplate<char>& key, const StringTemplate<char>& nameText)
{
    ObjTexture* texture = textures.define(key);
    std::int64_t name = stringToName64(nameText);
    while (textureNames.isSet(name64ToString(name)))
        incrementName64(name);
    textureNames.set(name64ToString(name));
    texture->name = name;
    return texture;
}

void ObjConverter::encodeTexture(ObjTexture& texture, const GenericImage& image,
                                 const StringTemplate<char>& key)
{
    message("Compressing...");
    // A map is a single picture, so the texture gets one face, and the compressor writes straight
    // into it.
    texture.faces.setSize(1);
    if (compressImage(image, texture.faces[0], ImageCodec::Png) == 0)
        logLine("Compression failed of '" + key + "' (" + imageCodecError + ")");
}

void ObjConverter::warnUnloaded(const StringTemplate<char>& path, const StringTemplate<char>& failure)
{
    logLine("Loading of '" + path + "' failed (" + failure + ")");
    message("Warning: Unable to load '" + path + "' (" + failure + ")!");
}

bool ObjConverter::fitsTexture(const StringTemplate<char>& path, const GenericImage& image)
{
    if (fieldHoldsImage(image))
        return true;
    warnUnloaded(path, threadImageCodecError());
    return false;
}

ObjTexture* ObjConverter::loadColorTexture(const StringTemplate<char>& transparencyPath,
                                           const StringTemplate<char>& colorPath)
{
    if (colorPath.isEmpty() && transparencyPath.isEmpty())
        return nullptr;
    // The separator stays even when one path is empty: "a.png|" for colour alone, "|a.png" for
    // transparency alone. Bump maps are kept in the same table under the bare path, so a picture
    // used both ways gets two textures.
    const StringTemplate<char> key = colorPath + "|" + transparencyPath;
    if (const auto* slot = textures.locate(key); slot->occupied)
        return slot->value();
    // Ends the running progress display and withdraws its status line, so that the loading message
    // takes its place. The "Parsing" message on the ways out puts the status back.
    sink->finish();
    sink->dropLastLine();
    message("Loading '" + key + "'...");
    GenericImage color, transparency;
    bool colorLoaded = false, transparencyLoaded = false;
    const StringTemplate<char>* paths[2] = {&colorPath, &transparencyPath};
    GenericImage* images[2] = {&color, &transparency};
    bool* loaded[2] = {&colorLoaded, &transparencyLoaded};
    // Both pictures go through the same steps, colour first. One that loads but does not fit a
    // texture has its flag cleared again, so from here on it counts as not loaded.
    for (unsigned i = 0; i < 2; ++i) {
        if (paths[i]->isEmpty())
            continue;
        noteRead(*paths[i]);
        const StringTemplate<char> failure = loadImage(*paths[i], *images[i], *loaded[i]);
        if (!*loaded[i])
            warnUnloaded(*paths[i], failure);
        else if (!fitsTexture(*paths[i], *images[i]))
            *loaded[i] = false;
    }
    // Leaves before newTexture, so a failed pair takes neither a key nor a name, and another
    // material naming the same maps tries to load them again. One loaded picture of the two is
    // enough to go on.
    if (!colorLoaded && !transparencyLoaded) {
        message("Parsing");
        return nullptr;
    }
    ObjTexture* texture =
        newTexture(key, FileSystem::baseName(colorPath) + FileSystem::baseName(transparencyPath));
    // Without a transparency picture the colour keeps its own channels; it is widened to four only
    // in the merge.
    if (colorLoaded) {
        if (transparencyLoaded)
            mergeTransparency(color, &transparency);
    } else {
        // With transparency alone the texture is white and the picture supplies alpha. The
        // channels are extended before the first three are filled: a grey value of 90 must reach
        // the fourth channel before the first is overwritten, giving 255, 255, 255, 90.
        color.adopt(transparency);
        color.setChannels(4);
        for (unsigned channel = 0; channel < 3; ++channel)
            color.setChannel(channel, 255);
    }
    encodeTexture(*texture, color, key);
    message("Parsing");
    return texture;
}

ObjTexture* ObjConverter::loadBumpTexture(const StringTemplate<char>& path)
{
    if (path.isEmpty())
        return nullptr;
    // A path already converted is shared, so the axis swap is applied once per picture and not
    // once per material.
    if (const auto* slot = textures.locate(path); slot->occupied)
        return slot->value();
    sink->finish();
    sink->dropLastLine();
    message("Loading '" + path + "'...");
    GenericImage image;
    bool loaded = false;
    noteRead(path);
    loadImage(path, image, loaded);
    if (!loaded || !fitsTexture(path, image))
        return nullptr;
    // Works on the loaded pixels in place and has to come before the encoding, which stores them
    // as they are at that moment.
    convertBumpToNormalMap(image);
    ObjTexture* texture = newTexture(path, FileSystem::baseName(path));
    encodeTexture(*texture, image, path);
    message("Parsing");
    return texture;
}

} // namespace Converter
