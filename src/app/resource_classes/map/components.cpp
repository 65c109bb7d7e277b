// The map components: their defaults, their XML attributes, their console subtrees and how each
// leaves its map.
#include "app/resource_classes/map/components.h"

#include "app/resource_classes/map/map_class.h"
#include "geometry/triangulation.h"
#include "math/matrix.h"
#include "math/object.h"
#include "math/vector.h"
#include "string/convert.h"
#include "string/number_text.h"
#include "string/quoted_bytes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace App::MapComponents {

// The numbers are the values stored in the components' type and kind members. They match the
// positions in the name arrays below, so one integer serves both the console and the file. Light
// types start at 1, because entry 0 of their array is an empty placeholder.
const EnumTable lightTypes{{"direct", 1}, {"omni", 2}, {"spot", 3}};
const EnumTable effectTypes{{"Score", 0},  {"Wind", 1},   {"Gravity", 2}, {"Refuel", 3},
                            {"Repair", 4}, {"Damage", 5}, {"Kill", 6}};
const EnumTable geometryKinds{{"Item", 0}, {"Physical", 1}, {"Holographic", 2}};
const EnumTable shapeTypes{{"Ellipse", 0}, {"Circle", 1}, {"Rectangle", 2}, {"Square", 3}, {"Polygon", 4}};
const EnumTable volumeKinds{{"Sphere", 0}, {"Cylinder", 1}};

namespace {

// The names the files use: the light and geometry types keep their case, the others are lower case.
const char* const lightTypeNames[] = {"", "direct", "omni", "spot"};
const char* const geometryKindNames[] = {"Item", "Physical", "Holographic"};
// Effect::parse and Shape::parse put the attribute into lower case before they search these names,
// so "Wind" and "wind" both give 1. Light and geometry types are looked up as written.
const char* const effectTypeNames[] = {"score", "wind", "gravity", "refuel", "repair", "damage", "kill"};
const char* const shapeTypeNames[] = {"ellipse", "circle", "rectangle", "square", "polygon"};

// The position of the text in the array, or -1. Empty entries are skipped, so an empty text cannot
// match the placeholder at index 0 of lightTypeNames.
template <std::size_t N> int indexOfName(const char* const (&names)[N], const StringTemplate<char>& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text.equals(names[i]) && *names[i])
            return int(i);
    return -1;
}

