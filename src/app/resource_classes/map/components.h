// The editable parts of a map: lights, gravity centres, race tracks with checkpoints and start
// positions, placed map objects, effect volumes and their effects, and the imports they place.
#pragma once

#include "app/demanded_texture.h"
#include "app/field_variables.h"
#include "app/resource_classes/scenery_resource.h"
#include "geometry/cgs_track_segment.h"
#include "geometry/mesh.h"
#include "io/xml.h"
#include "string/cli/interpretor.h"
#include "string/str_class.h"

#include <filesystem>
#include <memory>
#include <vector>

class GraphMesh;

namespace Engine {
class Light;
}

namespace App {

class MapFile;

namespace MapComponents {

// The keyword tables of the components' enumerated fields.
extern const EnumTable lightTypes;    // "direct" 1, "omni" 2, "spot" 3
extern const EnumTable effectTypes;   // "Score" 0 ... "Kill" 6
extern const EnumTable geometryKinds; // "Item" 0, "Physical" 1, "Holographic" 2
extern const EnumTable shapeTypes;    // "Ellipse" 0 ... "Polygon" 4
extern const EnumTable volumeKinds;   // "Sphere" 0, "Cylinder" 1

// One entry of a map's edit history, as read from its file.
struct Stamp
{
    StringTemplate<char> software, user, message, date, time, version;
};

// What every map component has beyond the scenery entity: its map.
class Component : public SceneryResource::Entity
{
public:
    Component(MapFile& map, const char* typeText, int flags);

    // Takes the component out of the map and deletes it; false when it was not found.
    bool erase() override = 0;
    // Creates the folder of the component's name in the focus folder, builds the subtree there and
    // returns to the focus.
    void buildFolder();
    void moveTo(const float (&point)[3]);

    MapFile& map;
};

class Light : public Component, public RefSense
{
public:
    // Queued for a renderer light.
    explicit Light(MapFile& map);
    // Leaves the map's light queues, so that a light that never joined the map leaves nothing there.
    ~Light() override;

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    bool erase() override;
    void createTree() override;
    // A moved light sends its new place at the next render.
    void onTransformed(bool done) override;
    // A new type: the light is sent again, and the view drawn at once.
    void onChange() override;
    // After a set of one of the light's variables: when it was done, the light is queued for its
    // renderer light; then the view is drawn at once. Returns done.
    bool changed(bool done);
    // Queued for its renderer light's update at the next render; needs no memory.
    void queueUpdate() noexcept;

    int type = 2;
    float color[3] = {1, 1, 1};
    float spotCutoff = 45;
    float constantAttenuation = 1;
    float linearAttenuation = 0;
    float quadraticAttenuation = 0;
    unsigned char spotExponent = 5;
    // Made at the next render of the view; owned by the view's renderer.
    Engine::Light* rendererLight = nullptr;
};

class GravityCenter : public Component
{
public:
    explicit GravityCenter(MapFile& map);

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    bool erase() override;
    void createTree() override;

    float mass = 1;
};

class Effect : public Component
{
public:
    explicit Effect(MapFile& map);

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    bool erase() override;
    void createTree() override;

    int type = 4;
    float strength = 1;
};

class StartPosition : public Component
{
public:
    explicit StartPosition(MapFile& map);

    bool erase() override;
};

// A checkpoint: an outline standing upright in its local x-y plane.
class Shape : public Component, public RefSense
{
public:
    explicit Shape(MapFile& map);

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    bool erase() override;
    void createTree() override;
    void translate(const float (&vector)[3], int handle) override;
    // The ray in the shape's frame against its triangles in order: the first one hit counts.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override;
    void onChange() override;
    // Regenerates the outline (a polygon keeps its points) and the box around it.
    void updateOutline();

    int type = 1;
    float width = 2;
    float height = 2;
    std::vector<Math::TVec2<float>> outline;
    // The outline's triangles in the local x-y plane.
    ObjectMath::Mesh<TDef<float>> mesh;
};

class Track : public Component
{
public:
    explicit Track(MapFile& map);

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    bool erase() override;
    void createTree() override;
    void childFolders(std::vector<CLI::Folder**>& folders) override;

    // The radio entry "Track/Active Track/" + name of the map's view, when it has one.
    Engine::MenuEntry* menuEntry() const noexcept;

    bool loop = false;
    std::vector<std::unique_ptr<StartPosition>> startPositions;
    std::vector<std::unique_ptr<Shape>> checkpoints;
};

class Import;

// A placed map object: an import with its spawn rules and effects.
class Geometry : public Component, public RefSense
{
public:
    explicit Geometry(MapFile& map);

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    // The saved form into the folder: a kept "src" path is written as it names its file from there.
    void writeTo(XML::Node* node, const std::filesystem::path& folder);
    // The export form: "src" names the file the export wrote for the import.
    void exportTo(XML::Node* node, const StringTemplate<char>& exportFolder) override;
    bool erase() override;
    void createTree() override;
    void onChange() override;
    // Uses the import (null: none): use counts follow, the box, the caption and the scenery instance
    // too, and the source name becomes the import's name (or nothing), so a kept "src" gives way. Lack of
    // memory leaves the object as it was; none is needed for no import.
    void assign(Import* import);
    // A "src" that named no import the load could find: kept, and written back as it was read.
    bool keepsSource() const { return !import && sourceName.length(); }
    void onTransformed(bool done) override;
    // The instance's geometry; no instance, no hit.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override;
    bool canDrop(Droppable* droppable) override;
    void drop(Droppable* droppable) override;

