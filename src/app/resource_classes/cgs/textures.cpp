// The texture commands of a CGS document: a layer's face export and import, the reductions and the
// pruning of the "materials" folder, and the cube-map layers of a material.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/resource_classes/cgs/whole_edits.h"
#include "engine/interface/console.h"
#include "general/exception.h"
#include "image/compressed_image.h"
#include "image/image_format.h"
#include "image/png_cpp.h"
#include "io/file_system.h"
#include "string/convert.h"
#include "string/name64.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace App {

namespace {

// The texture layer the executing folder names in the document, or null.
CGS::TLayer* executingLayer(CGSFile* document)
{
    CGSFile::TLocation at;
    CGSFile::locate(CLI::interpretor().executingFolder, at);
    if (at.document != document || !at.material || at.texture_layer >= at.material->info.layer_field.count())
        return nullptr;
    return &at.material->info.layer_field[at.texture_layer];
}

// The material the executing folder names in the document, or null.
CGSFile::Material* executingMaterial(CGSFile* document)
{
    CGSFile::TLocation at;
    CGSFile::locate(CLI::interpretor().executingFolder, at);
    return at.document == document ? at.material : nullptr;
}

// Encodes the image read from the file as PNG into the face; a failed encoding (a picture larger than
// a texture takes, say) leaves the face as it was and prints the file and why.
bool encodeFace(const GenericImage& image, const StringTemplate<char>& file, CGS::TextureA::Face& face)
{
    ImageField encoded;
    if (!compressImage(image, encoded, ImageCodec::Png)) {
        consolePrint("Failed to store '" + file + "' (" + imageCodecError + ")");
        return false;
    }
    face.adoptData(encoded);
    return true;
}

// Whether a layer that is linked to no texture names this one: the name its file gave it, which a new
// texture must not take from it.
bool namedByUnlinkedLayer(const CGSFile::Geometry& geometry, CGS::Name64 name)
{
    for (const CGSFile::Material& material : geometry.material_field)
        for (const CGS::TLayer& layer : material.info.layer_field)
            if (!layer.texture && layer.textureName == name)
                return true;
    return false;
}

// The console's progress bar hidden again and the console redrawn.
void resetProgress()
{
    Engine::ConsoleWindow& console = Engine::console();
    console.progress = 0;
    console.showProgress = false;
    console.needsRedraw = true;
}

// Progress i of n steps: i / (n - 1), or 1 when there is only one step.
float progressOf(unsigned i, unsigned n)
{
    return n <= 1 ? 1.f : float(i) / float(n - 1);
}

// The file names of the six faces of a cube, in face order: +x, -x, -y, +y, +z, -z.
struct TCubeFiles
{
    StringTemplate<char> names[6];
};

TCubeFiles cubeFiles(const StringTemplate<char>& base, const StringTemplate<char>& extension)
{
    const auto name = [&](const char* sign, char axis) {
        return base + sign + StringTemplate<char>(1, &axis) + "." + extension;
    };
    return {{name("Vec::positive_", 'x'), name("Vec::negative_", 'x'), name("Vec::negative_", 'y'),
             name("Vec::positive_", 'y'), name("Vec::positive_", 'z'), name("Vec::negative_", 'z')}};
}

} // namespace

// ---- face export and import -------------------------------------------------------------------------

