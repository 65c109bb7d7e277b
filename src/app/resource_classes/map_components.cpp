// The map components: their defaults, their XML attributes, their console subtrees and how each
// leaves its map.
#include "app/resource_classes/map_components.h"

#include "app/resource_classes/map_class.h"
#include "math/object.h"
#include "math/vector.h"
#include "string/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace App::MapComponents {

// Each number must match the position of the same name in the arrays below, because a stored type
// indexes those arrays directly: "omni" is 2 here and lightTypeNames[2] there. Light types start
// at 1, so slot 0 of their array is blank.
const EnumTable lightTypes{{"direct", 1}, {"omni", 2}, {"spot", 3}};
const EnumTable effectTypes{{"Score", 0},  {"Wind", 1},   {"Gravity", 2}, {"Refuel", 3},
                            {"Repair", 4}, {"Damage", 5}, {"Kill", 6}};
const EnumTable geometryKinds{{"Item", 0}, {"Physical", 1}, {"Holographic", 2}};
const EnumTable shapeTypes{{"Ellipse", 0}, {"Circle", 1}, {"Rectangle", 2}, {"Square", 3}, {"Polygon", 4}};
const EnumTable volumeKinds{{"Sphere", 0}, {"Cylinder", 1}};

namespace {

// The names the files use: the light and geometry types keep their case, the others are lower case.
const char* const lightTypeNames[] = {"", "direct", "omni", "spot"};
// These arrays are indexed by the stored kind or type when writing and searched when reading, so
// reordering an entry changes the meaning of values already held in memory.
const char* const geometryKindNames[] = {"Item", "Physical", "Holographic"};
const char* const effectTypeNames[] = {"score", "wind", "gravity", "refuel", "repair", "damage", "kill"};
const char* const shapeTypeNames[] = {"ellipse", "circle", "rectangle", "square", "polygon"};

// Returns the index of the matching entry, or -1 when there is none. A blank entry is skipped, so
// an empty type text cannot select slot 0 of the light names.
template <std::size_t N> int indexOfName(const char* const (&names)[N], const StringTemplate<char>& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text.equals(names[i]) && *names[i])
            return int(i);
    return -1;
}

// Computes a - b one element at a time, reading each element before writing it, so out may be the
// same array as a or b.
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

// Counts up the decimal number at the end of the name, or appends "0".
StringTemplate<char> nextName(const StringTemplate<char>& name)
{
    // Walks back over the trailing digits, leaving the index of the first one: for "lamp12" it
    // stops at 4, the number is 12 and the result is "lamp13". Leading zeros are lost, so
    // "gate007" becomes "gate8".
    unsigned digits = name.length();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    // At most nine digits are counted up, since 999999999 + 1 still fits an unsigned. A longer run
    // gets a "0" appended like a name without digits: "a1234567890" becomes "a12345678900".
    if (digits == name.length() || name.length() - digits > 9)
        return name + "0";
    unsigned number = 0;
    convert(name.subString(digits).c_str(), number);
    return name.subString(0, digits) + StringTemplate<char>(number + 1);
}

// The list owns its components, so a match destroys the item. The erase() methods pass their own
// this pointer, which makes this call their last step: no member may be touched after it. Returns
// false when the list does not hold the item.
template <typename T> bool eraseFrom(std::vector<std::unique_ptr<T>>& list, const Component* item)
{
    for (auto at = list.begin(); at != list.end(); ++at)
        if (at->get() == item) {
            list.erase(at);
            return true;
        }
    return false;
}

// Holds the new variable until defineVariable() has returned, so an exception from that call frees
// it; release() then gives up the ownership here.
void defineIn(CLI::Folder* folder, CLI::Variable* variable)
{
    std::unique_ptr<CLI::Variable> held(variable);
    CLI::interpretor().defineVariable(folder, variable);
    held.release();
}

// A light's own variables: a set also queues the light for its renderer light.
template <typename Base> class LightRef : public Base
{
public:
    template <typename Field>
    LightRef(const StringTemplate<char>& name, Field* field, Light* light)
        : Base(name, field, &light->map), light(light)
    {
    }
    // The field is set first and the light is queued only if that succeeded, so a rejected text
    // causes no renderer update. The using line below keeps the other set() overloads of the base
    // visible, which this override would otherwise hide.
    bool set(const StringTemplate<char>& value) override
    {
        const bool done = Base::set(value);
        if (done)
            light->onChange();
        return done;
    }
    using Base::set;

private:
    Light* light;
};