    int kind = 1;
    Import* import = nullptr;
    // The name of the assigned import, or the "src" text as read for a component whose import could
    // not be found.
    StringTemplate<char> sourceName;
    unsigned spawnCount = 1;
    float appearAfterSeconds = 0;
    float respawnAfterSeconds = 1;
    std::shared_ptr<SceneryResource::Instance> instance;
    std::vector<std::unique_ptr<Effect>> effects;

private:
    void writeCommon(XML::Node* node, const StringTemplate<char>& source);
    // "<kind>:<import name>".
    StringTemplate<char> captionFor(const Import* item) const;
};

class Volume : public Component
{
public:
    explicit Volume(MapFile& map);

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    bool erase() override;
    void createTree() override;
    void childFolders(std::vector<CLI::Folder**>& folders) override;
    // The ray (in map coordinates) against the sphere or the cylinder; on a hit nearer than best,
    // true with best lowered.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override;

    int kind = 0;
    float height = 1;
    float radius = 1;
    std::vector<std::unique_ptr<Effect>> effects;
};

// A geometry file made available to the map under a name: a CGS file, or one variant of a graph mesh.
// Its icon is dragged onto map objects to place it.
class Import : public Droppable
{
public:
    explicit Import(MapFile& map) : Droppable("", "Map::Import"), map(map) {}

    // Graph meshes are placed through road tracks only.
    bool isAvailable() override { return !graphMesh; }
    // The first call renders the 128 x 128 preview into the icon texture; every call draws the icon.
    void renderIcon(Engine::Display<Engine::OpenGL>& renderer, const Engine::Aspect& camera,
                    bool opaque) override;

    MapFile& map;
    // The import name, unique among the map's imports; also the icon's caption.
    StringTemplate<char> name;
    CGS::Tile tile;
    std::shared_ptr<GraphMesh> graphMesh;
    unsigned useCount = 0;
    // The file the last export wrote.
    StringTemplate<char> exportPath;
    // Graph-mesh variant: 0 plain, 1 split, 2 ramp; 0 for CGS files.
    unsigned mode = 0;
    // Set once the preview was tried, whether or not a render target could be made; unset by a refusal,
    // so that the preview is made again once the import is drawn again.
    bool previewRendered = false;
    // Set while its embedding or its textures could not get memory (placed, as a stub or a tile, or in
    // its preview): it stays listed with the plain icon and is placed, saved and exported as any import,
    // but it is drawn nowhere (MapFile::refuseImport) until it is tried again
    // (MapFile::retryRefusedImports).
    bool withoutMemory = false;
    // Set once its refusal was told, until a frame draws it whole: a retry that fails says nothing new.
    bool refusalTold = false;
};

// The icon that takes the import away from a map object it is dropped onto.
class ClearAssignment : public Droppable
{
public:
    ClearAssignment() : Droppable("Clear Assignment", "Map::ClearAssignment") {}

    bool isAvailable() override { return false; }
    // The first call loads "resources/clear.png" (a picture that cannot be read is reported once and
    // the icon stays untextured; one that finds no memory is reported once for a run of refusals and
    // loaded again by the next call).
    void renderIcon(Engine::Display<Engine::OpenGL>& renderer, const Engine::Aspect& camera,
                    bool opaque) override;

    TextureDemand iconDemand;
};

// Gives the menu entry (null: none) the caption, whole or, for lack of memory, not at all.
void renameMenuEntry(Engine::MenuEntry* entry, const StringTemplate<char>& caption);

// Every child element of the name becomes a new component, appended to the list before it reads its
// element (so a component whose reading fails is in the map already).
template <typename T>
void readChildren(const XML::Node* parent, const char* name, std::vector<std::unique_ptr<T>>& list,
                  MapFile& map)
{
    if (!parent)
        return;
    for (const XML::Node& child : parent->children)
        if (child.name.equals(name)) {
            list.push_back(std::make_unique<T>(map));
            list.back()->parse(&child);
        }
}

// ---- attribute texts ---------------------------------------------------------------------------------
// A float as the conversion reads it: "+INF" and "-INF", which the writer writes for infinite values,
// read back; "NaN" does not convert.
bool readFloat(const StringTemplate<char>& text, float& value);
bool queryFloat(const XML::Node& element, const char* name, float& value);
bool queryFloat(const XML::Node* element, const char* name, float& value);
// The text split at ','; each of the first three pieces that converts sets its component; true when
// exactly three pieces all converted.
bool queryVector(const XML::Node& element, const char* name, float (&value)[3]);
bool queryVector(const XML::Node* element, const char* name, float (&value)[3]);
// An integer that converts and fits the field: a value beyond it, which the console's conversion
// wraps, is refused like a text that does not convert.
bool queryInteger(const XML::Node* element, const char* name, int& value);
bool queryInteger(const XML::Node* element, const char* name, unsigned& value);
bool queryInteger(const XML::Node* element, const char* name, unsigned char& value);

} // namespace MapComponents
} // namespace App
