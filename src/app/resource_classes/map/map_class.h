// Map compositions: the resource class that opens and creates ".map" and ".xml" maps, and the map
// document with its info, environment, components, imports, console tree, file and export.
#pragma once

#include "app/resource_classes/map/components.h"
#include "app/resource_classes/map/xtrack.h"
#include "app/resource_classes/scenery_resource.h"
#include "app/shell.h"
#include "general/log_file.h"
#include "io/xml.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace App {

class MapFile;

class MapClass : public ResourceClass
{
public:
    MapClass();

    Resource* create(const StringTemplate<char>& path) override;
    StringTemplate<char> errorText() override { return error; }
    // "map/export_to" (default "exported") and "map/run" (default empty).
    void configure(const Config::Container& configuration) override;

    StringTemplate<char> error;
};

// The one map class of the process, built on first use.
MapClass& mapClass();

// The process-wide values of the map code.
struct TMapSettings
{
    StringTemplate<char> exportFolder = "exported";
    StringTemplate<char> runCommand;
};
TMapSettings& mapSettings();
// "map.log", the scenery trace log while maps are made.
LogFile& mapLog();
// The path relative to the folder with '/' separators; the path itself when it has no relative form.
StringTemplate<char> relativeText(const StringTemplate<char>& path, const std::filesystem::path& folder);
// A path text with either separator, as files made on other systems hold them.
std::filesystem::path pathOf(const StringTemplate<char>& text);
// The file the path names below the folder (the path itself when it is absolute) as opening it reaches
// it, whether or not it exists: made absolute against the working folder, the links of the part that
// exists resolved before a ".." steps out of them (lexically normalised where that part cannot be looked
// at). Empty for an empty path, or a relative one while the working folder is gone.
std::filesystem::path reachedFile(const std::filesystem::path& folder, const StringTemplate<char>& path);

class MapFile : public SceneryResource, public CLI::Attachable
{
public:
    explicit MapFile(const StringTemplate<char>& name);
    ~MapFile() override;

    // "this" opens the map's view (the first time with its menus).
    void showComponent(const StringTemplate<char>& component) override;
    void createTree() override;
    void onFocusChanged() override;
    void updateEntities() override;
    // An edit: the imports refused for lack of memory are tried again (retryRefusedImports).
    void onFileDrop(const StringArray& files) override;
    // The left button (a pick, which may connect two nodes, or the end of a drag or a drop), the Delete
    // key and the node key are edits: the imports refused for lack of memory are tried again.
    void onKeyDown(unsigned key) override;
    void onKeyUp(unsigned key) override;
    // A console line is about to run or has run, or an event ran out of memory: the imports refused
    // for lack of memory are tried again (retryRefusedImports). Raises nothing.
    void completeChange() override;
    // The view, then what the frame showed: an import drawn whole since its refusal is told of again
    // when it is refused again.
    void render() override;
    // Tries again the imports refused for lack of memory, then the bends that waited for memory.
    void renderScene() override;
    // Start, check-point and goal icons of every road track.
    void renderOverlay() override;
    void onSelectionChange(BaseEntity* previous, BaseEntity* current) override;
    // The renderer lights and the light group go with the context: every light waits for a new
    // renderer light, made once, at the next GL setup or render.
    void onDestroy() override;
    // Also keeps the hover entity: the entity under the mouse while no button is held.
    void onMouseMove() override;

    // Empties the map; the imports stay.
    void reset();
    // Appends the map's entities in picking order: lights, gravity centres, map objects, per race track
    // its checkpoints then its start positions, volumes.
    void collectEntities(List::ReferenceVector<BaseEntity>& list) const;

    // ---- file -------------------------------------------------------------------------------------
    // Resolves the path against the current folder and reads it; false (reported) on any fault.
    bool load(const StringTemplate<char>& path);
    bool readXML(const std::filesystem::path& file);
    // The save form of the map; false (reported) when it could not be written.
    bool writeXML(const StringTemplate<char>& path);
    // "save" and "Main/Save".
    void save();
    // "saveAs" and "saveTo" with the target file.
    void saveAs(const StringTemplate<char>& target);
    // Writes map.xml and the geometry of every import in use into the configured export folder; false
    // (reported) when it could not, memory that runs out included.
    bool exportTo();
    // While an export runs: the file name for the wanted stem (made safe, with the first free decimal
    // suffix when an earlier file of the export has it, which a line names) in the export folder.
    std::filesystem::path claimExportFile(const StringTemplate<char>& wanted,
                                          const StringTemplate<char>& owner);
    // Writes the geometry to a claimed file (a link there is replaced); false, and the export fails,
    // when it cannot, for want of memory too.
    bool writeExportGeometry(CGS::Geometry<CGS::StdDef>& geometry, const std::filesystem::path& file);
    // "Run/Export": the export, with its failure line.
    void exportMenu();
    // "Run/Export and Run": the export, then the configured program on the external thread.
    void exportAndRun();