void subtract(const float (&a)[3], const float (&b)[3], float (&out)[3])
{
    for (unsigned i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

// The unit vector from the position towards a control point; (0, 0, 0) for a point on the position.
void unitTowards(const float (&point)[3], const float (&position)[3], float (&out)[3])
{
    subtract(point, position, out);
    const float length = Vec::length(out);
    for (unsigned i = 0; i < 3; ++i)
        out[i] = length > 0 ? out[i] / length : 0;
}

// Removes the item from its owning list, which also destroys it. The erase methods pass their own
// this, so a caller must not touch its members once this has returned true. The comparison is by
// address, and false means that the list does not hold the item.
template <typename T> bool eraseFrom(std::vector<std::unique_ptr<T>>& list, const Component* item)
{
    for (auto at = list.begin(); at != list.end(); ++at)
        if (at->get() == item) {
            // The erased unique_ptr deletes the component here and the iterator becomes invalid,
            // so the loop ends at once.
            list.erase(at);
            return true;
        }
    return false;
}

// Defines a freshly allocated variable in the folder. Callers pass the result of new directly and
// keep no pointer to it.
void defineIn(CLI::Folder* folder, CLI::Variable* variable)
{
    // Holds the variable while it is being defined: should defineVariable throw, it is deleted.
    // The release afterwards gives up this ownership, so that the variable outlives the function.
    std::unique_ptr<CLI::Variable> held(variable);
    CLI::interpretor().defineVariable(folder, variable);
    held.release();
}

// A light's own variables: a successful set queues the light for its renderer light before the view
// is drawn, so that the frame drawn shows the new value. The base draws nothing itself.
template <typename Base> class LightRef : public Base
{
public:
    // The base gets a null pointer where other variables pass the map, which leaves the redraw to
    // Light::changed.
    template <typename Field>
    LightRef(const StringTemplate<char>& name, Field* field, Light* light)
        : Base(name, field, nullptr), light(light)
    {
    }
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override
    {
        // Light::changed hands the result back unaltered, so the caller still learns whether the
        // text was accepted.
        return light->changed(Base::set(component, value));
    }
    bool set(const StringTemplate<char>& value) override { return light->changed(Base::set(value)); }

private:
    // Not owned: the light must exist for as long as its variables can be set.
    Light* light;
};

} // namespace

// ---- attribute texts ---------------------------------------------------------------------------------

bool readFloat(const StringTemplate<char>& text, float& value)
{
    return convert(text.c_str(), value);
}

// False for a missing attribute, in which case the value is not touched. Many callers ignore the
// result and rely on the default that they put into value beforehand.
bool queryFloat(const XML::Node& element, const char* name, float& value)
{
    const XML::TAttribute* attribute = element.attribute(name);
    return attribute && readFloat(attribute->value, value);
}

// True for exactly three pieces that all convert. Pieces are stored as they convert, so value can
// be partly overwritten although the result is false: "1,2" writes two components and fails, and
// "1,2,3,4" writes three and fails. Callers that must keep their old value read into a scratch
// array first.
bool queryVector(const XML::Node& element, const char* name, float (&value)[3])
{
    const XML::TAttribute* attribute = element.attribute(name);
    if (!attribute)
        return false;
    StringArray pieces;
    explode(attribute->value.c_str(), ',', pieces);
    unsigned converted = 0;
    for (unsigned i = 0; i < 3 && i < pieces.count(); ++i)
        if (readFloat(pieces[i], value[i]))
            ++converted;
    return converted == 3 && pieces.count() == 3;
}

namespace {

// The shared body of the three queryInteger overloads. A null element counts as a missing
// attribute: the result is false and the value stays as it was.
template <typename T> bool queryFitting(const XML::Node* element, const char* name, T& value)
{
    const XML::TAttribute* attribute = element ? element->attribute(name) : nullptr;
    return attribute && convertFitting(attribute->value.c_str(), value);
}

} // namespace

bool queryInteger(const XML::Node* element, const char* name, int& value)
{
    return queryFitting(element, name, value);
}

bool queryInteger(const XML::Node* element, const char* name, unsigned& value)
{
    return queryFitting(element, name, value);
}

bool queryInteger(const XML::Node* element, const char* name, unsigned char& value)
{
    return queryFitting(element, name, value);
}

// ---- the common part ---------------------------------------------------------------------------------

void renameMenuEntry(Engine::MenuEntry* entry, const StringTemplate<char>& caption)
{
    // An unchanged caption returns early, which makes the call cheap when a tree is rebuilt
    // without a rename.
    if (!entry || entry->caption == caption)
        return;
    // The copy is the step that needs memory, and it comes before the entry is touched. After the
    // swap, previous holds the old caption.
    StringTemplate<char> previous = caption;
    entry->caption.swap(previous);
    try {
        entry->update();
    } catch (...) {
        // Puts the old caption back when the update fails, so the entry does not keep a name that
        // its menu was not updated for. The exception still reaches the caller.
        entry->caption.swap(previous);
        throw;
    }
}

Component::Component(MapFile& map, const char* typeText, int flags)
    : SceneryResource::Entity(typeText, flags, &map), map(map)
{
}

// Turns an absolute target into the relative move that translate expects: from (1, 0, 0) to (3, 0,
// 0) the offset is (2, 0, 0). The derived class then hears of it through onTransformed.
void Component::moveTo(const float (&point)[3])
{
    float offset[3];
    subtract(point, position, offset);
    translate(offset, PositionHandle);
    onTransformed(true);
}

// Creates the component's console folder and lets createTree fill it. The createTree overrides
// define their variables in the interpreter's focus, so this relies on createFolder having moved
// the focus into the new folder.
void Component::buildFolder()
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* parent = cli.focus;
    folder = cli.createFolder(name);
    if (folder)
        createTree();
    else
        consolePrint("Unable to create the folder of '" + name + "': " + cli.errorText);
    // Back to the parent, so that the next sibling's folder is created beside this one and not
    // inside it.
    cli.focus = parent;
}

// ---- lights ------------------------------------------------------------------------------------------

Light::Light(MapFile& map) : Component(map, "Map::Light", DirectionHandle | NoOrder)
{
    caption = "type omni";
    // The renderer light is not made here. The map's queue holds a plain pointer to this light
    // until then, which is why the destructor has to take it out again.
    map.lightsToCreate.push_back(this);
}

Light::~Light()
{
    // The queues do not own their lights. An entry left behind would point to freed memory at the
    // next draw.
    map.removeFromLightQueues(this);
}

void Light::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    StringTemplate<char> typeName;
    // Greater than 0 rather than at least 0: index 0 is the placeholder and -1 means unknown, and
    // both leave the type as it was.
    if (XML::query(&element, "type", typeName))
        if (const int found = indexOfName(lightTypeNames, typeName); found > 0)
            type = found;
    // A scratch array, because queryVector may store some components before it reports failure.
    // The colour and the attenuation are thus taken whole or not at all.
    float read[3];
    if (queryVector(element, "color", read))
        std::copy(read, read + 3, color);
    queryFloat(element, "spot_cutoff", spotCutoff);
    if (queryVector(element, "attenuation", read)) {
        constantAttenuation = read[0];
        linearAttenuation = read[1];
        quadraticAttenuation = read[2];
    }
    queryInteger(&element, "spot_exponent", spotExponent);
    Component::parse(node);
    // Built from the member rather than from the text read, so a missing or unknown type shows the
    // type that is actually kept.
    caption = StringTemplate<char>("type ") + lightTypeNames[type];
}

