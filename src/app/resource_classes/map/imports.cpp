// Map imports: CGS files and the three variants of graph meshes made available to a map under names,
// and the texture pool through which imported geometry finds its textures.
#include "app/resource_classes/map/imports.h"
#include "app/resource_classes/map/map_class.h"

#include "engine/gl/frame_buffer.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "general/exception.h"
#include "geometry/cgs_file.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "geometry/graph_mesh/graph_texture.h"
#include "image/image_format.h"
#include "io/riff_handler.h"
#include "string/name64.h"
#include "string/quoted_bytes.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace App {

using namespace MapComponents;

// ---- texture pool ------------------------------------------------------------------------------------

namespace XTrack {

TexturePool& texturePool()
{
    static TexturePool pool;
    return pool;
}

CGS::TextureA* TexturePool::find(CGS::Name64 name)
{
    if (auto cached = cache.find(name); cached != cache.end())
        return cached->second.get();
    if (CGS::TextureA* registered = graphTextureResource.find(name))
        return registered;
    if (!fallback)
        return nullptr;
    CGS::TextureA* own = fallback->localTextures.find(name);
    if (!own)
        return nullptr;
    // The pool keeps a copy: the geometry that had it may go while later geometry still links it.
    auto copy = std::make_unique<CGS::TextureA>();
    *copy = *own;
    return cache.emplace(name, std::move(copy)).first->second.get();
}

} // namespace XTrack

// ---- geometry of imports -----------------------------------------------------------------------------

void buildGraphMeshGeometry(const GraphMesh& mesh, CGS::Tile& tile, unsigned mode,
                            const StringTemplate<char>& path)
{
    static const std::int64_t colourName = charsToName64("GraphTex");
    static const std::int64_t normalName = charsToName64("GraphNrm");
    static bool texturesDefined = false;
    if (!texturesDefined) {
        texturesDefined = true;
        const auto define = [](const char* file, std::int64_t name, bool normals) {
            try {
                GraphMesh::defineTexture(file, name, normals, 0.01f);
            } catch (const std::exception& fault) {
                consolePrintAndUpdate("Warning: Unable to load texture (" +
                                      StringTemplate<char>(fault.what()) + ")");
            }
        };
        define("resources/track_texture.jpg", colourName, false);
        define("resources/track_bump_map.jpg", normalName, true);
    }
    tile.source = path;
    GraphMesh::createGeometry(tile.geometry, mesh, 0.5f, 8.0f, 4.0f, int(mode), colourName, normalName);
    tile.updateDimensions();
}

void loadCGSGeometry(const StringTemplate<char>& path, CGS::Tile& tile)
{
    RiffFile riff;
    if (!riff.open(path) || !riff.reset())
        throw Except::IO::DriveAccess::FileOpenFault("Unable to open file '" + path + "'");
    XTrack::TexturePool& pool = XTrack::texturePool();
    pool.fallback = &tile.geometry;
    StringTemplate<char> report;
    const bool loaded = tile.geometry.loadEmbedded(riff, &pool, &report);
    pool.fallback = nullptr;
    if (!loaded)
        throw Except::IO::DriveAccess::FileFormatFault("Unable to read geometry file '" + path +
                                                       "': " + report.trimmed());
    // What the reader left out of a damaged file is said before the import is used or exported.
    consolePrintLines(report);
    tile.source = path;
    tile.updateDimensions();
}

// ---- icons -------------------------------------------------------------------------------------------

namespace {

constexpr unsigned previewSize = 128;

// The scenery and camera every preview is rendered with; the scenery is emptied after each preview.
Engine::Scenery<Engine::OpenGL, CGS::StdDef>& previewScenery()
{
    static Engine::Scenery<Engine::OpenGL, CGS::StdDef> scenery;
    return scenery;
}

Engine::Camera& previewCamera()
{
    static Engine::Camera camera;
    return camera;
}

// Looks at the box from 35 degrees above and 120 degrees around, from 2.5 times its diagonal; an empty
// box is taken as the unit box.
void aimPreviewCamera(Engine::Camera& camera, const CGS::Tile& tile)
{
    Math::TBox<float> box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    if (tile.hasDimensions())
        box = tile.dimensions;
    const float size[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    float diagonal = std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]);
    if (!(diagonal > 0))
        diagonal = std::sqrt(3.0f);
    const float distance = 2.5f * diagonal;
    camera.angles[0] = 35;
    camera.angles[1] = 120;
    camera.angles[2] = 0;
    camera.offset[0] = camera.offset[1] = 0;
    camera.offset[2] = -distance;
    camera.focus[0] = (box.min.x + box.max.x) / 2;
    camera.focus[1] = (box.min.y + box.max.y) / 2;
    camera.focus[2] = (box.min.z + box.max.z) / 2;
    camera.region = Math::Rect<float>(0, 0, 1, 1);
    camera.depthMode = 1;
    camera.makePerspective(22, 1, 0.1f, 2 * distance);
    camera.updateRotation();
}

} // namespace