void CGSFile::exportTextureCall(const StringTemplate<char>& filename)
{
    // Memory that runs out outside a face's own try fails the export as it fails a face.
    try {
        CGS::TLayer* layer = executingLayer(this);
        if (!layer)
            return;
        const CGS::TextureA* texture = layer->texture;
        if (!texture || !texture->faces.count() || texture->faces[0].count() < 8) {
            consolePrint("Nothing to export");
            return;
        }
        StringTemplate<char> base = filename;
        if (base.length() >= 4 &&
            StringTemplate<char>(base.c_str() + base.length() - 4).toLowerCase() == ".png")
            base = StringTemplate<char>(base.length() - 4, base.c_str());
        if (!base.length())
            base = "texture_export";
        GenericImage image;
        if (texture->faces.count() == 1) {
            try {
                const CGS::TextureA::Face& face = texture->faces[0];
                if (!decompressImage(face.data(), face.count(), image)) {
                    consolePrint("Failed to decompress texture");
                    return;
                }
                const StringTemplate<char> path = base + ".png";
                consolePrintAndUpdate("Saving texture to '" + path + "'");
                consolePrintUnsyncedFolder(path, ImageFormats::png().saveToFile(image, path));
                consolePrint("Done.");
            } catch (const std::exception& exception) {
                consolePrint("Failed (" + StringTemplate<char>(exception.what()) + ")");
                consolePrintReason(exception);
            }
            return;
        }
        bool failed = false;
        for (unsigned i = 0; i < texture->faces.count(); ++i) {
            try {
                const CGS::TextureA::Face& face = texture->faces[i];
                if (!decompressImage(face.data(), face.count(), image)) {
                    consolePrint("Failed to decompress face " + StringTemplate<char>(i));
                    failed = true;
                    continue;
                }
                const StringTemplate<char> path = base + StringTemplate<char>(i) + ".png";
                consolePrintAndUpdate("Saving face " + StringTemplate<char>(i) + " to '" + path + "'");
                consolePrintUnsyncedFolder(path, ImageFormats::png().saveToFile(image, path));
            } catch (const std::exception& exception) {
                consolePrint("Failed (" + StringTemplate<char>(exception.what()) + ")");
                consolePrintReason(exception);
                failed = true;
            }
        }
        consolePrint(failed ? "Failed to save one or more faces" : "Done.");
    } catch (const std::bad_alloc& failure) {
        consolePrint("Failed (" + StringTemplate<char>(failure.what()) + ")");
        consolePrintReason(failure);
    }
}

void CGSFile::replaceTextureCall(const StringTemplate<char>& filename)
{
    CGS::TLayer* layer = executingLayer(this);
    if (!layer)
        return;
    CGS::TextureA* texture = layer->texture;
    if (!texture || !texture->faces.count()) {
        consolePrint("No source to overwrite");
        return;
    }
    StringTemplate<char> extension = FileSystem::fileExtension(filename);
    StringTemplate<char> base = FileSystem::removeExtension(filename);
    if (!base.length())
        base = "texture_export";
    if (!extension.length())
        extension = "png";
    // The new faces are made aside, each left empty where its file could not be read or encoded; they
    // replace the old ones once every one is made.
    Array<CGS::TextureA::Face, Strategy::Adopt> replaced(texture->faces.count());
    GenericImage image;
    if (texture->faces.count() == 1) {
        StringTemplate<char> path;
        try {
            path = base + "." + extension;
            consolePrintAndUpdate("Attempting to load texture from '" + path + "'");
            ImageFormat::loadFile(path, image);
        } catch (const std::exception& exception) {
            consolePrint("Failed (" + StringTemplate<char>(exception.what()) + ")");
            return;
        }
        if (!encodeFace(image, path, replaced[0]))
            return;
    } else {
        for (unsigned i = 0; i < texture->faces.count(); ++i) {
            StringTemplate<char> path;
            try {
                path = base + StringTemplate<char>(i) + "." + extension;
                consolePrintAndUpdate("Attempting to load face " + StringTemplate<char>(i) + " from '" +
                                      path + "'");
                ImageFormat::loadFile(path, image);
            } catch (const std::exception& exception) {
                consolePrint("Failed (" + StringTemplate<char>(exception.what()) + ")");
                continue;
            }
            encodeFace(image, path, replaced[i]);
        }
    }
    prepareGeometryChange();
    texture->takeFaces(replaced);
    refreshAfterGeometryChange();
    consolePrintBestEffort("All done.");
}

void CGSFile::refreshMaterialFolders(const StringTemplate<char>& focusPath)
{
    rebuildMaterialTree(focusPath);
    showBestEffort([] { refreshFocusDisplay(); });
}

void CGSFile::finishLayerChange(const StringTemplate<char>& focusPath)
{
    relinkLayerTextures();
    rebuildInstance();
    resetProgress();
    consolePrintBestEffort("All done");
    refreshMaterialFolders(focusPath);
    renderNow();
}