void Light::writeTo(XML::Node* node)
{
    XML::Node& element = *node;
    Component::writeTo(node);
    element.set("type", lightTypeNames[type]);
    element.set("color", roundedText(color, 3, ","));
    element.set("spot_cutoff", roundedText(spotCutoff));
    // The same order as parse reads: constant, linear, quadratic.
    const float attenuation[3] = {constantAttenuation, linearAttenuation, quadraticAttenuation};
    element.set("attenuation", roundedText(attenuation, 3, ","));
    // Widened from unsigned char so that the exponent is written as a number and not as a
    // character.
    element.set("spot_exponent", StringTemplate<char>(unsigned(spotExponent)));
}

bool Light::erase()
{
    MapFile& owner = map;
    // The one step that needs memory comes first: without it the light stays whole.
    if (rendererLight)
        owner.lightsToRelease.push_back(rendererLight);
    // Destroys this light. Its destructor clears it from the map's queues, while the renderer
    // light lives on in lightsToRelease until the map releases it.
    return eraseFrom(owner.environment.lights, this);
}

void Light::createTree()
{
    SceneryResource::Entity::createTree();
    CLI::Folder* here = CLI::interpretor().focus;
    // The type is a plain EnumRef that is given the light itself; Light::onChange does for it what
    // LightRef does for the variables below.
    defineIn(here, new EnumRef("type", &type, &lightTypes, &map, this));
    defineIn(here, new LightRef<VectorRef<float, 3>>("color", color, this));
    defineIn(here, new LightRef<Ref<float>>("spot_cutoff", &spotCutoff, this));
    defineIn(here, new LightRef<Ref<float>>("constant_attenuation", &constantAttenuation, this));
    defineIn(here, new LightRef<Ref<float>>("linear_attenuation", &linearAttenuation, this));
    defineIn(here, new LightRef<Ref<float>>("quadratic_attenuation", &quadraticAttenuation, this));
    defineIn(here, new LightRef<Ref<unsigned char>>("spot_exponent", &spotExponent, this));
}

// A light without a renderer light needs no update.
void Light::onTransformed(bool)
{
    if (rendererLight)
        queueUpdate();
}

void Light::onChange()
{
    changed(true);
}

// Called after every attempt to set a value. A refused value queues nothing but still redraws, and
// done is returned as it came so that a set can end with this call.
bool Light::changed(bool done)
{
    if (done)
        queueUpdate();
    redrawBound(&map);
    return done;
}

// Puts the light on the update list once, however often it changes between two draws: ten changes
// leave one entry. It can be noexcept because push_back is the one step that may throw for lack of
// memory, and that is caught.
void Light::queueUpdate() noexcept
{
    if (std::find(map.lightsToUpdate.begin(), map.lightsToUpdate.end(), this) != map.lightsToUpdate.end())
        return;
    try {
        map.lightsToUpdate.push_back(this);
    } catch (const std::bad_alloc&) {
        // The change is made: without the room to queue the light, the next render updates them all.
        map.updateAllLights = true;
    }
}

// ---- gravity centres ---------------------------------------------------------------------------------

GravityCenter::GravityCenter(MapFile& map) : Component(map, "Map::GravityCenter", NoDirection | NoOrder) {}

// Missing and unreadable are kept apart: without the attribute the mass becomes 0, while an
// unreadable text keeps the former value.
void GravityCenter::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    Component::parse(node);
    // Only a missing mass reads as 0; a text that does not convert leaves the mass as it was.
    if (!element.attribute("mass"))
        mass = 0;
    else
        queryFloat(element, "mass", mass);
}

void GravityCenter::writeTo(XML::Node* node)
{
    XML::Node& element = *node;
    Component::writeTo(node);
    element.set("mass", roundedText(mass));
}

bool GravityCenter::erase()
{
    return eraseFrom(map.environment.gravityCenters, this);
}

void GravityCenter::createTree()
{
    SceneryResource::Entity::createTree();
    defineIn(CLI::interpretor().focus, new Ref<float>("mass", &mass, &map));
}

// ---- effects -----------------------------------------------------------------------------------------

Effect::Effect(MapFile& map) : Component(map, "Map::Effect", FixedPosition | NoDirection | NoOrder) {}

void Effect::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    queryFloat(element, "strength", strength);
    StringTemplate<char> typeName;
    // Index 0 is a real effect type here, unlike with the lights, so 0 is accepted and -1 alone
    // keeps the old type.
    if (XML::query(&element, "type", typeName))
        if (const int found = indexOfName(effectTypeNames, typeName.toLowerCase()); found >= 0)
            type = found;
    Component::parse(node);
}

void Effect::writeTo(XML::Node* node)
{
    XML::Node& element = *node;
    // The range check guards the array access. A type outside 0 to 6 is written without the
    // attribute, and reading it back then keeps the default.
    if (type >= 0 && type <= 6)
        element.set("type", effectTypeNames[type]);
    Component::writeTo(node);
    element.set("strength", roundedText(strength));
}

// An effect does not know its owner, so the objects and then the volumes are searched for the list
// that holds it. The search is by address, so effects with equal values are not confused. False
// when no list has it.
bool Effect::erase()
{
    for (auto& geometry : map.geometries)
        if (std::any_of(geometry->effects.begin(), geometry->effects.end(),
                        [this](const auto& effect) { return effect.get() == this; })) {
            // Returning directly matters: the effect is destroyed by this call, and nothing of it
            // may be read afterwards.
            return eraseFrom(geometry->effects, this);
        }
    for (auto& volume : map.volumes)
        if (std::any_of(volume->effects.begin(), volume->effects.end(),
                        [this](const auto& effect) { return effect.get() == this; })) {
            return eraseFrom(volume->effects, this);
        }
    return false;
}

