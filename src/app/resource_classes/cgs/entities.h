// The editor entities of a CGS document: thrusters, mountings and wheels of its objects and the
// geometry's connectors, each deriving its handles and box from the record it stands for, and the
// console variables that write a record field and bring the entity back in step.
#pragma once

#include "app/base_entity.h"
#include "geometry/cgs.h"

namespace App {

class CGSFile;

// The common part: the document, and the record as owner object and index, read afresh at every use.
class CGSEntity : public BoxEntity
{
public:
    using Object = CGS::SubGeometryA<CGS::StdDef>;

    CGSEntity(const char* typeName, int flags, CGSFile* document, Object* object, unsigned index);

    bool erase() override { return false; }
    // The drag ended: the record follows the handles.
    void onTransformed(bool done) override;
    // The handles and box from the record, then the frame.
    virtual void load() = 0;
    // The record from the handles (the inverse of load), then the box.
    virtual void writeBack() = 0;

    CGSFile* document;
    Object* object;
    unsigned index;
};

class Thruster : public CGSEntity
{
public:
    static const char typeKey;

    Thruster(CGSFile* document, Object* object, unsigned index);
    void load() override;
    void writeBack() override;
    // The accelerator, or null when the index no longer fits.
    CGS::TAccelerator<CGS::StdDef>* record() const;
};

class Mounting : public CGSEntity
{
public:
    static const char typeKey;

    Mounting(CGSFile* document, Object* object, unsigned index);
    void load() override;
    void writeBack() override;
    CGS::TMounting<CGS::StdDef>* record() const;
};

class Wheel : public CGSEntity
{
public:
    static const char typeKey;

    Wheel(CGSFile* document, Object* object, unsigned index);
    // Locked (0) moves no handle, Independent (1) every one, Linked (2) all but the x control.
    bool canMove(int handle) override;
    void load() override;
    void writeBack() override;
    CGS::TWheel<CGS::StdDef>* record() const;
};

class Connector : public CGSEntity
{
public:
    static const char typeKey;

    Connector(CGSFile* document, unsigned index);
    // Names the entity after its index and fills its folder, the focus: "p0", "p1", "direction",
    // "delete" and "snap".
    void createTree() override;
    // The ray against the two triangles of the flag the marker draws.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override;
    void load() override;
    void writeBack() override;
    CGS::TConnector<CGS::StdDef>* record() const;
    // The folder's variables bound to the record again, after the connector array moved.
    void rebind();
    // Moves both end points onto the nearest detail-0 vertices of the geometry.
    void snapCall();

    VectorRef<double, 3>* p0 = nullptr;
    VectorRef<double, 3>* p1 = nullptr;
    VectorRef<double, 3>* direction = nullptr;

private:
    void loadBox();
};

// A record field of an entity: a successful set reloads the entity and draws the document.
template <typename T, unsigned N> class EntityRef : public VectorRef<T, N>
{
public:
    EntityRef(const StringTemplate<char>& name, T* field, CGSEntity* entity);

    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    CGSEntity* entity;

private:
    bool reloaded(bool parsed);
};

// The entity of that kind the running command is attached to, when it belongs to the document; a
// command attached to anything else gives null.
template <typename T> T* executingEntity(const CGSFile* document)
{
    const CLI::Command* command = CLI::interpretor().executingCommand;
    if (!command || command->attachment.typeKey != &T::typeKey || !command->attachment.object)
        return nullptr;
    T* entity = static_cast<T*>(static_cast<BaseEntity*>(command->attachment.object));
    return entity->document == document ? entity : nullptr;
}

template <typename T, unsigned N> using ThrusterRef = EntityRef<T, N>;
template <typename T, unsigned N> using MountingRef = EntityRef<T, N>;
template <typename T, unsigned N> using WheelRef = EntityRef<T, N>;

} // namespace App
