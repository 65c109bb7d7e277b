// The map class, the map document's life (construction, reset, entities) and its console tree.
#include "app/resource_classes/map/map_class.h"

#include "engine/scenery/scenery_trace.h"
#include "general/system.h"
#include "io/config.h"

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <set>

namespace App {

using namespace MapComponents;

// The instance is made by the first call and lives to the end of the process. Maps are constructed
// with its address, so they may keep it as long as they like.
MapClass& mapClass()
{
    static MapClass instance;
    return instance;
}

TMapSettings& mapSettings()
{
    static TMapSettings settings;
    return settings;
}

// The log is constructed by the first call. Its address goes into `Engine::sceneryLog`, which
// static lifetime keeps valid between calls.
LogFile& mapLog()
{
    static LogFile log("map.log");
    return log;
}

MapClass::MapClass() : ResourceClass("Map Composition", "xml map", true) {}

// Both settings are written on each call: an attribute absent from this configuration puts back
// its default ("exported", or no run command) instead of leaving the value of an earlier call.
void MapClass::configure(const Config::Container& configuration)
{
    TMapSettings& settings = mapSettings();
    const Config::Context::Attribute* exportTo = configuration.findAttribute("map/export_to");
    settings.exportFolder = exportTo ? exportTo->value : StringTemplate<char>("exported");
    const Config::Context::Attribute* run = configuration.findAttribute("map/run");
    settings.runCommand = run ? run->value : StringTemplate<char>();
}

// The path picks one of three cases: a map or xml file is loaded, any other non-empty path is
// refused, and an empty one gives a new map with a single light. A refusal returns null with the
// reason in `error`; otherwise the caller gets ownership of the map.
Resource* MapClass::create(const StringTemplate<char>& path)
{
    Engine::sceneryLog = &mapLog();
    StringTemplate<char> name = baseNameOf(path);
    if (!name.length())
        name = "new_map";
    name = uniqueResourceName(name);
    std::unique_ptr<MapFile> map;
    if (path.length() >= 4 && (path.endsWith(".xml") || path.endsWith(".map"))) {
        map = std::make_unique<MapFile>(name);
        // When the load fails, the `unique_ptr` destroys the partly filled map on return, so the
        // caller has nothing to clean up.
        if (!map->load(path)) {
            error = "Unable to load '" + path + "'";
            return nullptr;
        }
    } else if (path.length()) {
        error = "Extension not supported";
        return nullptr;
    } else {
        map = std::make_unique<MapFile>(name);
        map->environment.lights.push_back(std::make_unique<Light>(*map));
        Light& light = *map->environment.lights.back();
        light.generateName();
        const float corner[3] = {20, 20, 20};
        light.moveTo(corner);
    }
    // The entity list is built last, once the loaded components or the starting light are in their
    // lists.
    map->updateEntities();
    return map.release();
}

// ---- the document ------------------------------------------------------------------------------------

MapFile::MapFile(const StringTemplate<char>& name) : SceneryResource(name, &mapClass())
{
    // The defaults of a new map come from the same code that empties a used one, so a field added
    // to the document needs its starting value there alone.
    reset();
    droppables.append(std::make_unique<ClearAssignment>());
}

MapFile::~MapFile()
{
    // The grid list lives in the share group and goes in a context of it.
    if (gridList && !System::terminating)
        callInSharedContext([this] { glDeleteLists(gridList, 1); });
    gridList = 0;
    // The components go before the imports they use and the queues they are on.
    entities.clear();
    // These pointers own nothing. They are nulled before the lists that hold their targets are
    // emptied, so that no destructor running below can follow them to something already gone.
    selection = nullptr;
    activeTrack = nullptr;
    // The entries that name the road tracks go with the window's menu, so that nothing here needs memory.
    activeRoadTrack = nullptr;
    hoverEntity = nullptr;
    roadTracks.clear();
    // The queues hold plain pointers to lights, so they are emptied before `environment.lights`
    // destroys the lights at the end.
    lightsToCreate.clear();
    lightsToUpdate.clear();
    volumes.clear();
    geometries.clear();
    tracks.clear();
    environment.gravityCenters.clear();
    environment.lights.clear();
}

// Brings the document back to its defaults. Selections, active tracks and light queues are dropped
// ahead of the components they point to, and the name tables are emptied after the components that
// hold names.
void MapFile::reset()
{
    info.history.clear();
    info.identity = "Common/New";
    info.artist = "unknown";
    // The first variable that is set wins, in this order. One that is set but empty still ends the
    // search and gives an empty artist; with none set, "unknown" stays.
    for (const char* variable : {"USER", "LOGNAME", "USERNAME"})
        if (const char* value = std::getenv(variable)) {
            info.artist = value;
            break;
        }
    info.abstract = StringTemplate<char>();
    environment.cubeArchive = StringTemplate<char>();
    environment.cubePath = StringTemplate<char>();
    for (float& component : environment.color)
        component = 0;
    for (float& component : environment.globalGravity)
        component = 0;
    environment.atmosphereDensity = 1;
    clearSelection();
    selection = nullptr;
    activeTrack = nullptr;
    lightsToCreate.clear();
    lightsToUpdate.clear();
    for (auto& geometry : geometries)
        geometry->assign(nullptr);
    environment.lights.clear();
    environment.gravityCenters.clear();
    tracks.clear();
    geometries.clear();
    volumes.clear();
    deleteRoadTracks();
    // `releaseNames` finds the entry's index by subtracting the start of `keptImports` from its
    // address. The loop must therefore go by reference, and the vector may be cleared only
    // afterwards; a copy would give a meaningless index.
    for (const TKeptImport& kept : keptImports)
        releaseNames(kept);
    keptImports.clear();
    entityNames.clear();
    releaseScenery();
}

// Used where the map lives on, so menu entries are removed one by one; the destructor clears the
// list directly instead.
void MapFile::deleteRoadTracks()
{
    activeRoadTrack = nullptr;
    hoverEntity = nullptr;
    // Tracks go from the last to the first with the count read anew each time. The menu entry is
    // reached through the track, so it has to be removed before the track is erased.
    while (roadTracks.count()) {
        XTrack::Track* track = roadTracks.at(roadTracks.count() - 1);
        if (Engine::MenuEntry* entry = track->menuEntry())
            removeMenuEntry(entry);
        roadTracks.erase(roadTracks.count() - 1);
    }
}

// A light can wait in both queues. It must be taken out before it is destroyed, as the queues
// would otherwise keep a dangling pointer.
void MapFile::removeFromLightQueues(Light* light)
{
    std::erase(lightsToCreate, light);
    std::erase(lightsToUpdate, light);
}

// Appends borrowed pointers, valid until one of the lists loses a component. Tracks are not
// entities themselves: they contribute their checkpoints and start positions, or their nodes and
// connections. Connections that are not linked are left out.
void MapFile::collectEntities(List::ReferenceVector<BaseEntity>& list) const
{
    for (const auto& light : environment.lights)
        list.append(light.get());
    for (const auto& center : environment.gravityCenters)
        list.append(center.get());
    for (const auto& geometry : geometries)
        list.append(geometry.get());
    for (const auto& track : tracks) {
        for (const auto& checkpoint : track->checkpoints)
            list.append(checkpoint.get());
        for (const auto& start : track->startPositions)
            list.append(start.get());
    }
    for (const auto& volume : volumes)
        list.append(volume.get());
    for (XTrack::Track* track : roadTracks) {
        for (XTrack::Node* node : track->nodes)
            list.append(node);
        for (XTrack::Connection* connection : track->connections)
            if (connection->linked())
                list.append(connection);
    }
}

// Rebuilds the list from scratch. The dirty flag is cleared last, so it keeps its value when
// collecting throws.
void MapFile::updateEntities()
{
    entities.clear();
    collectEntities(entities);
    entitiesDirty = false;
}

// ---- inserting ---------------------------------------------------------------------------------------

namespace {

// Builds the component's folder below the map's folder at the relative path, then comes back. A failure
// takes the folder back and passes on.
void buildFolderBelow(CLI::Folder* base, const char* path, Component& component)
{
    CLI::Interpretor& cli = CLI::interpretor();
    // Without a base folder there is no console tree to extend. That counts as success, and the
    // component joins its list without a folder.
    if (!base)
        return;
    const CLI::FocusScope scope(cli, base);
    try {
        if (cli.changeFolder(path))
            component.buildFolder();
    } catch (...) {
        // `buildFolder` may have failed halfway, with the folder already made. The pointer is
        // nulled after the erase so that the component does not keep the address of a folder that
        // is gone.
        CLI::Folder::erase(component.folder);
        component.folder = nullptr;
        throw;
    }
}

// Adds the component made aside to the list once its name, its folder below the map's folder at the path
// and its room in the list are made: a failure takes them back (the component goes with its folder, its
// name is freed) and passes on, the map as it was.
template <typename T>
T& addWhole(MapFile& map, std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> component,
            CLI::Folder* base, const char* path)
{
    // The room is made first because `push_back` then has nothing to allocate: once the name and
    // the folder exist, no step is left that could fail and need undoing.
    list.reserve(list.size() + 1);
    component->generateName();
    try {
        buildFolderBelow(base, path, *component);
    } catch (...) {
        map.entityNames.unset(component->name);
        throw;
    }
    list.push_back(std::move(component));
    // The reference is to the component itself, not to its slot in the vector, so it stays valid
    // when the list grows later.
    return *list.back();
}

} // namespace

Light* MapFile::createLight(const float (&at)[3])
{
    auto made = std::make_unique<Light>(*this);
    made->moveTo(at);
    Light& light = addWhole(*this, environment.lights, std::move(made), rootFolder, "env/lights");
    // The selection is touched after the light is in the list, so a failed creation leaves the
    // user's selection as it was.
    clearSelection();
    redrawBound(this);
    return &light;
}

GravityCenter* MapFile::createGravityCenter(const float (&at)[3])
{
    auto made = std::make_unique<GravityCenter>(*this);
    made->moveTo(at);
    GravityCenter& center =
        addWhole(*this, environment.gravityCenters, std::move(made), rootFolder, "env/gravity_centers");
    clearSelection();
    return &center;
}

Track* MapFile::createTrack()
{
    auto made = std::make_unique<Track>(*this);
    // Follows the order of `addWhole`, with the menu entry as one more thing to take back: room
    // first, then name, entry and folder, and the list last.
    tracks.reserve(tracks.size() + 1);
    made->generateName();
    Engine::MenuEntry* entry = nullptr;
    try {
        if (windowOpened)
            entry = addTrackEntry(*made, true);
        buildFolderBelow(rootFolder, "tracks", *made);
    } catch (...) {
        removeMenuEntry(entry);
        entityNames.unset(made->name);
        throw;
    }
    // The old entry is read through `activeTrack`, so this must come before that pointer moves to
    // the new track.
    moveTick(activeTrack ? activeTrack->menuEntry() : nullptr, nullptr);
    tracks.push_back(std::move(made));
    activeTrack = tracks.back().get();
    clearSelection();
    return activeTrack;
}

XTrack::Track* MapFile::createRoadTrack()
{
    // The track joins the list first, as its nodes will look it up; a failure after that takes it out
    // again with its menu entry and folder, and frees its name.
    XTrack::Track* track = roadTracks.append(std::make_unique<XTrack::Track>(*this));
    Engine::MenuEntry* entry = nullptr;
    // Tells the handler whether `generateName` finished. Before that the track has no name of its
    // own to free.
    bool named = false;
    try {
        track->generateName();
        named = true;
        if (windowOpened)
            entry = addRoadTrackEntry(*track, true);
        CLI::Interpretor& cli = CLI::interpretor();
        if (rootFolder) {
            const CLI::FocusScope scope(cli, rootFolder);
            track->folder = cli.createFolder("xtracks/" + track->name);
            if (track->folder)
                track->createTree();
        }
    } catch (...) {
        removeMenuEntry(entry);
        if (named)
            entityNames.unset(track->name);
        // The erase destroys the track, so it comes after its name has been read to free it.
        roadTracks.erase(track);
        throw;
    }
    moveTick(activeRoadTrack ? activeRoadTrack->menuEntry() : nullptr, nullptr);
    activeRoadTrack = track;
    clearSelection();
    return track;
}

XTrack::Node* MapFile::createRoadNode()
{
    // A track made for the node goes again when the node cannot be made.
    XTrack::Track* const madeTrack = activeRoadTrack ? nullptr : createRoadTrack();
    // Not null on either way here: `createRoadTrack` makes its new track the active one or throws.
    XTrack::Track& track = *activeRoadTrack;
    XTrack::Node* node = nullptr;
    try {
        node = track.nodes.append(std::make_unique<XTrack::Node>(*this, &track, true));
        const float(&at)[3] = camera.focus;
        // The node is moved by a difference, not set to a place: with the node at (1, 0, 0) and
        // the camera's focus at (5, 2, 0) the offset is (4, 2, 0).
        const float offset[3] = {at[0] - node->position[0], at[1] - node->position[1],
                                 at[2] - node->position[2]};
        node->translate(offset, BaseEntity::PositionHandle);
        node->onTransformed(true);
        if (track.folder) {
            CLI::Interpretor& cli = CLI::interpretor();
            const CLI::FocusScope scope(cli, track.folder);
            node->folder = cli.createFolder("nodes/" + node->name);
            if (node->folder)
                node->createTree();
        }
    } catch (...) {
        if (node)
            track.nodes.erase(node);
        if (madeTrack) {
            // A track was made because none was active, so null is the earlier state. It is set
            // before the erase below, which would leave the pointer dangling.
            activeRoadTrack = nullptr;
            if (Engine::MenuEntry* entry = madeTrack->menuEntry())
                removeMenuEntry(entry);
            entityNames.unset(madeTrack->name);
            roadTracks.erase(madeTrack);
        }
        throw;
    }
    clearSelection();
    needsRedraw = true;
    return node;
}

// Needs an active track of the `tracks` list; an active road track does not count. Without one it
// prints an error and returns null, which callers have to expect.
Shape* MapFile::createCheckpoint(int shape, const float (&at)[3])
{
    if (!activeTrack) {
        consolePrintAndUpdate("Error: Unable to create checkpoint. No track selected.");
        return nullptr;
    }
    auto made = std::make_unique<Shape>(*this);
    // Type, outline and position are complete before the shape joins the track, so the list does
    // not hold a half-made checkpoint.
    made->type = shape;
    made->updateOutline();
    made->moveTo(at);
    Shape& checkpoint =
        addWhole(*this, activeTrack->checkpoints, std::move(made), activeTrack->folder, "checkpoints");
    clearSelection();
    return &checkpoint;
}

StartPosition* MapFile::createStartPosition(const float (&at)[3])
{
    if (!activeTrack) {
        consolePrintAndUpdate("Error: Unable to create start position. No track selected.");
        return nullptr;
    }
    auto made = std::make_unique<StartPosition>(*this);
    made->moveTo(at);
    StartPosition& start =
        addWhole(*this, activeTrack->startPositions, std::move(made), activeTrack->folder, "start_positions");
    clearSelection();
    return &start;
}

// ---- console tree ------------------------------------------------------------------------------------

namespace {

// A history folder's name: date "-" time with blanks as '-', other characters a folder name cannot
// hold as '-' too; "entry" when empty; a repeated name gets the first free decimal suffix.
StringTemplate<char> historyFolderName(const Stamp& stamp, std::set<std::string>& used)
{
    std::string name = std::string(stamp.date.c_str()) + "-" + stamp.time.c_str();
    // The test goes byte by byte, so a character of two bytes in UTF-8 becomes two dashes. Date
    // "1.2.2003" and time "12:30" give "1-2-2003-12:30".
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == ':'))
            c = '-';
    // A lone dash is the separator itself, left when date and time are both empty.
    if (name == "-")
        name = "entry";
    std::string unique = name;
    // The suffix is put on the original name each time, not on the last attempt: three equal
    // stamps give "entry", "entry0" and "entry1".
    for (unsigned suffix = 0; used.count(unique); ++suffix)
        unique = name + std::to_string(suffix);
    used.insert(unique);
    return StringTemplate<char>(unique.c_str());
}