    // ---- imports ----------------------------------------------------------------------------------
    // Imports the file (relative paths against the folder, then the current folder) or returns the
    // earlier import of it; null, reported, when it cannot. Faults of the file leave as exceptions. The
    // kept imports of the file give way to the new import, which takes the name the first one held.
    MapComponents::Import* import(const std::filesystem::path* folder, unsigned mode,
                                  const StringTemplate<char>& path, const StringTemplate<char>& name);
    // The same with every fault of the file caught and printed as "Error: Unable to import ..."; lack of
    // memory leaves as std::bad_alloc.
    MapComponents::Import* importReported(const std::filesystem::path* folder, unsigned mode,
                                          const StringTemplate<char>& path, const StringTemplate<char>& name);
    // Each dropped file, in order, is imported; one that memory runs out for is not, with its line.
    void importFiles(const StringArray& files);
    // The import a command makes while this is alive, taken back when the command is refused: a command
    // refused (for lack of memory among the reasons) leaves the map as it was. Until the command keeps
    // it, the import stands beside the kept imports of its file, which give way to it only then; taking
    // it back removes it with every variant of a graph mesh and needs no memory. An import that was
    // there before stays, and so does the line that said it was made.
    class CommandImport
    {
    public:
        explicit CommandImport(MapFile& map) noexcept;
        // Takes back what the command made, unless it was kept.
        ~CommandImport();
        CommandImport(const CommandImport&) = delete;
        CommandImport& operator=(const CommandImport&) = delete;

        // The command is made: its import stays, and the kept imports of its file are dropped.
        void keep() noexcept;

    private:
        friend class MapFile;
        MapFile& map;
        CommandImport* outer;
        // The imports made, one per variant, in the order made; the kept imports that give way to them,
        // by index, with the names they hold.
        std::vector<MapComponents::Import*> made;
        std::vector<std::size_t> replaced;
        std::vector<StringTemplate<char>> replacedNames;
    };
    MapComponents::Import* findImport(const StringTemplate<char>& name) const;
    // The import whose geometry the instance places (for a bent tile, the import of the tile); null for
    // none.
    MapComponents::Import* importOf(const Instance& instance) const;
    // The import could not get memory while it was embedded or its textures were made: one line names
    // it with its file, the texture and the cause, its icon becomes the plain one, and what the
    // scenery holds of it goes (embedAgain, in the view's context). The map, its edits and its other
    // imports stay; a second failure of the import adds nothing.
    void refuseImport(MapComponents::Import& item, const std::bad_alloc& failure);
    // The imports refused for lack of memory are tried again at the next draw, where their placements,
    // stubs, bent tiles and icons are embedded as any others; one that still cannot get memory is refused
    // again without a second line. Called at a show and at each edit, never by a draw. Needs no memory.
    void retryRefusedImports() noexcept { refusedImportsRetry = true; }
    // Instances of an import that could not get memory are not embedded.
    bool drawsInstance(const Instance& instance) const override;
    // The instance's import (placed, a stub or a bent tile) is refused (refuseImport); false for an
    // instance of no import.
    bool refuseForLackOfMemory(const Instance& instance, const std::bad_alloc& failure) override;
    // The imports whose geometry draws with the texture ("Import '<name>' of '<file>' in '<map>'"); the
    // map itself when none does.
    std::vector<StringTemplate<char>> drawersOf(const CGS::TextureA* texture) const override;

    // ---- components -------------------------------------------------------------------------------
    MapComponents::Light* createLight(const float (&at)[3]);
    MapComponents::GravityCenter* createGravityCenter(const float (&at)[3]);
    MapComponents::Track* createTrack();
    // Null with the error line when no track is active.
    MapComponents::Shape* createCheckpoint(int shape, const float (&at)[3]);
    MapComponents::StartPosition* createStartPosition(const float (&at)[3]);

    struct TInfo
    {
        StringTemplate<char> identity;
        StringTemplate<char> artist;
        StringTemplate<char> abstract;
        std::vector<MapComponents::Stamp> history;
    };
    struct TEnvironment
    {
        StringTemplate<char> cubeArchive;
        StringTemplate<char> cubePath;
        float color[3] = {0, 0, 0};
        float globalGravity[3] = {0, 0, 0};
        float atmosphereDensity = 1;
        std::vector<std::unique_ptr<MapComponents::Light>> lights;
        std::vector<std::unique_ptr<MapComponents::GravityCenter>> gravityCenters;
    };