// A vector can be set as a whole or by one component, so both forms are overridden to queue the
// light. If one form ends up calling the other, nothing is queued twice, because Light::onChange()
// skips a light that is already waiting.
class LightVectorRef : public VectorRef<float, 3>
{
public:
    LightVectorRef(const StringTemplate<char>& name, float* field, Light* light)
        : VectorRef<float, 3>(name, field, &light->map), light(light)
    {
    }
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override
    {
        const bool done = VectorRef<float, 3>::set(component, value);
        if (done)
            light->onChange();
        return done;
    }
    bool set(const StringTemplate<char>& value) override
    {
        const bool done = VectorRef<float, 3>::set(value);
        if (done)
            light->onChange();
        return done;
    }

private:
    Light* light;
};

} // namespace

// ---- attribute texts ---------------------------------------------------------------------------------

StringTemplate<char> numberText(float value)
{
    // Rounded, not cut, to five fraction digits: a value read back writes the same text again, so
    // saving a map that was loaded changes nothing.
    char buffer[64];
    // The largest float has 39 digits before the point, so with a sign, the point and five
    // fraction digits the text needs 46 characters and fits the buffer.
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    if (result.ec != std::errc())
        return StringTemplate<char>(value);
    const char* end = result.ptr;
    // Fixed notation with five digits puts a point in every finite number, so this loop stops
    // there at the latest and cannot eat zeros of the whole part: "100.00000" becomes "100." and
    // then "100", while "0.50000" becomes "0.5".
    while (end > buffer && end[-1] == '0')
        --end;
    if (end > buffer && end[-1] == '.')
        --end;
    const StringTemplate<char> text(unsigned(end - buffer), buffer);
    // A tiny negative value such as -0.000001 rounds to "-0.00000" and is trimmed to "-0", which
    // is written as plain "0".
    return text.equals("-0") ? StringTemplate<char>("0") : text;
}

// Joins the numbers with commas and no spaces, the form queryVector() splits again: {1, 0.5, 0}
// gives "1,0.5,0".
StringTemplate<char> vectorText(const float* values, unsigned count)
{
    StringTemplate<char> text;
    for (unsigned i = 0; i < count; ++i) {
        if (i)
            text += ",";
        text += numberText(values[i]);
    }
    return text;
}

