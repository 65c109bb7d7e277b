// The editable parts of a map: lights, gravity centres, race tracks with checkpoints and start
// positions, placed map objects, effect volumes and their effects, and the imports they place.
#pragma once

#include "app/field_variables.h"
#include "geometry/cgs_track_segment.h"
#include "io/xml.h"
#include "string/cli/interpretor.h"
#include "string/str_class.h"

#include <memory>
#include <vector>

class GraphMesh;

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

// Entity flags of the components.
namespace Flag {
inline constexpr unsigned direction = 1;     // "direction" in place of "x_align"
inline constexpr unsigned fixedPosition = 2; // no "position"
inline constexpr unsigned noDirection = 4;   // neither "direction", "x_align" nor "y_align"
inline constexpr unsigned noOrder = 8;       // no "order"
} // namespace Flag

// What every map component has: name, caption, position with its two control points, order, local
// box, console folder, and the common XML attributes of these.
class Component : public CLI::Attachable
{
public:
    Component(MapFile& map, const char* typeText, unsigned flags);
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    // The console folder belongs to the tree: erase and the map's reset remove it.
    virtual ~Component() = default;

    // The common attributes; an element without a name names the component after its lower-cased
    // type text, made unique.
    virtual void parse(const XML::Node& element);
    virtual void writeTo(XML::Node& element) const;
    // Takes the component out of the map and deletes it; false when it was not found.
    virtual bool erase() = 0;
    // The generic variables and commands, then the component's own, in the focus folder.
    virtual void createTree();
    // Called after a move of the position or a control point.
    virtual void onTransformed() {}

    // Makes the name unique among the map's components: a decimal suffix is appended or counted up.
    void uniqueName();
    // Moves all points (handle 0), the x control (1) or the y control (2).
    virtual void translate(const float (&offset)[3], unsigned handle);
    void moveTo(const float (&point)[3]);
    // Creates the named folder in the focus folder, builds the subtree there and returns to the focus.
    void buildFolder();
    // Removes the console folder, when there is one.
    void dropFolder();

    MapFile& map;
    const char* typeText;
    unsigned flags;
    StringTemplate<char> name;
    StringTemplate<char> caption;
    float position[3] = {0, 0, 0};
    float xControl[3] = {1, 0, 0};
    float yControl[3] = {0, 1, 0};
    unsigned order = 0;
    Math::TBox<float> box{{-1, -1, -1}, {1, 1, 1}};
    CLI::Folder* folder = nullptr;
};

class Light : public Component, public RefSense
{
public:
    // Queued for a renderer light.
    explicit Light(MapFile& map);

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
    bool erase() override;
    void createTree() override;
    void onChange() override;

    int type = 2;
    float color[3] = {1, 1, 1};
    float spotCutoff = 45;
    float constantAttenuation = 1;
    float linearAttenuation = 0;
    float quadraticAttenuation = 0;
    unsigned char spotExponent = 5;
};

class GravityCenter : public Component
{
public:
    explicit GravityCenter(MapFile& map);

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
    bool erase() override;
    void createTree() override;

    float mass = 1;
};

class Effect : public Component
{
public:
    explicit Effect(MapFile& map);

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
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

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
    bool erase() override;
    void createTree() override;
    void translate(const float (&offset)[3], unsigned handle) override;
    void onChange() override;
    // Regenerates the outline (a polygon keeps its points) and the box around it.
    void updateOutline();

    int type = 1;
    float width = 2;
    float height = 2;
    std::vector<Math::TVec2<float>> outline;
};

class Track : public Component
{
public:
    explicit Track(MapFile& map);

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
    bool erase() override;
    void createTree() override;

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

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
    // The export form: "src" names the file the export wrote for the import.
    void exportTo(XML::Node& element) const;
    bool erase() override;
    void createTree() override;
    void onChange() override;
    // Uses the import (null: none): use counts follow, the box and caption too.
    void assign(Import* import);

    int kind = 1;
    Import* import = nullptr;
    // The "src" text as read, kept for a component whose import could not be found.
    StringTemplate<char> sourceName;
    unsigned spawnCount = 1;
    float appearAfterSeconds = 0;
    float respawnAfterSeconds = 1;
    std::vector<std::unique_ptr<Effect>> effects;

private:
    void writeCommon(XML::Node& element, const StringTemplate<char>& source) const;
};

class Volume : public Component
{
public:
    explicit Volume(MapFile& map);

    void parse(const XML::Node& element) override;
    void writeTo(XML::Node& element) const override;
    bool erase() override;
    void createTree() override;
    // The ray (in map coordinates) against the sphere or the cylinder; on a hit nearer than distance,
    // true with distance lowered.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& distance) const;

    int kind = 0;
    float height = 1;
    float radius = 1;
    std::vector<std::unique_ptr<Effect>> effects;
};

// A geometry file made available to the map under a name: a CGS file, or one variant of a graph mesh.
class Import
{
public:
    explicit Import(MapFile& map) : map(map) {}
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    MapFile& map;
    // The import name, unique among the map's imports.
    StringTemplate<char> name;
    CGS::Tile tile;
    std::shared_ptr<GraphMesh> graphMesh;
    unsigned useCount = 0;
    // The file the last export wrote.
    StringTemplate<char> exportPath;
    // Graph-mesh variant: 0 plain, 1 split, 2 ramp; 0 for CGS files.
    unsigned mode = 0;
};

// ---- attribute texts ---------------------------------------------------------------------------------
// A float rounded to at most five fraction digits, without trailing zeros.
StringTemplate<char> numberText(float value);
// Components joined by commas, no blanks.
StringTemplate<char> vectorText(const float* values, unsigned count);
// A finite float ("inf" and "nan" do not convert).
bool readFloat(const StringTemplate<char>& text, float& value);
bool queryFloat(const XML::Node& element, const char* name, float& value);
// The text split at ','; each of the first three pieces that converts sets its component; true when
// exactly three pieces all converted.
bool queryVector(const XML::Node& element, const char* name, float (&value)[3]);

} // namespace MapComponents
} // namespace App