void CGSFile::relinkLayerTextures() noexcept
{
    // A geometry that draws from a shared pool keeps the links the pool's owner made.
    if (geometry.textureSource != &geometry.localTextures)
        return;
    for (Material& material : geometry.material_field)
        for (CGS::TLayer& layer : material.info.layer_field)
            layer.texture = geometry.localTextures.find(layer.textureName);
}

// ---- the commands of "materials" --------------------------------------------------------------------

namespace {

// Runs the reduction on every texture of the geometry, several at a time, into new faces made aside, which
// the textures take once all are made; then prints the textures' logs in texture order with the
// "downsampling" progress line kept last.
template <typename Reduce> void reduceTextures(CGSFile& document, Reduce reduce)
{
    using Faces = Array<CGS::TextureA::Face, Strategy::Adopt>;
    const StringTemplate<char> focusPath = "/" + CLI::interpretor().focus->path();
    {
        // The lines and the progress print with an update while the scene is released: a draw they let
        // in only marks the window until the scene is back.
        const Engine::Window::DrawHold hold(document);
        consolePrintAndUpdate("downsampling");
        CGS::LocalTexResource& textures = document.geometry.localTextures;
        const unsigned n = textures.count();
        std::vector<StringTemplate<char>> logs(n);
        std::vector<Faces> reduced(n);
        CGS::TextureA* const first = textures.textures.begin();
        // The scene (its uploaded textures) goes before any face is decoded, so that the reduction never
        // holds both; the document is unchanged until every face is made, and drawn again whichever way
        // the reduction ends.
        document.releaseInstance();
        try {
            CGS::TextureA::reduceRange(
                first, textures.textures.end(),
                [&](CGS::TextureA& texture, StringTemplate<char>& log) {
                    reduce(texture, reduced[std::size_t(&texture - first)], log);
                },
                logs.data());
        } catch (...) {
            document.rebuildInstance();
            document.renderNow();
            throw;
        }
        for (unsigned i = 0; i < n; ++i)
            textures.textures[i].takeFaces(reduced[i]);
        showBestEffort([&] {
            Engine::ConsoleWindow& console = Engine::console();
            for (unsigned i = 0; i < n; ++i) {
                if (logs[i].length()) {
                    if (console.history.count())
                        console.history.erase(console.history.count() - 1);
                    consolePrint(logs[i]);
                    consolePrintAndUpdate("downsampling");
                }
                console.setProgress(progressOf(i, n));
            }
        });
        resetProgress();
        document.rebuildInstance();
        document.refreshMaterialFolders(focusPath);
    }
    document.renderNow();
}

} // namespace

void CGSFile::limitTextureExponentCall(const StringTemplate<char>& exponent)
{
    unsigned limit = 0;
    if (!convert(exponent.c_str(), limit) || limit == 0 || limit > 255) {
        consolePrintAndUpdate("'" + exponent + "' is no valid exponent (1-255)");
        return;
    }
    reduceTextures(*this, [limit](const CGS::TextureA& texture, auto& reduced, StringTemplate<char>& log) {
        texture.exponentLimited(static_cast<unsigned char>(limit), reduced, &log);
    });
}

void CGSFile::downSampleTexturesCall()
{
    reduceTextures(*this, [](const CGS::TextureA& texture, auto& reduced, StringTemplate<char>& log) {
        texture.downSampled(reduced, &log);
    });
}

void CGSFile::maxTextureExponentCall()
{
    unsigned result = 0;
    const CGS::LocalTexResource& textures = geometry.localTextures;
    for (unsigned i = 0; i < textures.textures.count(); ++i)
        for (const CGS::TextureA::Face& face : textures.textures[i].faces)
            if (face.count() > 7) {
                result = std::max<unsigned>(result, face[4]);
                result = std::max<unsigned>(result, face[5]);
            }
    consolePrint("Maximum texture exponent: " + StringTemplate<char>(result));
}