void Effect::createTree()
{
    CLI::Folder* here = CLI::interpretor().focus;
    defineIn(here, new EnumRef("type", &type, &effectTypes, &map, nullptr));
    SceneryResource::Entity::createTree();
    defineIn(here, new Ref<float>("strength", &strength, &map));
}

// ---- start positions and checkpoints -----------------------------------------------------------------

StartPosition::StartPosition(MapFile& map) : Component(map, "Map::StartPosition", DirectionHandle) {}

// Searches all tracks for the one that owns this position. The return leaves both loops at once,
// since the erase invalidates the iterators of the inner one.
bool StartPosition::erase()
{
    for (auto& track : map.tracks)
        for (auto& start : track->startPositions)
            if (start.get() == this) {
                return eraseFrom(track->startPositions, this);
            }
    return false;
}

Shape::Shape(MapFile& map) : Component(map, "Map::Shape", 0) {}

// Rebuilds the outline, the triangles and the box from type, width and height. A polygon (type 4)
// is the exception: its outline is the input and stays as it is. It has to run after each change
// of type or size, because hitTest works on the triangles made here.
void Shape::updateOutline()
{
    // Made aside and taken whole: lack of memory leaves the outline and its triangles as they were.
    std::vector<Math::TVec2<float>> points;
    if (type != 4) {
        // The corners lie around the local origin: width 4 and height 2 give (-2, -1), (2, -1),
        // (2, 1), (-2, 1).
        if (type == 2 || type == 3)
            points = {{-width / 2, -height / 2},
                      {width / 2, -height / 2},
                      {width / 2, height / 2},
                      {-width / 2, height / 2}};
        else {
            // Circles and ellipses become 20-sided polygons. Sine goes to x and cosine to y, so
            // the points start at the top and run clockwise: with width 4 and height 2, point 0 is
            // (0, 1) and point 5 is (2, 0).
            points.reserve(20);
            for (unsigned i = 0; i < 20; ++i) {
                const double angle = double(i) / 20 * 2 * std::numbers::pi;
                points.push_back({float(std::sin(angle) * width / 2), float(std::cos(angle) * height / 2)});
            }
        }
    }
    // Refers to either list without copying it. The triangulation has to be finished before the
    // swap below, which changes what points holds.
    const std::vector<Math::TVec2<float>>& corners = type != 4 ? points : outline;
    ObjectMath::Mesh<TDef<float>> triangles;
    if (corners.size() >= 3)
        ObjectMath::triangulatePolygon(corners.data(), unsigned(corners.size()), triangles);
    if (type != 4)
        outline.swap(points);
    mesh.adopt(triangles);
    // Fewer than three corners give an empty mesh. Its triangles are then gone, but the box keeps
    // its former extent because there is no vertex to start from.
    if (!mesh.vertex_field.count())
        return;
    // Starts as a single point at the first vertex rather than at the origin, so the box does not
    // include the origin needlessly.
    box.min = {mesh.vertex_field[0].position[0], mesh.vertex_field[0].position[1], 0};
    box.max = box.min;
    for (unsigned i = 0; i < mesh.vertex_field.count(); ++i)
        box.include(mesh.vertex_field[i].position);
}

void Shape::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    // Comes first because the code below places the control points relative to position.
    Component::parse(node);
    StringTemplate<char> typeName;
    XML::query(&element, "type", typeName);
    // An unknown type keeps kind and size; the control points are placed all the same.
    const int found = indexOfName(shapeTypeNames, typeName.toLowerCase());
    if (found >= 0)
        type = found;
    // A missing attribute yields 0, not the former size.
    const auto size = [&element](const char* attribute) {
        float value = 0;
        queryFloat(element, attribute, value);
        return value;
    };
    // Switches on the name found, not on type: with an unknown name no case applies and the
    // present sizes survive.
    switch (found) {
    case 0:
        // The file holds radii while the members hold full extents: radius0 of 1.5 becomes a width
        // of 3. writeTo halves them again.
        width = 2 * size("radius0");
        height = 2 * size("radius1");
        break;
    case 1:
        width = height = 2 * size("radius");
        break;
    case 2:
        width = size("width");
        height = size("height");
        break;
    case 3:
        width = height = size("width");
        break;
    case 4:
        // A polygon's extent comes from its corners, so both sizes get a fixed 1.
        width = height = 1;
        outline.clear();
        for (const XML::Node& vertex : element.children) {
            if (!vertex.name.equals("vertex"))
                continue;
            // Coordinates that are missing stay 0: "3" gives (3, 0), and a vertex without a
            // position still adds a corner at the origin.
            Math::TVec2<float> corner{0, 0};
            if (const XML::TAttribute* at = vertex.attribute("position")) {
                StringArray pieces;
                explode(at->value.c_str(), ',', pieces);
                if (pieces.count() > 0)
                    readFloat(pieces[0], corner.x);
                if (pieces.count() > 1)
                    readFloat(pieces[1], corner.y);
            }
            outline.push_back(corner);
        }
        break;
    default:
        break;
    }
    // Sets the controls at half the size from the centre. translate reads the sizes back as twice
    // these distances, so the two places must agree.
    if (type != 4) {
        Vec::setDistance(xControl, position, double(width / 2));
        Vec::setDistance(yControl, position, double(height / 2));
    }
    updateOutline();
}