    List::Vector<XTrack::Track> roadTracks;
    TInfo info;
    TEnvironment environment;
    std::vector<std::unique_ptr<MapComponents::Track>> tracks;
    // The imports in the order they were made; the view's droppables own them.
    std::vector<MapComponents::Import*> imports;
    HashTable<MapComponents::Import*> importsByName;
    // The free-name search over importsByName (an import keeps its name while the map lives).
    NameSuffixes importNames;
    // By canonical source path, one table per graph-mesh variant.
    HashTable<MapComponents::Import*> importsBySource[3];
    std::vector<std::unique_ptr<MapComponents::Geometry>> geometries;
    std::vector<std::unique_ptr<MapComponents::Volume>> volumes;
    // The light queues of the renderer: lights that need a renderer light, lights whose values changed.
    std::vector<MapComponents::Light*> lightsToCreate;
    std::vector<MapComponents::Light*> lightsToUpdate;
    // Set when a light could not be queued for its update: the next render updates every light.
    bool updateAllLights = false;
    // Renderer lights of erased lights, discarded at the next render.
    std::vector<Engine::Light*> lightsToRelease;
    static constexpr unsigned noLightGroup = 0xFFFFFFFF;
    unsigned lightGroup = noLightGroup;
    bool wireframe = true;
    // 0 until built: a list the driver had no memory for is built again at the next draw.
    unsigned gridList = 0;
    // The map was drawn without its grid for lack of memory, told once until the grid is built.
    bool gridRefusalTold = false;
    MapComponents::Track* activeTrack = nullptr;
    XTrack::Track* activeRoadTrack = nullptr;
    // The entity under the mouse while no button is held.
    BaseEntity* hoverEntity = nullptr;

    // ---- the view's menus ---------------------------------------------------------------------------
    void closeWindowMenu();
    void wireframeMenu(Engine::MenuEntry* entry);
    void recenterMenu();
    void insertLightMenu();
    void insertGravityCenterMenu();
    void newTrackMenu();
    void selectTrackMenu(Engine::MenuEntry* entry);
    void circularCheckpointMenu();
    void ellipticalCheckpointMenu();
    void squareCheckpointMenu();
    void rectangularCheckpointMenu();
    void newStartPositionMenu();
    XTrack::Track* createRoadTrack();
    // A new node of the active road track (made first when there is none) at the camera's focus.
    XTrack::Node* createRoadNode();
    void newRoadTrackMenu();
    void newRoadNodeMenu();
    void selectRoadTrackMenu(Engine::MenuEntry* entry);
    // The selected node's function and the selected connection's start position.
    void nodeFunctionMenu(Engine::MenuEntry* entry);
    void segmentStartMenu(Engine::MenuEntry* entry);
    // The radio entry "submenu/caption" attached to the object under the marker; null without menus.
    // Lack of memory leaves no entry.
    Engine::MenuEntry* addAttachedRadio(const char* submenu, const StringTemplate<char>& caption,
                                        void (MapFile::*action)(Engine::MenuEntry*), const int* marker,
                                        Engine::MenuEntry::Attachment* object, bool checked);
    // The entry below the submenu attached to the object; null when none. Needs no memory.
    Engine::MenuEntry* attachedEntry(const char* submenu,
                                     const Engine::MenuEntry::Attachment* object) noexcept;
    // Unticks the previous entry and ticks the chosen one (either may be null); an entry without the
    // memory to show its tick shows it at its next update.
    static void moveTick(Engine::MenuEntry* previous, Engine::MenuEntry* chosen) noexcept;
    // The radio entry of the road track, ticked or not, or null without menus.
    Engine::MenuEntry* addRoadTrackEntry(XTrack::Track& track, bool ticked);
    // The radio entry of the track, ticked or not, or null without menus.
    Engine::MenuEntry* addTrackEntry(MapComponents::Track& track, bool ticked);
    // Copies the light into its renderer light, when it has one.
    void updateRendererLight(MapComponents::Light& light);

    // The folder of the map file; relative "src" and "data" paths are resolved there first.
    std::filesystem::path fileFolder() const;