void Import::renderIcon(Engine::Display<Engine::OpenGL>& renderer, const Engine::Aspect& camera, bool opaque)
{
    if (!previewRendered && !withoutMemory) {
        previewRendered = true;
        Engine::GL::FBO target;
        bool built = false;
        try {
            built = target.create({previewSize, previewSize}, 2);
        } catch (const std::bad_alloc&) {
            // The driver had no memory for the target, which the registry tells once for a run of
            // refusals: the icon stays plain, and the next draw tries again.
            previewRendered = false;
        }
        if (built) {
            Engine::Scenery<Engine::OpenGL, CGS::StdDef>& scenery = previewScenery();
            scenery.setRenderer(&renderer, false);
            const unsigned previousGroup = renderer.activeGroupId;
            const unsigned group = renderer.createLightGroup();
            renderer.selectLightGroup(group);
            Engine::Light* light = renderer.createLight(true);
            light->type = Engine::Light::Direct;
            light->setDirection(-1, -1, -1);
            light->attributesDirty = true;
            Engine::Camera& previewView = previewCamera();
            aimPreviewCamera(previewView, tile);
            tile.geometry.resetSystems();
            // The preview scenery serves every map: it is left empty, and the view's light group and
            // camera as they were.
            const auto settle = [&] {
                scenery.clear(false);
                renderer.loadCamera(camera);
                renderer.discardLightGroup(group);
                renderer.selectLightGroup(previousGroup);
            };
            try {
                scenery.embed(&tile.geometry, 1, true);
            } catch (const std::bad_alloc& failure) {
                settle();
                target.release();
                map.refuseImport(*this, failure);
                Droppable::renderIcon(renderer, camera, opaque);
                return;
            }
            map.reportRefusedTextures(scenery.textureTable);

            try {
                renderer.bindTarget(&target);
                // The target has an alpha channel the picture does not use: the ground is opaque.
                float clearColor[4];
                glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
                glClearColor(clearColor[0], clearColor[1], clearColor[2], 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
                renderer.loadCamera(previewView);
                glEnable(GL_DEPTH_TEST);
                renderer.enableLighting();
                scenery.render(0u);
                glDisable(GL_LIGHTING);
                renderer.lightingEnabled = false;
                renderer.resetState();
                renderer.unbindTarget();
                target.generateMipmaps();
            } catch (const std::bad_alloc&) {
                // A draw without memory (a program or mipmaps the driver had none for among it): the
                // frame is dropped, and the preview is made again by the next draw.
                renderer.unbindTarget();
                scenery.remove(&tile.geometry, true);
                settle();
                target.release();
                previewRendered = false;
                throw;
            }

            scenery.remove(&tile.geometry, true);
            settle();
            // The frame buffer belongs to this context alone: it goes now, the colour texture stays as
            // the icon and is freed with the view's icons.
            icon.release();
            icon.handle = target.color_target[0].handle;
            icon.width = icon.height = previewSize;
            icon.channels = 4;
            icon.cube = false;
            target.color_target[0].handle = 0;
            target.release();
        }
    }
    Droppable::renderIcon(renderer, camera, opaque);
}

void ClearAssignment::renderIcon(Engine::Display<Engine::OpenGL>& renderer, const Engine::Aspect& camera,
                                 bool opaque)
{
    iconDemand.meet(
        icon,
        [](Engine::GL::Texture& texture) {
            GenericImage image;
            ImageFormat::loadFile("resources/clear.png", image);
            texture.load(image.data(), image.width(), image.height(), image.channels(), 1.0f, 3);
        },
        [](const StringTemplate<char>& reason) {
            consolePrint("Unable to load 'resources/clear.png' (" + reason + ")");
        });
    Droppable::renderIcon(renderer, camera, opaque);
}

// ---- the import operation ----------------------------------------------------------------------------

namespace {

// What the variants of a graph mesh append to its name, by mode.
const char* const variantSuffixes[] = {"", "_split", "_ramp"};

// The names an import takes: a CGS file one, a graph mesh one for each variant.
unsigned variantCount(bool graphMesh)
{
    return graphMesh ? 3 : 1;
}

} // namespace

std::filesystem::path locateFile(const std::filesystem::path* folder, const StringTemplate<char>& path)
{
    const std::filesystem::path given = pathOf(path);
    if (given.empty())
        return {};
    std::vector<std::filesystem::path> candidates;
    if (given.is_absolute())
        candidates.push_back(given);
    else {
        if (folder && !folder->empty())
            candidates.push_back(*folder / given);
        // Without a working folder (removed, say) the folder's candidate is the only one.
        std::error_code error;
        const std::filesystem::path working = std::filesystem::current_path(error);
        if (!error)
            candidates.push_back(working / given);
    }
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        const std::filesystem::path found = std::filesystem::canonical(candidate, error);
        if (!error && std::filesystem::is_regular_file(found, error))
            return found;
    }
    return {};
}