void Shape::writeTo(XML::Node* node)
{
    XML::Node& element = *node;
    if (type >= 0 && type <= 4)
        element.set("type", shapeTypeNames[type]);
    // Each kind writes just the attributes that its case in parse reads. The default case stores a
    // polygon's corners as child elements.
    switch (type) {
    case 0:
        element.set("radius0", roundedText(width / 2));
        element.set("radius1", roundedText(height / 2));
        break;
    case 1:
        element.set("radius", roundedText(width / 2));
        break;
    case 2:
        element.set("width", roundedText(width));
        element.set("height", roundedText(height));
        break;
    case 3:
        element.set("width", roundedText(width));
        break;
    default:
        for (const Math::TVec2<float>& corner : outline) {
            const float point[2] = {corner.x, corner.y};
            element.append("vertex")->set("position", roundedText(point, 2, ","));
        }
    }
    Component::writeTo(node);
}

bool Shape::erase()
{
    for (auto& track : map.tracks)
        for (auto& checkpoint : track->checkpoints)
            if (checkpoint.get() == this) {
                return eraseFrom(track->checkpoints, this);
            }
    return false;
}

void Shape::createTree()
{
    SceneryResource::Entity::createTree();
    defineIn(CLI::interpretor().focus, new EnumRef("type", &type, &shapeTypes, &map, this));
}

// Moves the shape or a handle, then derives the size from where the control points ended up, and
// rebuilds the outline from it.
void Shape::translate(const float (&vector)[3], int handle)
{
    Component::translate(vector, handle);
    // Handle 0 does not resize the shape, and a polygon's corners do not follow from the control
    // points, so neither needs a new outline.
    if (handle == 0 || type == 4)
        return;
    float x[3], y[3];
    subtract(xControl, position, x);
    subtract(yControl, position, y);
    switch (type) {
    case 0:
        // A control point sits at half the extent, hence the factor 2: a y control 1.5 from the
        // centre means a height of 3.
        height = 2 * Vec::length(y);
        width = 2 * Vec::length(x);
        break;
    case 1:
    case 3:
        // Circles and squares have one size, and the y control alone decides it; the distance of
        // the x control has no effect on it.
        width = height = 2 * Vec::length(y);
        break;
    default: {
        // The normal of y towards x: y x (y x x) points away from x, so this width is never positive
        // and the corners then run the other way round the same rectangle (intended).
        float across[3], normal[3];
        // With x = (2, 0, 0) and y = (0, 1, 0), across is (0, 0, -2) and the normalized normal
        // (-1, 0, 0), giving height 2 and width -4. For a skewed x, the part at right angles to y
        // is what counts.
        Vec::cross(y, x, across);
        Vec::cross(y, across, normal);
        Vec::normalize(normal);
        height = 2 * Vec::length(y);
        width = 2 * (normal[0] * x[0] + normal[1] * x[1] + normal[2] * x[2]);
    }
    }
    updateOutline();
}

bool Shape::hitTest(const float (&origin)[3], const float (&direction)[3], float& best)
{
    float o[3], d[3];
    // The triangles are stored in the shape's own frame, so the ray is brought there instead of
    // moving every triangle. The origin is transformed as a point and the direction as a vector,
    // which leaves out the translation.
    Mat::transformPoint(origin, inverseFrame, o);
    Mat::transformVector(direction, inverseFrame, d);
    // The outline is flat, so the triangles share one plane and the first one hit settles the
    // result.
    for (unsigned t = 0; t < mesh.triangle_field.count(); ++t) {
        const auto& triangle = mesh.triangle_field[t];
        if (ObjectMath::detectTriangleIntersection(triangle.v[0]->position, triangle.v[1]->position,
                                                   triangle.v[2]->position, d, o, best))
            return true;
    }
    return false;
}

void Shape::onChange()
{
    // Calls the base version directly with a zero move. Shape::translate is bypassed on purpose of
    // order: the size stays as it is and the outline is then rebuilt for the new type.
    const float none[3] = {0, 0, 0};
    Component::translate(none, PositionHandle);
    updateOutline();
    redrawBound(&map);
}

// ---- race tracks -------------------------------------------------------------------------------------

Track::Track(MapFile& map) : Component(map, "Map::Track", FixedPosition | NoDirection | NoOrder) {}

void Track::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    Component::parse(node);
    XML::query(&element, "loop", loop);
    for (const XML::Node& child : element.children) {
        if (child.name.equals("start_positions"))
            readChildren(&child, "location", startPositions, map);
        else if (child.name.equals("checkpoints"))
            readChildren(&child, "shape", checkpoints, map);
    }
}

