// The editable objects of the 3D document views: a position, two control points that fix the frame,
// a local box, an order and a unique name, read from and written to XML and hit by pick rays; and the
// console variables bound to their points and order.
#pragma once

#include "app/field_variables.h"
#include "engine/interface/menu.h"
#include "math/object.h"
#include "string/cli/interpretor.h"
#include "string/str_class.h"

namespace XML {
class Node;
}

namespace App {

class Resource;
class Droppable;

class BaseEntity : public CLI::Attachable, public Engine::MenuEntry::Attachment
{
public:
    // The bits of `flags`.
    enum Flag : int
    {
        // X is a direction handle ("direction"); the frame's z axis points away from it.
        DirectionHandle = 1,
        // No position attribute, variable or handle; the frame is never rebuilt.
        FixedPosition = 2,
        // No control attributes, variables, lines or handles.
        NoDirection = 4,
        // No "order" attribute or variable.
        NoOrder = 8
    };
    // The handles translate and canMove take.
    enum Handle : int
    {
        PositionHandle = 0,
        XHandle = 1,
        YHandle = 2
    };

    class VecRef;
    class OrderRef;

    // typeName must outlive the entity (a literal such as "Map::Object").
    BaseEntity(const char* typeName, int flags, Resource* resource);
    BaseEntity(const BaseEntity&) = delete;
    BaseEntity& operator=(const BaseEntity&) = delete;
    virtual ~BaseEntity() = default;

    // Handle 0 moves the entity with both control points, 1 the x and 2 the y control point; other
    // handles change nothing. The frame is rebuilt.
    virtual void translate(const float (&vector)[3], int handle);
    virtual void parse(const XML::Node* node);
    virtual void writeTo(XML::Node* node);
    virtual bool canMove(int handle);
    // The name to take for the wanted one; the base takes it unchanged.
    virtual StringTemplate<char> uniqueName(const StringTemplate<char>& name);
    // Removes the entity from its document; false when it refuses (the base always does).
    virtual bool erase();
    virtual void createTree();
    // The points changed; done is set when the change is complete (not a step of a drag).
    virtual void onTransformed(bool done);
    virtual void onSelect(BaseEntity* previous);
    // The ray in world space against the unit sphere of the frame; only a hit nearer than best counts
    // and becomes best.
    virtual bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best);
    virtual bool canDrop(Droppable* droppable);
    virtual void drop(Droppable* droppable);

    // The box test: the ray in world space against the local box; only a hit nearer than best counts.
    // BoxEntity answers hitTest with it; other kinds may too.
    bool hitBox(const float (&origin)[3], const float (&direction)[3], float& best) const;
    // Frame and inverse frame from the points, then onTransformed(false); nothing with FixedPosition.
    void rebuildFrame();
    // The length of the local box's diagonal.
    float boxDiagonal() const;
    // The point the handle moves: position, x control or y control.
    float (&handlePoint(int handle))[3];

    StringTemplate<char> caption;
    float position[3] = {0, 0, 0};
    float yControl[3] = {0, 1, 0};
    Math::TBox<float> box{{-1, -1, -1}, {1, 1, 1}};
    // A system: columns x axis, y axis, z axis, position (see math/matrix.h).
    float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float inverseFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Normalised screen coordinates of the position at the last render.
    float screenPosition[2] = {0, 0};
    float labelOffset = 0;
    float xControl[3] = {1, 0, 0};
    int flags;
    bool selected = false;
    // The position projected inside the view at the last render.
    bool visible = false;
    int order = 0;
    StringTemplate<char> name;
    CLI::Folder* folder = nullptr;
    const char* typeName;
    Resource* resource;
};

// An entity whose picks hit its local box instead of the unit sphere.
class BoxEntity : public BaseEntity
{
public:
    using BaseEntity::BaseEntity;

    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override;
};

// A console variable bound to one point of an entity (handle 0 position, 1 x control, 2 y control).
// A set draws the document, moves the control points along with the position, rebuilds the frame,
// tells the entity and draws again; a text that does not parse draws once and is refused.
class BaseEntity::VecRef : public VectorRef<float, 3>
{
public:
    VecRef(const StringTemplate<char>& name, BaseEntity* entity, int handle);

    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    BaseEntity* entity;
    int handle;

private:
    bool moved(const float (&before)[3], bool parsed);
};

// The variable "order": a set draws the document and renames the caption "order <n>"; setting a single
// component is refused.
class BaseEntity::OrderRef : public Ref<int>
{
public:
    OrderRef(const StringTemplate<char>& name, BaseEntity* entity);

    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    BaseEntity* entity;
};

// "order " followed by the order in decimal.
StringTemplate<char> orderCaption(int order);

} // namespace App