    // ---- what the last load could not resolve -----------------------------------------------------
    // The references that named a file or an import the load could not find stay as they were read and
    // are saved again, in their places, until the user replaces or removes what holds them: the
    // "import" elements here (which give way to an import of their file), the "src" of map objects,
    // the stubs of nodes, the tiles and the ends of connections (Geometry, XTrack::Node and
    // XTrack::Connection keep theirs).
    struct TKeptImport
    {
        // The element's attributes in their order.
        std::vector<std::pair<StringTemplate<char>, StringTemplate<char>>> attributes;
        // The number of imports made before it was read: it is written before the import of that index.
        std::size_t before = 0;
        // The "src" as read.
        StringTemplate<char> source;
        // The name its import would take, held while it is kept (with the "_split" and "_ramp" names of
        // a graph mesh) so that no other import takes it; empty when there is none.
        StringTemplate<char> name;
        bool graphMesh = false;
    };
    std::vector<TKeptImport> keptImports;
    // The names the kept imports hold.
    GenericHashSet<StringTemplate<char>> keptImportNames;
    // The folder the kept references were read in.
    std::filesystem::path keptFolder;
    // A kept path as a save into the folder writes it: as it was read when the folder is the one it was
    // read in (or the path is absolute), else a relative path is written relative to the folder, as the
    // paths of resolved imports are, so that it names the same file.
    StringTemplate<char> keptPath(const StringTemplate<char>& path,
                                  const std::filesystem::path& savedIn) const;
    // The kept references still in the map.
    unsigned keptReferenceCount() const;
    void removeFromLightQueues(MapComponents::Light* light);

private:
    // The name an import of the path asks for: the given name trimmed, or the file's base name when
    // that is empty or holds a blank or a '/'.
    static StringTemplate<char> importBaseName(const StringTemplate<char>& path,
                                               const StringTemplate<char>& name);
    // The name followed by the first free number when an import or a kept import holds it (a graph mesh
    // needs its "_split" and "_ramp" names free as well).
    StringTemplate<char> freeImportName(const StringTemplate<char>& name, bool graphMesh);
    // Keeps the element that named no import the load could make, holding the name its import would
    // take; the element is saved with that name when the one it asks for is taken.
    void keepImport(XML::Node& element, const StringTemplate<char>& source, const StringTemplate<char>& name,
                    std::size_t before);
    // The kept imports, by index, whose "src" names the file now, read as the load read it.
    std::vector<std::size_t> keptImportsOf(const std::filesystem::path& file, bool graphMesh) const;
    // The names the kept imports, by index, hold.
    std::vector<StringTemplate<char>> namesHeldBy(const std::vector<std::size_t>& indices) const;
    // Forgets the kept imports and frees the names they held (namesHeldBy, made before); needs no memory.
    void dropKeptImports(const std::vector<std::size_t>& indices,
                         const std::vector<StringTemplate<char>>& names) noexcept;
    // Frees the names the kept import holds.
    void releaseNames(const TKeptImport& kept);

    void buildMenus();
    // The RoadTrack menu and the node key.
    void buildRoadTrackMenus();
    // A menu command that edits the map: the imports refused for lack of memory are tried again
    // (retryRefusedImports), then the command runs.
    template <void (MapFile::*command)()> void editMenu();
    template <void (MapFile::*command)(Engine::MenuEntry*)> void editEntryMenu(Engine::MenuEntry* entry);
    // Queues again what the refused imports place, their refusals lifted, when retryRefusedImports asked
    // for it; an import whose instances cannot be queued for lack of memory stays refused. Needs no
    // memory but for the queue.
    void queueRefusedImports() noexcept;
    // Inside the view's context: GL state, the light group and the renderer lights.
    void setUpGL();
    void selectLightGroup();
    // Creates, updates and discards renderer lights as the three queues say.
    void drainLightQueues();
    // The save form (with the folder the file goes to) or, without a folder, the export form.
    void buildDocument(XML::Container& document, const std::filesystem::path* savedIn);
    // The export itself; target is set to map.xml's path once it is known, written once map.xml is.
    bool exportFilesAndMap(std::filesystem::path& target, bool& written);
    void printExportFailed();
    // After a save under a new name: "Main/Save" enabled and the line that says where the map went.
    void announceSavedAs(const StringTemplate<char>& target);

    // Set while and after a file is read or written: the folder of the map's file.
    std::filesystem::path sourceFolder;
    // Set by retryRefusedImports until the next draw.
    bool refusedImportsRetry = false;
    // The innermost command whose import is taken back when it is refused; null outside one.
    CommandImport* commandImport = nullptr;

    // The files of the running export by name, with what wrote them.
    struct TExportFiles
    {
        std::filesystem::path folder;
        std::map<std::string, StringTemplate<char>> written;
        bool failed = false;
    };
    TExportFiles* exportFiles = nullptr;
    // Ticks the radio entry of the submenu whose index is the value; without the memory to show it, at
    // the menu's next update.
    void tickRadios(const char* submenu, int value) noexcept;
    void deleteRoadTracks();
};

template <void (MapFile::*command)()> void MapFile::editMenu()
{
    retryRefusedImports();
    (this->*command)();
}

template <void (MapFile::*command)(Engine::MenuEntry*)> void MapFile::editEntryMenu(Engine::MenuEntry* entry)
{
    retryRefusedImports();
    (this->*command)(entry);
}

} // namespace App