void CGSFile::discardUntexturedCall()
{
    unsigned kept = 0;
    for (unsigned i = 0; i < geometry.material_field.count(); ++i) {
        const Material& material = geometry.material_field[i];
        if (material.info.layer_field.count())
            ++kept;
        else
            consolePrintAndUpdate("Erasing material '" + material.name + "'");
    }
    if (kept == geometry.material_field.count()) {
        consolePrintAndUpdate("nothing to do");
        return;
    }
    const StringTemplate<char> focusPath = "/" + CLI::interpretor().focus->path();
    Array<Material, Strategy::Adopt> remaining(kept);
    // From here nothing needs memory until the materials are in place; their folders name them again.
    material_map.clear();
    releaseInstance();
    unsigned next = 0;
    for (unsigned i = 0; i < geometry.material_field.count(); ++i)
        if (geometry.material_field[i].info.layer_field.count())
            remaining[next++].adopt(geometry.material_field[i]);
    geometry.material_field.adoptData(remaining);
    rebuildInstance();
    refreshMaterialFolders(focusPath);
    renderNow();
}

// ---- cube maps --------------------------------------------------------------------------------------

void CGSFile::addCubeCall(const StringTemplate<char>& filename)
{
    Material* material = executingMaterial(this);
    if (!material)
        return;
    const TCubeFiles files =
        cubeFiles(FileSystem::removeExtension(filename), FileSystem::fileExtension(filename));
    std::error_code error;
    if (!std::filesystem::is_regular_file(files.names[1].c_str(), error)) {
        consolePrint("File not found: '" + files.names[1] +
                     "'. Please specify just the base name and extension.");
        return;
    }
    GenericImage images[6];
    for (unsigned face = 0; face < 6; ++face) {
        consolePrintAndUpdate(files.names[face] + " -> " + StringTemplate<char>(face));
        try {
            ImageFormat::loadFile(files.names[face], images[face]);
        } catch (const Except::Exception& exception) {
            consolePrint("Failed to load '" + files.names[face] + "': " + exception.what());
            return;
        }
    }
    consolePrint("All images loaded");
    CGS::LocalTexResource& textures = geometry.localTextures;
    CGS::Name64 key = charsToName64("cube");
    while (textures.find(key) || namedByUnlinkedLayer(geometry, key))
        incrementName64(key);
    consolePrint("Adding new cube material as '" + name64ToString(key) + "'");
    consolePrint("Compressing");
    Engine::ConsoleWindow& console = Engine::console();
    CGS::TextureA cube;
    cube.name = key;
    cube.faces.setSize(6);
    for (unsigned face = 0; face < 6; ++face) {
        console.setProgress(float(face) / 6.f);
        if (!encodeFace(images[face], files.names[face], cube.faces[face])) {
            resetProgress();
            return;
        }
    }
    console.setProgress(1);
    const StringTemplate<char> focusPath = "/" + CLI::interpretor().focus->path();
    geometry.refreshNames();
    // The texture and the layer are in their new blocks before either block is taken.
    Growth<CGS::TextureA, Strategy::Adopt> grownTextures(textures.textures);
    grownTextures.added().adopt(cube);
    Growth<CGS::TLayer, Strategy::Copy> grownLayers(material->info.layer_field);
    CGS::TLayer& layer = grownLayers.added();
    layer.combiner = 0x2100;
    layer.addedCube = true;
    layer.cubeMap = true;
    layer.mirror_map = true;
    layer.clamp_x = true;
    layer.clamp_y = true;
    layer.textureName = key;
    releaseInstance();
    grownTextures.commit();
    grownLayers.commit();
    finishLayerChange(focusPath);
}

void CGSFile::eraseCubesCall()
{
    Material* material = executingMaterial(this);
    if (!material)
        return;
    const StringTemplate<char> focusPath = "/" + CLI::interpretor().focus->path();
    geometry.refreshNames();
    Array<CGS::TLayer, Strategy::Copy>& layers = material->info.layer_field;
    const auto erased = [](const CGS::TLayer& layer) { return layer.addedCube && layer.mirror_map; };
    Array<CGS::TLayer, Strategy::Copy> kept(
        unsigned(layers.count() - std::count_if(layers.begin(), layers.end(), erased)));
    unsigned next = 0;
    for (const CGS::TLayer& layer : layers)
        if (!erased(layer))
            kept[next++] = layer;
    releaseInstance();
    layers.adoptData(kept);
    finishLayerChange(focusPath);
}

} // namespace App