Import* MapFile::findImport(const StringTemplate<char>& name) const
{
    Import* found = nullptr;
    return importsByName.query(name, found) ? found : nullptr;
}

// ---- imports that cannot get memory or whose textures OpenGL refuses ---------------------------------

namespace {

// How the lines about an import name it.
StringTemplate<char> importText(const Import& item, const StringTemplate<char>& map)
{
    return "Import '" + escapedBytes(item.name) + "' of '" + escapedWholeBytes(item.tile.source) + "' in '" +
           map + "'";
}

bool linksTexture(const CGS::Geometry<CGS::StdDef>& geometry, const CGS::TextureA* texture)
{
    for (const CGS::MaterialA<CGS::StdDef>& material : geometry.material_field)
        for (const CGS::TLayer& layer : material.info.layer_field)
            if (layer.texture == texture)
                return true;
    return false;
}

} // namespace

Import* MapFile::importOf(const Instance& instance) const
{
    if (const auto* bent = dynamic_cast<const XTrack::BentInstance*>(&instance))
        return XTrack::importOf(*this, bent->bentFrom);
    for (Import* item : imports)
        if (instance.target == &item->tile.geometry)
            return item;
    return nullptr;
}

void MapFile::refuseImport(Import& item, const std::bad_alloc& failure)
{
    if (item.withoutMemory)
        return;
    item.withoutMemory = true;
    item.icon.release();
    item.previewRendered = false;
    // The import is refused whatever memory is left: its line is left out without it, and told at the
    // next refusal instead.
    if (!item.refusalTold) {
        try {
            consolePrint(importText(item, name) + " is not drawn: " + lackOfMemoryText(failure));
            item.refusalTold = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (std::any_of(embeddedInstances.begin(), embeddedInstances.end(),
                    [&](const std::shared_ptr<Instance>& instance) { return importOf(*instance) == &item; }))
        embedAgain();
    needsRedraw = true;
}

void MapFile::queueRefusedImports() noexcept
{
    if (!refusedImportsRetry)
        return;
    refusedImportsRetry = false;
    // What the imports place: the embedding dropped those of a refused import from the queue.
    const auto eachInstance = [this](const auto& visit) {
        for (const auto& geometry : geometries)
            if (geometry->instance)
                visit(geometry->instance);
        for (const XTrack::Track* track : roadTracks) {
            for (const XTrack::Node* node : track->nodes)
                for (const CGS::TrackConnector& side : node->connector)
                    if (side.instance)
                        visit(side.instance);
            for (const XTrack::Connection* connection : track->connections)
                if (connection->bent)
                    visit(std::shared_ptr<Instance>(connection->bent));
        }
    };
    for (Import* item : imports) {
        if (!item->withoutMemory)
            continue;
        const auto waiting = [this, item](const std::shared_ptr<Instance>& instance) {
            return importOf(*instance) == item &&
                   std::find(pendingLinks.begin(), pendingLinks.end(), instance) == pendingLinks.end() &&
                   std::find(embeddedInstances.begin(), embeddedInstances.end(), instance) ==
                       embeddedInstances.end();
        };
        std::size_t count = 0;
        eachInstance([&](const std::shared_ptr<Instance>& instance) { count += waiting(instance); });
        try {
            pendingLinks.reserve(pendingLinks.size() + count);
        } catch (const std::bad_alloc&) {
            // Refused as it was, silently: it is tried again at the next show or edit.
            continue;
        }
        eachInstance([&](const std::shared_ptr<Instance>& instance) {
            if (waiting(instance))
                pendingLinks.push_back(instance);
        });
        item->withoutMemory = false;
    }
}

bool MapFile::drawsInstance(const Instance& instance) const
{
    const Import* item = importOf(instance);
    return !item || !item->withoutMemory;
}

bool MapFile::refuseForLackOfMemory(const Instance& instance, const std::bad_alloc& failure)
{
    Import* item = importOf(instance);
    if (!item)
        return false;
    refuseImport(*item, failure);
    return true;
}

std::vector<StringTemplate<char>> MapFile::drawersOf(const CGS::TextureA* texture) const
{
    std::vector<StringTemplate<char>> drawers;
    for (const Import* item : imports)
        if (linksTexture(item->tile.geometry, texture))
            drawers.push_back(importText(*item, name));
    return drawers.empty() ? SceneryResource::drawersOf(texture) : drawers;
}

StringTemplate<char> MapFile::importBaseName(const StringTemplate<char>& path,
                                             const StringTemplate<char>& given)
{
    StringTemplate<char> name = given.trimmed();
    if (name.indexOf(' ') || name.indexOf('/'))
        name = StringTemplate<char>();
    return name.length() ? name : baseNameOf(path);
}

StringTemplate<char> MapFile::freeImportName(const StringTemplate<char>& name, bool graphMesh)
{
    const auto taken = [this, graphMesh](const StringTemplate<char>& candidate) {
        for (unsigned variant = 0; variant < variantCount(graphMesh); ++variant) {
            const StringTemplate<char> variantName = candidate + variantSuffixes[variant];
            if (findImport(variantName) || keptImportNames.isSet(variantName))
                return true;
        }
        return false;
    };
    return taken(name) ? importNames.firstFree(name, 0, taken) : name;
}

Import* MapFile::import(const std::filesystem::path* folder, unsigned mode, const StringTemplate<char>& path,
                        const StringTemplate<char>& givenName)
{
    const std::filesystem::path file = locateFile(folder, path);
    if (file.empty()) {
        consolePrint("Error: Unable to locate '" + escapedBytes(path) + "'");
        // A relative path could not be looked up in the working folder.
        const std::filesystem::path given = pathOf(path);
        std::error_code gone;
        if (!given.empty() && given.is_relative() && std::filesystem::current_path(gone).empty())
            consolePrint(workingFolderGone(gone));
        return nullptr;
    }
    const StringTemplate<char> fullPath(file.string().c_str());
    if (fullPath.endsWith(".map"))
        throw Except::Program::FunctionalityNotImplemented("Maps cannot be imported into maps");
    // A CGS file has one import, whichever variant a stub asks for.
    const unsigned table = fullPath.endsWith(".cgs") ? 0 : std::min(mode, 2u);
    Import* known = nullptr;
    if (importsBySource[table].query(fullPath, known))
        return known;

    const bool graphMesh = fullPath.endsWith(".gra");
    std::vector<std::unique_ptr<Import>> made;
    if (graphMesh) {
        auto mesh = std::make_shared<GraphMesh>();
        StringTemplate<char> report;
        try {
            mesh->readXML(fullPath, true, &report);
        } catch (const Except::Exception& fault) {
            consolePrintAndUpdate("Failed to load graph file (" + StringTemplate<char>(fault.typeName()) +
                                  ": " + fault.what() + ")");
            return nullptr;
        }
        consolePrintLines(report);
        for (unsigned variant = 0; variant < 3; ++variant) {
            Import& item = *made.emplace_back(std::make_unique<Import>(*this));
            item.graphMesh = mesh;
            buildGraphMeshGeometry(*mesh, item.tile, variant, fullPath);
            item.mode = variant;
        }
    } else if (fullPath.endsWith(".cgs"))
        loadCGSGeometry(fullPath, made.emplace_back(std::make_unique<Import>(*this))->tile);
    else {
        consolePrint("The dropped file '" + escapedWholeBytes(fullPath) +
                     "' is not supported to be dropped onto a map window");
        return nullptr;
    }

    // The kept imports of the file give way to it, and it takes the first one's name, as a load of the
    // map beside the file would name it; once it is made, so that a fault leaves them kept.
    std::vector<std::size_t> kept = keptImportsOf(file, graphMesh);
    const StringTemplate<char> name =
        kept.empty() ? freeImportName(importBaseName(path, givenName), graphMesh) : keptImports[kept[0]].name;
    std::vector<StringTemplate<char>> keptNames = namesHeldBy(kept);
    for (std::unique_ptr<Import>& item : made) {
        item->name = name + variantSuffixes[item->mode];
        item->caption = item->name;
        item->tile.name = item->name;
    }
    // The map is only marked: whoever imports (a connection looking up its tile, a stub, a drop) draws
    // it once its own change is whole, and the line comes before what that draw says of the imports.
    const DrawHold hold(*this);
    // The view owns the imports before anything refers to them (an append that fails deletes its import),
    // then the tables take them; a failure takes back what was taken, and the map is as it was.
    imports.reserve(imports.size() + made.size());
    // A command that imports keeps the kept imports of the file until it is made, and the first import it
    // makes is its own (commands make one): its record's room is made here.
    CommandImport* const command = commandImport && commandImport->made.empty() ? commandImport : nullptr;
    if (command)
        command->made.reserve(made.size());
    std::vector<Import*> owned;
    owned.reserve(made.size());
    std::size_t named = 0, sourced = 0;
    try {
        for (std::unique_ptr<Import>& item : made)
            owned.push_back(droppables.append(std::move(item)));
        for (; named < owned.size(); ++named)
            importsByName.set(owned[named]->name, owned[named]);
        for (; sourced < owned.size(); ++sourced)
            importsBySource[owned[sourced]->mode].set(fullPath, owned[sourced]);
    } catch (...) {
        for (std::size_t i = 0; i < named; ++i)
            importsByName.erase(importsByName.locate(owned[i]->name));
        for (std::size_t i = 0; i < sourced; ++i)
            importsBySource[owned[i]->mode].erase(importsBySource[owned[i]->mode].locate(fullPath));
        for (Import* item : owned)
            droppables.erase(item);
        throw;
    }
    imports.insert(imports.end(), owned.begin(), owned.end());
    if (command) {
        command->made.assign(owned.begin(), owned.end());
        command->replaced = std::move(kept);
        command->replacedNames = std::move(keptNames);
    } else
        dropKeptImports(kept, keptNames);
    needsRedraw = true;
    // The import is made: without the memory to say so, it stays made.
    try {
        consolePrintAndUpdate((graphMesh ? "Imported graph mesh '" : "Imported CGS mesh '") +
                              escapedWholeBytes(fullPath) + "'");
    } catch (const std::bad_alloc&) {
    }
    return owned[graphMesh ? std::min(mode, 2u) : 0];
}

Import* MapFile::importReported(const std::filesystem::path* folder, unsigned mode,
                                const StringTemplate<char>& path, const StringTemplate<char>& name)
{
    try {
        return import(folder, mode, path, name);
    } catch (const std::bad_alloc&) {
        // No fault of the file: the caller decides what lack of memory costs.
        throw;
    } catch (const Except::Exception& fault) {
        consolePrint("Error: Unable to import '" + escapedWholeBytes(path) + "' (" + fault.message() + ")");
    } catch (const std::exception& fault) {
        consolePrint("Error: Unable to import '" + escapedWholeBytes(path) + "' (" +
                     StringTemplate<char>(fault.what()) + ")");
    }
    return nullptr;
}

MapFile::CommandImport::CommandImport(MapFile& map) noexcept : map(map), outer(map.commandImport)
{
    map.commandImport = this;
}

MapFile::CommandImport::~CommandImport()
{
    map.commandImport = outer;
    // Nothing refers to what the command made any more: what did went with the command.
    for (auto item = made.rbegin(); item != made.rend(); ++item) {
        Import* const taken = *item;
        map.importsByName.erase(map.importsByName.locate(taken->name));
        map.importNames.freed(taken->name);
        HashTable<Import*>& bySource = map.importsBySource[taken->mode];
        bySource.erase(bySource.locate(taken->tile.source));
        std::erase(map.imports, taken);
        map.droppables.erase(taken);
    }
    // The view may have shown the import's icon while the command ran.
    if (!made.empty())
        map.needsRedraw = true;
}

void MapFile::CommandImport::keep() noexcept
{
    map.dropKeptImports(replaced, replacedNames);
    made.clear();
}

void MapFile::importFiles(const StringArray& files)
{
    for (unsigned i = 0; i < files.count(); ++i)
        try {
            importReported(nullptr, 0, files[i], StringTemplate<char>());
        } catch (const std::bad_alloc&) {
            // The file is not imported; the map and its other imports stay, and so do the files imported
            // before it: the line is left out without the memory for it.
            try {
                consolePrint("Error: Unable to import '" + escapedWholeBytes(files[i]) + "' (out of memory)");
            } catch (const std::bad_alloc&) {
            }
        }
}

void MapFile::onFileDrop(const StringArray& files)
{
    retryRefusedImports();
    importFiles(files);
}

// ---- imports the load could not make -----------------------------------------------------------------

void MapFile::keepImport(XML::Node& element, const StringTemplate<char>& source,
                         const StringTemplate<char>& given, std::size_t before)
{
    TKeptImport& kept = keptImports.emplace_back();
    kept.before = before;
    kept.source = source;
    kept.graphMesh = source.endsWith(".gra");
    const StringTemplate<char> asked = importBaseName(source, given);
    if (asked.length())
        kept.name = freeImportName(asked, kept.graphMesh);
    bool named = false;
    element.attributes.reset();
    while (const XML::TAttribute* attribute = element.attributes.each()) {
        // The element names what its import would be named, as a load beside its file names it.
        const bool renamed = attribute->name.equals("name") && !kept.name.equals(asked);
        kept.attributes.emplace_back(attribute->name, renamed ? kept.name : attribute->value);
        named = named || attribute->name.equals("name");
    }
    if (!named && !kept.name.equals(asked))
        kept.attributes.emplace_back("name", kept.name);
    if (kept.name.length())
        for (unsigned variant = 0; variant < variantCount(kept.graphMesh); ++variant)
            keptImportNames.set(kept.name + variantSuffixes[variant]);
}

std::vector<std::size_t> MapFile::keptImportsOf(const std::filesystem::path& file, bool graphMesh) const
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < keptImports.size(); ++i)
        if (keptImports[i].graphMesh == graphMesh && locateFile(&keptFolder, keptImports[i].source) == file)
            found.push_back(i);
    return found;
}

std::vector<StringTemplate<char>> MapFile::namesHeldBy(const std::vector<std::size_t>& indices) const
{
    std::vector<StringTemplate<char>> names;
    for (const std::size_t index : indices) {
        const TKeptImport& kept = keptImports[index];
        if (kept.name.length())
            for (unsigned variant = 0; variant < variantCount(kept.graphMesh); ++variant)
                names.push_back(kept.name + variantSuffixes[variant]);
    }
    return names;
}

void MapFile::releaseNames(const TKeptImport& kept)
{
    for (const StringTemplate<char>& name : namesHeldBy({std::size_t(&kept - keptImports.data())})) {
        keptImportNames.unset(name);
        importNames.freed(name);
    }
}

void MapFile::dropKeptImports(const std::vector<std::size_t>& indices,
                              const std::vector<StringTemplate<char>>& names) noexcept
{
    for (const StringTemplate<char>& name : names) {
        keptImportNames.unset(name);
        importNames.freed(name);
    }
    for (auto index = indices.rbegin(); index != indices.rend(); ++index)
        keptImports.erase(keptImports.begin() + std::ptrdiff_t(*index));
}

} // namespace App