// Writes to value only after a successful conversion to a finite number, so callers can preset a
// default and ignore the result. Infinity and NaN count as failures.
bool readFloat(const StringTemplate<char>& text, float& value)
{
    float read = 0;
    if (!convert(text.c_str(), read) || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

// A missing attribute and an unreadable one are treated alike: false is returned and value keeps
// what it held.
bool queryFloat(const XML::Node& element, const char* name, float& value)
{
    const XML::TAttribute* attribute = element.attribute(name);
    return attribute && readFloat(attribute->value, value);
}

// Returns true only for exactly three readable numbers, but stores each readable piece as it goes.
// After a false result value can be partly changed: "1,x,3" sets the first and third elements and
// leaves the second. A caller that wants all or nothing must pass a scratch array.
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

// ---- the common part ---------------------------------------------------------------------------------

Component::Component(MapFile& map, const char* typeText, unsigned flags)
    : map(map), typeText(typeText), flags(flags)
{
}

// Gives the component a name made of letters, digits, '_' and '-' that the map does not use yet.
// An empty name starts from the type text, so a light gets "map::light" and then "map__light".
void Component::uniqueName()
{
    if (!name.length())
        name = StringTemplate<char>(typeText).toLowerCase();
    for (unsigned i = 0; i < name.length(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            name.replace(i, 1, "_");
    }
    // This runs after the replacement above, because cleaning can make two names equal: "a b"
    // turns into "a_b". nextName() adds or changes only digits, so the name stays valid on each
    // round.
    while (map.nameTaken(name, this))
        name = nextName(name);
}

// Handle 0 moves the position together with both control points, handle 1 moves only the x control
// and handle 2 only the y control. onTransformed() runs once, after all three coordinates are
// updated.
void Component::translate(const float (&offset)[3], unsigned handle)
{
    for (unsigned i = 0; i < 3; ++i) {
        if (handle == 0)
            position[i] += offset[i];
        if (handle != 2)
            xControl[i] += offset[i];
        if (handle != 1)
            yControl[i] += offset[i];
    }
    onTransformed();
}

// Turns the target into an offset for handle 0, so the control points travel along and the
// orientation is kept.
void Component::moveTo(const float (&point)[3])
{
    float offset[3];
    subtract(point, position, offset);
    translate(offset, 0);
}

void Component::parse(const XML::Node& element)
{
    // The control points are held as absolute points, while the file gives directions relative to
    // the position. Their current offsets are taken before anything changes, so a direction
    // missing from the file keeps its old offset around the new position.
    float xOffset[3], yOffset[3], moved[3] = {position[0], position[1], position[2]};
    subtract(xControl, position, xOffset);
    subtract(yControl, position, yOffset);
    XML::query(&element, "name", name);
    // The result is ignored, so the coordinates that could be read are used: "4,5" changes x and y
    // and keeps z.
    if (!(flags & Flag::fixedPosition))
        queryVector(element, "position", moved);
    if (!(flags & Flag::noDirection)) {
        // A scratch copy receives the numbers, and the offset is replaced only if all three were
        // valid. The attribute name depends on the direction flag in the same way as in writeTo().
        float direction[3] = {xOffset[0], xOffset[1], xOffset[2]};
        if (queryVector(element, (flags & Flag::direction) ? "direction" : "x_align", direction))
            std::copy(direction, direction + 3, xOffset);
        float up[3] = {yOffset[0], yOffset[1], yOffset[2]};
        if (queryVector(element, "y_align", up))
            std::copy(up, up + 3, yOffset);
    }
    if (!(flags & Flag::noOrder))
        XML::query(&element, "order", order);
    // Rebuilds the absolute points from the offsets: position (10, 0, 0) with x_align "0,0,1" puts
    // the x control at (10, 0, 1). This is also done for components without a direction, so their
    // controls follow the position.
    for (unsigned i = 0; i < 3; ++i) {
        position[i] = moved[i];
        xControl[i] = moved[i] + xOffset[i];
        yControl[i] = moved[i] + yOffset[i];
    }
    // Names from a file become valid and unique before they name folders.
    uniqueName();
    onTransformed();
}

void Component::writeTo(XML::Node& element) const
{
    if (name.length())
        element.set("name", name);
    if (!(flags & Flag::fixedPosition))
        element.set("position", vectorText(position, 3));
    if (!(flags & Flag::noDirection)) {
        // Directions are written as unit vectors, so the distance of a control point is lost: a
        // control 5 units along x is saved as "1,0,0". A component whose size depends on that
        // distance must save the size itself, as Shape does.
        float direction[3], up[3];
        unitTowards(xControl, position, direction);
        unitTowards(yControl, position, up);
        element.set((flags & Flag::direction) ? "direction" : "x_align", vectorText(direction, 3));
        element.set("y_align", vectorText(up, 3));
    }
    if (!(flags & Flag::noOrder))
        element.set("order", StringTemplate<char>(order));
}

// Fills the folder that has the console focus, so buildFolder() must have entered the component's
// own folder first. The variables point straight at the fields of this component and must not
// outlive it.
void Component::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* here = cli.focus;
    MapFile& owner = map;
    cli.defineCommand("delete", [this, &owner] {
        // A successful erase() has destroyed this component, so what follows goes through owner
        // and not through the map member.
        if (erase()) {
            owner.updateEntities();
            consolePrint("Object successfully deleted");
        }
    });
    if (!(flags & Flag::fixedPosition))
        defineIn(here, new VectorRef<float, 3>("position", position, &map));
    if (!(flags & Flag::noDirection)) {
        defineIn(here, new VectorRef<float, 3>("y_control", yControl, &map));
        // Both names edit the same absolute control point. The console's "direction" is therefore
        // a point in the map, unlike the file attribute of that name, which is a unit vector from
        // the position.
        defineIn(here, new VectorRef<float, 3>((flags & Flag::direction) ? "direction" : "x_control",
                                               xControl, &map));
    }
    if (!(flags & Flag::noOrder))
        defineIn(here, new VectorRef<unsigned, 1>("order", &order, &map));
    cli.setString("class", typeText, CLI::Protection::noUnset | CLI::Protection::noAssign, true);
}

// Creates the component's folder under the current focus, fills it through createTree() and gives
// the focus back to the parent on success and on failure, so siblings can be built one after
// another. If creation fails, the component stays in the map with a null folder.
void Component::buildFolder()
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* parent = cli.focus;
    folder = cli.createFolder(name);
    if (!folder) {
        consolePrint("Unable to create the folder of '" + name + "': " + cli.errorText);
        cli.focus = parent;
        return;
    }
    // The folder holds a plain pointer back to the component, one more reason why dropFolder()
    // must run before the component is destroyed.
    folder->attachment.object = this;
    createTree();
    cli.focus = parent;
}

// Each erase() calls this before it removes the component from its list, because the folder's
// variables refer to the component's fields. Clearing the pointer afterwards leaves no reference
// to the deleted folder.
void Component::dropFolder()
{
    CLI::Folder::erase(folder);
    folder = nullptr;
}

// ---- lights ------------------------------------------------------------------------------------------

Light::Light(MapFile& map) : Component(map, "Map::Light", Flag::direction | Flag::noOrder)
{
    caption = "type omni";
    // A light enters the creation queue as soon as it is constructed. The queue holds a plain
    // pointer, so erase() has to take the light out again before destroying it.
    map.lightsToCreate.push_back(this);
}

// Reads the light's own values before the common part, because Component::parse() ends with
// onTransformed() and by then they should be in place. An unknown type or a malformed value leaves
// the current setting.
void Light::parse(const XML::Node& element)
{
    StringTemplate<char> typeName;
    if (XML::query(&element, "type", typeName))
        if (const int found = indexOfName(lightTypeNames, typeName); found > 0)
            type = found;
    // A scratch array shared by the colour and the attenuation; a text with fewer or more than
    // three numbers cannot leave half of it in the light.
    float read[3];
    if (queryVector(element, "color", read))
        std::copy(read, read + 3, color);
    queryFloat(element, "spot_cutoff", spotCutoff);
    // One attribute carries three fields in the order constant, linear, quadratic, the order
    // writeTo() uses: "1,0.1,0.01" sets the quadratic factor to 0.01.
    if (queryVector(element, "attenuation", read)) {
        constantAttenuation = read[0];
        linearAttenuation = read[1];
        quadraticAttenuation = read[2];
    }
    XML::query(&element, "spot_exponent", spotExponent);
    Component::parse(element);
    caption = StringTemplate<char>("type ") + lightTypeNames[type];
}

void Light::writeTo(XML::Node& element) const
{
    Component::writeTo(element);
    element.set("type", lightTypeNames[type]);
    element.set("color", vectorText(color, 3));
    element.set("spot_cutoff", numberText(spotCutoff));
    const float attenuation[3] = {constantAttenuation, linearAttenuation, quadraticAttenuation};
    element.set("attenuation", vectorText(attenuation, 3));
    // The exponent is a single byte; the cast makes it print as a number and not as a character.
    element.set("spot_exponent", StringTemplate<char>(unsigned(spotExponent)));
}

// The order matters: the queues hold plain pointers to the light and the folder's variables point
// into it, so both are cleared before the list destroys it.
bool Light::erase()
{
    MapFile& owner = map;
    owner.removeFromLightQueues(this);
    dropFolder();
    return eraseFrom(owner.environment.lights, this);
}

void Light::createTree()
{
    Component::createTree();
    CLI::Folder* here = CLI::interpretor().focus;
    defineIn(here, new EnumRef("type", &type, &lightTypes, &map, this));
    defineIn(here, new LightVectorRef("color", color, this));
    defineIn(here, new LightRef<Ref<float>>("spot_cutoff", &spotCutoff, this));
    defineIn(here, new LightRef<Ref<float>>("constant_attenuation", &constantAttenuation, this));
    defineIn(here, new LightRef<Ref<float>>("linear_attenuation", &linearAttenuation, this));
    defineIn(here, new LightRef<Ref<float>>("quadratic_attenuation", &quadraticAttenuation, this));
    defineIn(here, new LightRef<Ref<unsigned char>>("spot_exponent", &spotExponent, this));
}

// Queues the light at most once, so setting several fields in a row still leads to one entry.
void Light::onChange()
{
    if (std::find(map.lightsToUpdate.begin(), map.lightsToUpdate.end(), this) == map.lightsToUpdate.end())
        map.lightsToUpdate.push_back(this);
}

// ---- gravity centres ---------------------------------------------------------------------------------

GravityCenter::GravityCenter(MapFile& map)
    : Component(map, "Map::GravityCenter", Flag::noDirection | Flag::noOrder)
{
}

void GravityCenter::parse(const XML::Node& element)
{
    Component::parse(element);
    // Unlike a light's fields, the mass is reset first, so a missing or unreadable attribute gives
    // 0 and not the earlier value.
    mass = 0;
    queryFloat(element, "mass", mass);
}

void GravityCenter::writeTo(XML::Node& element) const
{
    Component::writeTo(element);
    element.set("mass", numberText(mass));
}

bool GravityCenter::erase()
{
    dropFolder();
    return eraseFrom(map.environment.gravityCenters, this);
}

void GravityCenter::createTree()
{
    Component::createTree();
    defineIn(CLI::interpretor().focus, new Ref<float>("mass", &mass, &map));
}

// ---- effects -----------------------------------------------------------------------------------------

Effect::Effect(MapFile& map)
    : Component(map, "Map::Effect", Flag::fixedPosition | Flag::noDirection | Flag::noOrder)
{
}

void Effect::parse(const XML::Node& element)
{
    queryFloat(element, "strength", strength);
    StringTemplate<char> typeName;
    // The text is lowered before the search, so "Wind" and "wind" both give 1. An unknown type
    // keeps the current one.
    if (XML::query(&element, "type", typeName))
        if (const int found = indexOfName(effectTypeNames, typeName.toLowerCase()); found >= 0)
            type = found;
    Component::parse(element);
}

void Effect::writeTo(XML::Node& element) const
{
    // A type outside the name array is not written at all, which also keeps the index in range.
    if (type >= 0 && type <= 6)
        element.set("type", effectTypeNames[type]);
    Component::writeTo(element);
    element.set("strength", numberText(strength));
}

// An effect has no link to its owner, so the geometries are searched first and then the volumes.
// The folder is dropped only once the owner is found; if none is found, the effect is left
// untouched and false is returned.
bool Effect::erase()
{
    for (auto& geometry : map.geometries)
        if (std::any_of(geometry->effects.begin(), geometry->effects.end(),
                        [this](const auto& effect) { return effect.get() == this; })) {
            dropFolder();
            return eraseFrom(geometry->effects, this);
        }
    for (auto& volume : map.volumes)
        if (std::any_of(volume->effects.begin(), volume->effects.end(),
                        [this](const auto& effect) { return effect.get() == this; })) {
            dropFolder();
            return eraseFrom(volume->effects, this);
        }
    return false;
}

void Effect::createTree()
{
    CLI::Folder* here = CLI::interpretor().focus;
    defineIn(here, new EnumRef("type", &type, &effectTypes, &map, nullptr));
    Component::createTree();
    defineIn(here, new Ref<float>("strength", &strength, &map));
}

// ---- start positions and checkpoints -----------------------------------------------------------------

StartPosition::StartPosition(MapFile& map) : Component(map, "Map::StartPosition", Flag::direction) {}

bool StartPosition::erase()
{
    for (auto& track : map.tracks)
        for (auto& start : track->startPositions)
            if (start.get() == this) {
                dropFolder();
                // Returning at once is required: the erase destroys this start position and
                // invalidates the iterators of the loop around it.
                return eraseFrom(track->startPositions, this);
            }
    return false;
}

Shape::Shape(MapFile& map) : Component(map, "Map::Shape", 0) {}

// Rebuilds the flat outline around the shape's own centre and the box around it. It must follow
// each change of type, width or height. A polygon's corners are its own data, so they are kept and
// only the box is recomputed.
void Shape::updateOutline()
{
    if (type != 4) {
        outline.clear();
        if (type == 2 || type == 3) {
            // Width 4 and height 2 give (-2, -1), (2, -1), (2, 1) and (-2, 1). A negative width
            // yields the same corners in the opposite direction.
            outline.push_back({-width / 2, -height / 2});
            outline.push_back({width / 2, -height / 2});
            outline.push_back({width / 2, height / 2});
            outline.push_back({-width / 2, height / 2});
        } else
            for (unsigned i = 0; i < 20; ++i) {
                // Twenty points, 18 degrees apart, starting at (0, height / 2); point 5 lies at 90
                // degrees, at (width / 2, 0). A circle is the case of equal width and height.
                const double angle = double(i) / 20 * 2 * std::numbers::pi;
                outline.push_back({float(std::sin(angle) * width / 2), float(std::cos(angle) * height / 2)});
            }
    }
    // A polygon without corners has nothing to measure and keeps its previous box.
    if (outline.empty())
        return;
    // The box starts at the first corner and not at its old extent, so it can also shrink when the
    // shape does.
    box.min = {outline[0].x, outline[0].y, 0};
    box.max = box.min;
    for (const Math::TVec2<float>& point : outline)
        box.include(Math::TVec3<float>{point.x, point.y, 0});
}

void Shape::parse(const XML::Node& element)
{
    // The common part comes first, because the control points are adjusted further down relative
    // to the position it reads.
    Component::parse(element);
    StringTemplate<char> typeName;
    XML::query(&element, "type", typeName);
    const int found = indexOfName(shapeTypeNames, typeName.toLowerCase());
    // Without a known type the size attributes cannot be interpreted, so they are skipped and the
    // outline is built from the current type and sizes.
    if (found < 0) {
        updateOutline();
        return;
    }
    type = found;
    // Returns 0 for a missing or unreadable size, so earlier sizes are not kept once a known type
    // was found.
    const auto size = [&element](const char* attribute) {
        float value = 0;
        queryFloat(element, attribute, value);
        return value;
    };
    switch (type) {
    case 0:
        // The file stores radii while the fields hold full extents: radius0 "3" gives width 6.
        // writeTo() halves them again.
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
    default:
        width = height = 1;
        outline.clear();
        for (const XML::Node& vertex : element.children) {
            if (!vertex.name.equals("vertex"))
                continue;
            // A coordinate that is missing or unreadable stays 0, so "5" gives the corner (5, 0).
            // A vertex without a position still adds a corner at the centre.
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
    }
    if (type != 4) {
        // The file holds only unit directions, so the control points are placed here at half the
        // width and half the height from the position. translate() relies on the same relation to
        // turn a moved control point back into sizes.
        Vec::setDistance(xControl, position, double(width / 2));
        Vec::setDistance(yControl, position, double(height / 2));
    }
    updateOutline();
}

void Shape::writeTo(XML::Node& element) const
{
    if (type >= 0 && type <= 4)
        element.set("type", shapeTypeNames[type]);
    switch (type) {
    case 0:
        element.set("radius0", numberText(width / 2));
        element.set("radius1", numberText(height / 2));
        break;
    case 1:
        element.set("radius", numberText(width / 2));
        break;
    case 2:
        element.set("width", numberText(width));
        element.set("height", numberText(height));
        break;
    case 3:
        element.set("width", numberText(width));
        break;
    default:
        for (const Math::TVec2<float>& corner : outline) {
            const float point[2] = {corner.x, corner.y};
            element.append("vertex")->set("position", vectorText(point, 2));
        }
    }
    Component::writeTo(element);
}

bool Shape::erase()
{
    for (auto& track : map.tracks)
        for (auto& checkpoint : track->checkpoints)
            if (checkpoint.get() == this) {
                dropFolder();
                return eraseFrom(track->checkpoints, this);
            }
    return false;
}

void Shape::createTree()
{
    Component::createTree();
    defineIn(CLI::interpretor().focus, new EnumRef("type", &type, &shapeTypes, &map, this));
}

// Moving a control point also resizes the shape, except for a polygon, whose size lies in its
// corners. Moving the whole shape leaves the sizes and the outline as they are.
void Shape::translate(const float (&offset)[3], unsigned handle)
{
    Component::translate(offset, handle);
    if (handle == 0 || type == 4)
        return;
    float x[3], y[3];
    subtract(xControl, position, x);
    subtract(yControl, position, y);
    switch (type) {
    case 0:
        height = 2 * Vec::length(y);
        width = 2 * Vec::length(x);
        break;
    case 1:
    case 3:
        // Circles and squares take their single size from the y control alone: a distance of 3
        // gives 6 for both extents. Moving the x control only turns them.
        width = height = 2 * Vec::length(y);
        break;
    default: {
        // The normal of y towards x: y x (y x x) points away from x, so this width is never positive
        // and the corners then run the other way round the same rectangle (intended).
        float across[3], normal[3];
        // Only the part of x at right angles to y counts as width. With y = (0, 2, 0) and x = (3,
        // 1, 0), across is (0, 0, -6) and the normal becomes (-1, 0, 0), so the height is 4 and
        // the width -6.
        Vec::cross(y, x, across);
        Vec::cross(y, across, normal);
        Vec::normalize(normal);
        height = 2 * Vec::length(y);
        width = 2 * (normal[0] * x[0] + normal[1] * x[1] + normal[2] * x[2]);
    }
    }
    updateOutline();
}

void Shape::onChange()
{
    const float none[3] = {0, 0, 0};
    // A zero offset moves nothing but still runs onTransformed(). The base version is named
    // explicitly to leave out the resizing in Shape::translate().
    Component::translate(none, 0);
    updateOutline();
    redrawBound(&map);
}

// ---- race tracks -------------------------------------------------------------------------------------

Track::Track(MapFile& map)
    : Component(map, "Map::Track", Flag::fixedPosition | Flag::noDirection | Flag::noOrder)
{
}

// Start positions and checkpoints are appended to the lists in file order and nothing is cleared
// first, so parsing twice would add them twice. Children with other names are ignored.
void Track::parse(const XML::Node& element)
{
    Component::parse(element);
    XML::query(&element, "loop", loop);
    for (const XML::Node& child : element.children) {
        if (child.name.equals("start_positions")) {
            for (const XML::Node& location : child.children)
                if (location.name.equals("location")) {
                    startPositions.push_back(std::make_unique<StartPosition>(map));
                    startPositions.back()->parse(location);
                }
        } else if (child.name.equals("checkpoints"))
            for (const XML::Node& shape : child.children)
                if (shape.name.equals("shape")) {
                    checkpoints.push_back(std::make_unique<Shape>(map));
                    checkpoints.back()->parse(shape);
                }
    }
}

void Track::writeTo(XML::Node& element) const
{
    element.set("loop", loop ? "true" : "false");
    // An empty list writes no element, which parse() reads back as an empty list.
    if (!startPositions.empty()) {
        XML::Node* list = element.append("start_positions");
        for (const auto& start : startPositions)
            start->writeTo(*list->append("location"));
    }
    if (!checkpoints.empty()) {
        XML::Node* list = element.append("checkpoints");
        for (const auto& checkpoint : checkpoints)
            checkpoint->writeTo(*list->append("shape"));
    }
    Component::writeTo(element);
}

bool Track::erase()
{
    // The active track is a plain pointer to a track owned by the list, so it is cleared before
    // the track is destroyed.
    if (map.activeTrack == this)
        map.activeTrack = nullptr;
    dropFolder();
    return eraseFrom(map.tracks, this);
}

void Track::createTree()
{
    Component::createTree();
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* here = cli.focus;
    cli.createFolder("checkpoints");
    for (auto& checkpoint : checkpoints)
        checkpoint->buildFolder();
    // Creating a folder moves the focus into it, which is how the checkpoints land there. Without
    // going back here, "start_positions" would be created inside "checkpoints".
    cli.focus = here;
    cli.createFolder("start_positions");
    for (auto& start : startPositions)
        start->buildFolder();
    cli.focus = here;
}

// ---- map objects -------------------------------------------------------------------------------------

Geometry::Geometry(MapFile& map) : Component(map, "Map::Object", Flag::noOrder) {}

// Switches the object to another import and keeps the use counts of both in step; nullptr only
// detaches it. Assigning the same import again lowers and raises its count, so nothing changes.
// After detaching, sourceName keeps the last name.
void Geometry::assign(Import* next)
{
    if (import && import->useCount > 0)
        --import->useCount;
    import = next;
    if (!import)
        return;
    ++import->useCount;
    sourceName = import->name;
    // An import whose dimensions are not known yet leaves the current box in place.
    if (import->tile.hasDimensions())
        box = import->tile.dimensions;
    onChange();
}

// The kind is read before the source, because assign() calls onChange(), which builds the caption
// from the kind.
void Geometry::parse(const XML::Node& element)
{
    StringTemplate<char> typeName;
    if (XML::query(&element, "type", typeName))
        if (const int found = indexOfName(geometryKindNames, typeName); found >= 0)
            kind = found;
    if (XML::query(&element, "src", sourceName) && sourceName.length()) {
        // An import the map already has is reused; loading is tried only when the name is not
        // found.
        Import* found = map.findImport(sourceName);
        if (!found) {
            const std::filesystem::path folder = map.fileFolder();
            found = map.importReported(&folder, 0, sourceName, "");
        }
        if (found)
            assign(found);
    }
    XML::query(&element, "spawn_count", spawnCount);
    queryFloat(element, "appear_after_seconds", appearAfterSeconds);
    queryFloat(element, "respawn_after_seconds", respawnAfterSeconds);
    Component::parse(element);
    // Checked after the common part so that the warning shows the final, unique name. The source
    // name stays stored, and writeTo() saves it again even though the import is missing.
    if (sourceName.length() && !import)
        consolePrint("warning: unable to find import '" + sourceName + "' as requested by object '" + name +
                     "'");
    for (const XML::Node& child : element.children)
        if (child.name.equals("effect")) {
            effects.push_back(std::make_unique<Effect>(map));
            effects.back()->parse(child);
        }
}

// Shared by saving and exporting, which differ only in the source text they pass. An empty source
// writes no "src" attribute.
void Geometry::writeCommon(XML::Node& element, const StringTemplate<char>& source) const
{
    if (kind >= 0 && kind <= 2)
        element.set("type", geometryKindNames[kind]);
    if (source.length())
        element.set("src", source);
    Component::writeTo(element);
    element.set("spawn_count", StringTemplate<char>(spawnCount));
    element.set("appear_after_seconds", numberText(appearAfterSeconds));
    element.set("respawn_after_seconds", numberText(respawnAfterSeconds));
    for (const auto& effect : effects)
        effect->writeTo(*element.append("effect"));
}

void Geometry::writeTo(XML::Node& element) const
{
    writeCommon(element, import ? import->name : sourceName);
}

// Writes the import's export path in place of its name; an object without an import is exported
// without a source.
void Geometry::exportTo(XML::Node& element) const
{
    writeCommon(element, import ? import->exportPath : StringTemplate<char>());
}

bool Geometry::erase()
{
    // Releases the import first, while the object still exists, so its use count drops with the
    // object.
    assign(nullptr);
    dropFolder();
    return eraseFrom(map.geometries, this);
}

void Geometry::createTree()
{
    Component::createTree();
    CLI::Folder* here = CLI::interpretor().focus;
    defineIn(here, new EnumRef("type", &kind, &geometryKinds, &map, this));
    defineIn(here, new Ref<unsigned>("spawn_count", &spawnCount, &map));
    defineIn(here, new Ref<float>("appear_after_seconds", &appearAfterSeconds, &map));
    defineIn(here, new Ref<float>("respawn_after_seconds", &respawnAfterSeconds, &map));
}

// Builds captions such as "Physical:crate" from kind 1 and an import named "crate". Without an
// import the caption stays as it was.
void Geometry::onChange()
{
    if (import)
        caption =
            StringTemplate<char>(kind >= 0 && kind <= 2 ? geometryKindNames[kind] : "") + ":" + import->name;
}

// ---- volumes -----------------------------------------------------------------------------------------

Volume::Volume(MapFile& map) : Component(map, "Map::Volume", Flag::direction) {}

void Volume::parse(const XML::Node& element)
{
    // Both sizes are reset first, so a missing, unreadable or zero value ends up as 1 and not as
    // the earlier size.
    radius = height = 0;
    queryFloat(element, "radius", radius);
    queryFloat(element, "height", height);
    if (radius == 0)
        radius = 1;
    if (height == 0)
        height = 1;
    Component::parse(element);
    StringTemplate<char> kindName;
    XML::query(&element, "type", kindName);
    // Only "sphere", in any letter case, gives a sphere; a missing or unknown type becomes a
    // cylinder.
    kind = kindName.toLowerCase().equals("sphere") ? 0 : 1;
    // The cylinder stands along the local y axis: radius 2 and height 6 give y from -3 to 3 and x
    // and z from -2 to 2. A sphere ignores the height.
    box = kind == 0 ? Math::TBox<float>{{-radius, -radius, -radius}, {radius, radius, radius}}
                    : Math::TBox<float>{{-radius, -height / 2, -radius}, {radius, height / 2, radius}};
    for (const XML::Node& child : element.children)
        if (child.name.equals("effect")) {
            effects.push_back(std::make_unique<Effect>(map));
            effects.back()->parse(child);
        }
}

void Volume::writeTo(XML::Node& element) const
{
    element.set("radius", numberText(radius));
    element.set("height", numberText(height));
    element.set("type", kind == 0 ? "sphere" : "cylinder");
    Component::writeTo(element);
    for (const auto& effect : effects)
        effect->writeTo(*element.append("effect"));
}

bool Volume::erase()
{
    dropFolder();
    return eraseFrom(map.volumes, this);
}

void Volume::createTree()
{
    Component::createTree();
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

// distance goes both ways: on entry it holds the nearest hit so far, and it is replaced only by a
// nearer one, along with a result of true. It counts in lengths of direction, so direction needs
// unit length for real distances.
bool Volume::hitTest(const float (&origin)[3], const float (&direction)[3], float& distance) const
{
    // The local frame: x towards the direction control, y towards the y control made orthogonal.
    float x[3], y[3], z[3], relative[3];
    unitTowards(xControl, position, x);
    unitTowards(yControl, position, y);
    // The two control points need not be at right angles. z is made perpendicular to both, then y
    // is rebuilt from z and x, so x keeps its exact direction and y is corrected.
    Vec::cross(x, y, z);
    Vec::normalize(z);
    Vec::cross(z, x, y);
    subtract(origin, position, relative);
    const auto dot = [](const float(&a)[3], const float(&b)[3]) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    // Origin and direction are expressed in the local frame. Its axes are unit length and
    // perpendicular, so a ray parameter found here is valid for the original ray too.
    const float o[3] = {dot(relative, x), dot(relative, y), dot(relative, z)};
    const float d[3] = {dot(direction, x), dot(direction, y), dot(direction, z)};
    Math::QuadraticRoots roots;
    if (kind == 0) {
        // Solves |o + s * d| = radius for s. With o = (-5, 0, 0), d = (1, 0, 0) and radius 2 the
        // coefficients are 1, -10 and 21, the roots 3 and 7, and the hit is at 3.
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
    // The side is treated as an endless cylinder by leaving y out of the equation; the height is
    // tested afterwards on the hit point.
    const unsigned count =
        Math::solveQuadratic(roots, d[0] * d[0] + d[2] * d[2], 2 * (o[0] * d[0] + o[2] * d[2]),
                             o[0] * o[0] + o[2] * o[2] - radius * radius);
    if (count > 0) {
        const float s = count == 1 ? roots.r0 : roots.smallestNonNegative();
        const float hitY = o[1] + s * d[1];
        // The small tolerance keeps hits exactly on the rim from being lost to rounding. A side
        // hit beyond the height is not yet a miss, since the ray may still pass through a cap.
        if (hitY >= -half - 1e-6f && hitY <= half + 1e-6f) {
            if (s >= distance)
                return false;
            distance = s;
            return true;
        }
    }
    // A ray almost parallel to the caps does not reach them in a useful way, and the divisions by
    // d[1] below need a value clearly different from zero.
    if (std::fabs(d[1]) < 1e-6f)
        return false;
    // The nearer cap ahead of the origin: a ray from below meets the lower cap first.
    const auto withinCap = [&](float s) {
        const float px = o[0] + s * d[0], pz = o[2] + s * d[2];
        return s >= 0 && std::sqrt(px * px + pz * pz) <= radius + 1e-6f;
    };
    // With half 3, an origin at y = -5 and d[1] = 1, the upper cap is met at 8 and the lower one
    // at 2, so the lower cap wins if both points lie within the radius.
    const float upper = (half - o[1]) / d[1], lower = (-half - o[1]) / d[1];
    // Starting from the distance passed in means that when neither cap qualifies, s equals it and
    // the comparison below returns false.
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