void Track::writeTo(XML::Node* node)
{
    XML::Node& element = *node;
    element.set("loop", loop ? "true" : "false");
    // Empty lists are left out of the file; reading a track without them gives empty lists again.
    if (!startPositions.empty()) {
        XML::Node* list = element.append("start_positions");
        for (const auto& start : startPositions)
            start->writeTo(list->append("location"));
    }
    if (!checkpoints.empty()) {
        XML::Node* list = element.append("checkpoints");
        for (const auto& checkpoint : checkpoints)
            checkpoint->writeTo(list->append("shape"));
    }
    Component::writeTo(node);
}

// Finds the entry by the track attached to it and not by its caption, so it is still found after a
// rename, and tracks of equal name stay apart.
Engine::MenuEntry* Track::menuEntry() const noexcept
{
    return map.attachedEntry("Track/Active Track", this);
}

// Everything that refers to the track is undone while it still exists: first the map's active
// track, then the menu entry, which is looked up through this. Destroying the track comes last.
bool Track::erase()
{
    if (map.activeTrack == this)
        map.activeTrack = nullptr;
    if (Engine::MenuEntry* entry = menuEntry())
        map.removeMenuEntry(entry);
    return eraseFrom(map.tracks, this);
}

void Track::createTree()
{
    SceneryResource::Entity::createTree();
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* here = cli.focus;
    cli.createFolder("checkpoints");
    for (auto& checkpoint : checkpoints)
        checkpoint->buildFolder();
    // createFolder moves the focus into "checkpoints", and the buildFolder calls leave it there.
    // Without this step "start_positions" would be created inside that folder.
    cli.focus = here;
    cli.createFolder("start_positions");
    for (auto& start : startPositions)
        start->buildFolder();
    cli.focus = here;
    // Also after a rename: the menu entry follows the name, once the tree is whole.
    renameMenuEntry(menuEntry(), name);
}

// Collects the addresses of the folder members, not copies of their values, so the caller can
// change them in place. The components are held by unique_ptr, so the addresses survive growth of
// the lists but not the removal of a component.
void Track::childFolders(std::vector<CLI::Folder**>& folders)
{
    for (auto& checkpoint : checkpoints)
        folders.push_back(&checkpoint->folder);
    for (auto& start : startPositions)
        folders.push_back(&start->folder);
}

// ---- map objects -------------------------------------------------------------------------------------

Geometry::Geometry(MapFile& map) : Component(map, "Map::Object", NoOrder) {}

// Links the object to another import, or to none for null, and keeps the import's use count, the
// map's instance and the source name in step. A null leaves caption and box alone; drop clears the
// caption itself.
void Geometry::assign(Import* next)
{
    // What the new import needs is made first: lack of memory leaves the object as it was.
    std::shared_ptr<SceneryResource::Instance> made;
    StringTemplate<char> madeSource;
    StringTemplate<char> madeCaption;
    if (next) {
        made = SceneryResource::Instance::create(next->tile.geometry, false);
        madeSource = next->name;
        madeCaption = captionFor(next);
        // Room for the push_back further down, so that it cannot fail once the old instance has
        // been given up.
        map.pendingLinks.reserve(map.pendingLinks.size() + 1);
    }
    // The old import is released before the new one is counted, so assigning the same import again
    // leaves the count unchanged.
    if (import && import->useCount > 0)
        --import->useCount;
    if (instance) {
        // The map has to let go of the old instance before this object drops its own reference to
        // it.
        map.removeInstance(instance);
        instance.reset();
    }
    import = next;
    // For null, madeSource is empty, so this also clears the remembered name.
    sourceName.swap(madeSource);
    if (!import)
        return;
    ++import->useCount;
    // An import without dimensions gets a box with sides of 2 around the origin, so the object
    // still has an extent.
    box = import->tile.hasDimensions() ? import->tile.dimensions : Math::TBox<float>{{-1, -1, -1}, {1, 1, 1}};
    instance = std::move(made);
    // The new instance does not yet have the object's placement; this copies the frame into it.
    onTransformed(true);
    map.pendingLinks.push_back(instance);
    caption.swap(madeCaption);
}

// Kind and import name joined by a colon: kind 1 with an import "rock" gives "Physical:rock". A
// kind outside the table leaves the part before the colon empty. The import must not be null.
StringTemplate<char> Geometry::captionFor(const Import* item) const
{
    return StringTemplate<char>(kind >= 0 && kind <= 2 ? geometryKindNames[kind] : "") + ":" + item->name;
}

void Geometry::onTransformed(bool)
{
    if (!instance)
        return;
    for (unsigned i = 0; i < 16; ++i)
        instance->matrix[i] = double(frame[i]);
    instance->update();
}

bool Geometry::hitTest(const float (&origin)[3], const float (&direction)[3], float& best)
{
    // Works on a copy, so best changes only for a hit that is strictly nearer than the one already
    // known.
    float distance = best;
    if (!instance || !instance->hitTest(origin, direction, distance) || distance >= best)
        return false;
    best = distance;
    return true;
}