constexpr unsigned protectedText = CLI::Protection::noUnset | CLI::Protection::noAssign;

void defineBound(CLI::Variable* variable)
{
    // Holds the new variable until the interpreter has taken it, so that it is deleted if defining
    // throws. It goes into the folder in focus, which the caller must have set.
    std::unique_ptr<CLI::Variable> held(variable);
    CLI::interpretor().defineVariable(CLI::interpretor().focus, variable);
    held.release();
}

} // namespace

// Needs a root folder, and the focus on it at entry, because "info" is created relative to the
// focus. Creating a folder moves the focus into it, which is why the focus is set back between the
// parts.
void MapFile::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* root = rootFolder;
    root->attachment.object = this;

    cli.createFolder("info");
    // The variable refers to the map's own field, so the console and the document share one value
    // and nothing has to be copied back.
    defineBound(new Ref<StringTemplate<char>>("identity", &info.identity, this));
    defineBound(new Ref<StringTemplate<char>>("artist", &info.artist, this));
    defineBound(new Ref<StringTemplate<char>>("abstract", &info.abstract, this));
    CLI::Folder* history = cli.createFolder("history");
    std::set<std::string> used;
    for (const Stamp& stamp : info.history) {
        // The pass before left the focus inside its own entry; without this the entries would nest
        // in each other.
        cli.focus = history;
        const StringTemplate<char> folderName = historyFolderName(stamp, used);
        if (!cli.createFolder(folderName)) {
            consolePrint("Unable to create the history folder '" + folderName + "': " + cli.errorText);
            continue;
        }
        cli.setString("user", stamp.user, protectedText, true);
        cli.setString("software", stamp.software + " v" + stamp.version, protectedText, true);
        cli.setString("message", stamp.message, protectedText, true);
    }
    cli.focus = root;

    CLI::Folder* env = cli.createFolder("env");
    defineBound(new Ref<StringTemplate<char>>("cube_archive", &environment.cubeArchive, this));
    defineBound(new Ref<StringTemplate<char>>("cube_path", &environment.cubePath, this));
    defineBound(new VectorRef<float, 3>("color", environment.color, this));
    defineBound(new VectorRef<float, 3>("global_gravity", environment.globalGravity, this));
    defineBound(new Ref<float>("atmosphere_density", &environment.atmosphereDensity, this));
    // The focus is not set again between components, so each `buildFolder` has to leave it where
    // it found it. At the end it is back on the parent, which the code after these calls relies
    // on.
    const auto componentFolder = [&cli](CLI::Folder* parent, const char* name, auto& list) {
        cli.focus = parent;
        cli.createFolder(name);
        for (auto& component : list)
            component->buildFolder();
        cli.focus = parent;
    };
    componentFolder(env, "gravity_centers", environment.gravityCenters);
    componentFolder(env, "lights", environment.lights);
    componentFolder(root, "geometries", geometries);
    componentFolder(root, "tracks", tracks);
    CLI::Folder* roadTrackFolder = cli.createFolder("xtracks");
    for (XTrack::Track* track : roadTracks) {
        // Set for each track, since creating its folder and its tree moves the focus away.
        cli.focus = roadTrackFolder;
        track->folder = cli.createFolder(track->name);
        if (track->folder)
            track->createTree();
    }
    cli.focus = root;
    componentFolder(root, "effects", volumes);

    // The commands land in the root folder, where the last `componentFolder` call left the focus.
    // They capture the map by plain pointer, so they must not be run once it is destroyed.
    cli.defineCommand("save", [this] { save(); });
    cli.defineCommand(
        "saveTo filename", [this](const StringTemplate<char>& target) { saveAs(target); },
        CLI::Completion::files);
    // Does the same as `saveTo`: both names lead to `saveAs`.
    cli.defineCommand(
        "saveAs filename", [this](const StringTemplate<char>& target) { saveAs(target); },
        CLI::Completion::files);
}

} // namespace App