bool Geometry::canDrop(Droppable* droppable)
{
    return dynamic_cast<ClearAssignment*>(droppable) || dynamic_cast<Import*>(droppable);
}

void Geometry::drop(Droppable* droppable)
{
    if (dynamic_cast<ClearAssignment*>(droppable)) {
        assign(nullptr);
        // Needed here because assign(nullptr) does not touch the caption.
        caption = StringTemplate<char>();
    } else if (Import* item = dynamic_cast<Import*>(droppable))
        assign(item);
    redrawBound(&map);
}

void Geometry::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    StringTemplate<char> typeName;
    if (XML::query(&element, "type", typeName))
        if (const int found = indexOfName(geometryKindNames, typeName); found >= 0)
            kind = found;
    if (XML::query(&element, "src", sourceName) && sourceName.length()) {
        // The source is first taken as the name of an import that the map already has; failing
        // that, it is imported relative to the map's folder. If that fails too, sourceName keeps
        // the text, so that saving can write it back.
        Import* found = map.findImport(sourceName);
        if (!found) {
            const std::filesystem::path folder = map.fileFolder();
            found = map.importReported(&folder, 0, sourceName, "");
        }
        if (found)
            assign(found);
    }
    queryInteger(&element, "spawn_count", spawnCount);
    queryFloat(element, "appear_after_seconds", appearAfterSeconds);
    queryFloat(element, "respawn_after_seconds", respawnAfterSeconds);
    Component::parse(node);
    if (sourceName.length() && !import)
        consolePrint("warning: unable to find import '" + escapedBytes(sourceName) +
                     "' as requested by object '" + escapedBytes(name) + "'");
    readChildren(node, "effect", effects, map);
}

// The part shared by saving and exporting, which differ in the source text alone. An empty source
// writes no "src".
void Geometry::writeCommon(XML::Node* node, const StringTemplate<char>& source)
{
    XML::Node& element = *node;
    if (kind >= 0 && kind <= 2)
        element.set("type", geometryKindNames[kind]);
    if (source.length())
        element.set("src", source);
    Component::writeTo(node);
    element.set("spawn_count", StringTemplate<char>(spawnCount));
    element.set("appear_after_seconds", roundedText(appearAfterSeconds));
    element.set("respawn_after_seconds", roundedText(respawnAfterSeconds));
    for (const auto& effect : effects)
        effect->writeTo(element.append("effect"));
}

void Geometry::writeTo(XML::Node* node)
{
    writeTo(node, map.fileFolder());
}

void Geometry::writeTo(XML::Node* node, const std::filesystem::path& folder)
{
    // A kept "src" that ends like a file the import takes is a path; anything else names an import.
    const bool path = sourceName.endsWith(".cgs") || sourceName.endsWith(".gra");
    // A linked import is written by its name. Without one, a source such as "rock.cgs" goes
    // through keptPath for the target folder, and a plain "rock" is written unchanged.
    writeCommon(node, import ? import->name : path ? map.keptPath(sourceName, folder) : sourceName);
}

void Geometry::exportTo(XML::Node* node, const StringTemplate<char>&)
{
    // An export refers to the import's exported file, and an object without an import gets no
    // source at all.
    writeCommon(node, import ? import->exportPath : StringTemplate<char>());
}

bool Geometry::erase()
{
    // Gives back the import's use count and takes the instance out of the map while the object
    // still exists.
    assign(nullptr);
    return eraseFrom(map.geometries, this);
}

void Geometry::createTree()
{
    SceneryResource::Entity::createTree();
    CLI::Folder* here = CLI::interpretor().focus;
    defineIn(here, new EnumRef("type", &kind, &geometryKinds, &map, this));
    defineIn(here, new Ref<unsigned>("spawn_count", &spawnCount, &map));
    defineIn(here, new Ref<float>("appear_after_seconds", &appearAfterSeconds, &map));
    defineIn(here, new Ref<float>("respawn_after_seconds", &respawnAfterSeconds, &map));
}

void Geometry::onChange()
{
    // The label follows the kind, which is set: without the memory for it, at the next change.
    if (import) {
        try {
            caption = captionFor(import);
        } catch (const std::bad_alloc&) {
        }
    }
}

// ---- volumes -----------------------------------------------------------------------------------------

Volume::Volume(MapFile& map) : Component(map, "Map::Volume", DirectionHandle) {}

void Volume::parse(const XML::Node* node)
{
    const XML::Node& element = *node;
    // Zeroed first, so that a missing attribute and an explicit 0 both end as the default of 1
    // below.
    radius = height = 0;
    queryFloat(element, "radius", radius);
    queryFloat(element, "height", height);
    if (radius == 0)
        radius = 1;
    if (height == 0)
        height = 1;
    Component::parse(node);
    StringTemplate<char> kindName;
    XML::query(&element, "type", kindName);
    // Everything but "sphere", including a missing type, is read as a cylinder.
    kind = kindName.toLowerCase().equals("sphere") ? 0 : 1;
    // Centred on the local origin, with the cylinder's axis along y: radius 1 and height 4 reach
    // from -2 to 2 in y. It needs the kind and sizes read above.
    box = kind == 0 ? Math::TBox<float>{{-radius, -radius, -radius}, {radius, radius, radius}}
                    : Math::TBox<float>{{-radius, -height / 2, -radius}, {radius, height / 2, radius}};
    readChildren(node, "effect", effects, map);
}

void Volume::writeTo(XML::Node* node)
{
    XML::Node& element = *node;
    element.set("radius", roundedText(radius));
    element.set("height", roundedText(height));
    element.set("type", kind == 0 ? "sphere" : "cylinder");
    Component::writeTo(node);
    for (const auto& effect : effects)
        effect->writeTo(element.append("effect"));
}

bool Volume::erase()
{
    return eraseFrom(map.volumes, this);
}

void Volume::childFolders(std::vector<CLI::Folder**>& folders)
{
    // Addresses of the members, so that the caller can change the folder pointers themselves.
    for (auto& effect : effects)
        folders.push_back(&effect->folder);
}

void Volume::createTree()
{
    SceneryResource::Entity::createTree();
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* here = cli.focus;
    defineIn(here, new EnumRef("type", &kind, &volumeKinds, &map, nullptr));
    defineIn(here, new Ref<float>("radius", &radius, &map));
    defineIn(here, new Ref<float>("height", &height, &map));
    cli.createFolder("effects");
    for (auto& effect : effects)
        effect->buildFolder();
    cli.focus = here;
}

// Intersects the ray with the sphere or cylinder in the volume's own frame. distance comes in as
// the nearest hit so far and is replaced only by a nearer one; otherwise the result is false and
// it stays unchanged.
bool Volume::hitTest(const float (&origin)[3], const float (&direction)[3], float& distance)
{
    // The local frame: x towards the direction control, y towards the y control made orthogonal.
    float x[3], y[3], z[3], relative[3];
    unitTowards(xControl, position, x);
    unitTowards(yControl, position, y);
    Vec::cross(x, y, z);
    Vec::normalize(z);
    // z and x are perpendicular unit vectors, so y comes out with unit length and needs no
    // normalizing. The y control thus fixes the plane, while x keeps its exact direction.
    Vec::cross(z, x, y);
    subtract(origin, position, relative);
    const auto dot = [](const float(&a)[3], const float(&b)[3]) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    // Dot products with the three axes give the local coordinates. The axes are orthonormal, so
    // lengths are kept and a ray parameter found here also holds for the original ray.
    const float o[3] = {dot(relative, x), dot(relative, y), dot(relative, z)};
    const float d[3] = {dot(direction, x), dot(direction, y), dot(direction, z)};
    Math::QuadraticRoots roots;
    if (kind == 0) {
        // Solves |o + s d|² = radius² for s. With o = (0, 0, -5), d = (0, 0, 1) and radius 1 the
        // coefficients are 1, -10 and 24, the roots 4 and 6, and the hit is at 4.
        const unsigned count =
            Math::solveQuadratic(roots, dot(d, d), 2 * dot(o, d), dot(o, o) - radius * radius);
        if (count == 0)
            return false;
        const float s = count == 1 ? roots.r0 : roots.smallestNonNegative();
        if (s >= distance)
            return false;
        distance = s;
        return true;
    }
    const float half = height / 2;
    // The same equation without y describes an endless cylinder around the y axis; the height is
    // checked separately below.
    const unsigned count =
        Math::solveQuadratic(roots, d[0] * d[0] + d[2] * d[2], 2 * (o[0] * d[0] + o[2] * d[2]),
                             o[0] * o[0] + o[2] * o[2] - radius * radius);
    if (count > 0) {
        const float s = count == 1 ? roots.r0 : roots.smallestNonNegative();
        const float hitY = o[1] + s * d[1];
        // The small tolerance keeps hits on the rim from being lost to rounding. When the point
        // lies beyond the height, the ray can still enter through a cap, so the code goes on
        // instead of giving up.
        if (hitY >= -half - 1e-6f && hitY <= half + 1e-6f) {
            if (s >= distance)
                return false;
            distance = s;
            return true;
        }
    }
    // A ray parallel to the caps cannot cross them, and the divisions below would be by almost
    // zero.
    if (std::fabs(d[1]) < 1e-6f)
        return false;
    // The nearer cap ahead of the origin: a ray from below meets the lower cap first.
    const auto withinCap = [&](float s) {
        const float px = o[0] + s * d[0], pz = o[2] + s * d[2];
        return s >= 0 && std::sqrt(px * px + pz * pz) <= radius + 1e-6f;
    };
    // Where the ray meets the two cap planes. From o = (0, 5, 0) along (0, -1, 0) with height 2,
    // upper is 4 and lower is 6, so the upper cap is hit.
    const float upper = (half - o[1]) / d[1], lower = (-half - o[1]) / d[1];
    // Starting from the known distance means that, with no cap hit, the comparison at the end
    // rejects the result without a separate flag.
    float s = distance;
    if (withinCap(upper))
        s = upper;
    if (withinCap(lower) && lower < s)
        s = lower;
    if (s >= distance)
        return false;
    distance = s;
    return true;
}

} // namespace App::MapComponents
