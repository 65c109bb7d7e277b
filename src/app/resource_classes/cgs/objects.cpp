// Object-level editing of a CGS document: deleting an object or its subtree, inverting its faces, and
// the contents of an object's console folder (its commands, system, metrics, wheels, accelerators and
// mountings bound to the geometry records).
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/field_variables.h"
#include "app/resource_classes/cgs/entities.h"
#include "app/resource_classes/cgs/whole_edits.h"
#include "general/assertion.h"
#include "math/matrix.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace App {

namespace {

// Object fields: a set writes the field, tells the document when it has a notification, and redraws the
// window whether or not the text converted.
template <typename T, unsigned N> class ObjectRef : public VectorRef<T, N>
{
public:
    // The name, field and document go to the base class. Without the last argument the variable
    // has no notification, which is how density is bound below.
    ObjectRef(const StringTemplate<char>& name, T* field, CGSFile* document,
              void (CGSFile::*notify)() = nullptr)
        : VectorRef<T, N>(name, field, document), document(document), notify(notify)
    {
    }

    // The base class writes first, as the argument of told(), so the notification already sees the
    // new value.
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override
    {
        return told(VectorRef<T, N>::set(component, value));
    }
    bool set(const StringTemplate<char>& value) override { return told(VectorRef<T, N>::set(value)); }

    CGSFile* document;
    // Null when a change of the field concerns nothing else in the document; told() tests for
    // that.
    void (CGSFile::*notify)();

private:
    // Passes the result of the base class through unchanged. The notification does not depend on
    // it, so a handler must cope with being called when the field kept its old value.
    bool told(bool accepted)
    {
        if (notify)
            (document->*notify)();
        return accepted;
    }
};

template <typename T, unsigned N> void defineEntityRef(CGSEntity* entity, const char* name, T* field)
{
    // Binds the variable into whichever folder has the focus, so the entity's folder must have
    // been created and still be the focus.
    CLI::Interpretor& cli = CLI::interpretor();
    cli.defineVariable(cli.focus, std::make_unique<EntityRef<T, N>>(name, field, entity));
}

// The focus folder stands for the entity: it carries it with its kind's key, and the entity knows it.
void attach(CGSEntity& entity, const char* key)
{
    // Call this right after createFolder has succeeded, while the new folder is still the focus;
    // otherwise the entity is tied to the folder above it.
    CLI::Folder* folder = CLI::interpretor().focus;
    folder->attachment = {key, &entity};
    entity.folder = folder;
}

// What a deletion takes with the object: the object alone (its children move up into its list, at the
// end), or its whole subtree.
enum class Deletion
{
    objectAlone,
    subtree
};

// The index of the object in the list; a list that does not hold it is a broken tree.
unsigned indexIn(const Array<CGSFile::Object, Strategy::Adopt>& list, const CGSFile::Object* object)
{
    // The list stores its objects side by side, so the address alone tells whether the object is a
    // direct member. A grandchild fails this test even though it lies below the same tree node.
    const CGSFile::Object* first = list.data();
    if (object < first || object >= first + list.count()) {
        VESTREL_FATAL("invalid child");
        // The count is one past the last valid index. deleteFromList compares against it and gives
        // up, should the fatal report return.
        return list.count();
    }
    return unsigned(object - first);
}

// Deletes the object of the list with the render objects that draw what goes, inside a structural edit.
// Every new block is allocated before anything moves, so a deletion that runs out of memory changes nothing.
void deleteFromList(CGSFile& document, Array<CGSFile::Object, Strategy::Adopt>& list, CGSFile::Object& doomed,
                    Deletion deletion)
{
    document.prepareGeometryChange();
    const unsigned index = indexIn(list, &doomed);
    if (index == list.count())
        return;
    // Decides for a render object's target whether it disappears. For a lone deletion only the
    // doomed object counts, so what draws its children stays; for a subtree everything it owns
    // counts too.
    const auto goes = [&](const CGSFile::Object* target) {
        return target == &doomed || (deletion == Deletion::subtree && doomed.ownsObject(target));
    };
    // One plan for each material that loses something. Materials whose render objects all stay are
    // skipped and their lists are not touched.
    std::vector<AdoptionPlan<CGSFile::RenderObject>> drawn;
    for (CGSFile::Material& material : document.geometry.material_field) {
        auto& renderObjects = material.object_field;
        if (std::none_of(
                renderObjects.begin(), renderObjects.end(),
                [&](const CGSFile::RenderObject& renderObject) { return goes(renderObject.target); }))
            continue;
        // The reference is used up before the next emplace_back, which may move the plans to new
        // storage. Do not keep it beyond this turn of the loop.
        AdoptionPlan<CGSFile::RenderObject>& plan = drawn.emplace_back(renderObjects);
        for (CGSFile::RenderObject& renderObject : renderObjects)
            if (!goes(renderObject.target))
                plan.take(renderObject);
        plan.allocate();
    }
    AdoptionPlan<CGSFile::Object> objects(list);
    // Siblings keep their order and the children follow them. Deleting B, with children x and y,
    // from A, B, C gives A, C, x, y; with the subtree deletion it gives A, C.
    for (unsigned i = 0; i < list.count(); ++i)
        if (i != index)
            objects.take(list[i]);
    if (deletion == Deletion::objectAlone)
        for (CGSFile::Object& child : doomed.child_field)
            objects.take(child);
    // The last step that allocates. The children's systems are altered only after it, because a
    // failure between the two would leave children already shifted under a parent that still
    // exists.
    objects.allocate();
    // The children that move up keep their place in the world.
    if (deletion == Deletion::objectAlone)
        for (CGSFile::Object& child : doomed.child_field) {
            double system[16];
            // A child's system is relative to its parent, so the parent's system is multiplied in
            // before the child takes its place one level up. The product goes to a temporary
            // because the child's system is also an input. Grandchildren need no change: their
            // parent remains the same.
            Mat::multSystem(doomed.meta.system, child.meta.system, system);
            std::copy(std::begin(system), std::end(system), child.meta.system);
        }
    // Render objects go first, so that none still targets the doomed object when the object list
    // is replaced.
    for (AdoptionPlan<CGSFile::RenderObject>& plan : drawn)
        plan.commit();
    objects.commit();
    document.refreshAfterGeometryChange();
}

// A command of the entity's folder (the focus), attached to the entity with its kind's key.
void defineEntityCommand(CGSEntity* entity, const char* key, const char* name, const char* help,
                         void (CGSFile::*handler)())
{
    // The command captures the document and the handler, not the entity. Handlers such as
    // deleteWheelCall find their record through the executing entity when the command runs.
    CGSFile* document = entity->document;
    CLI::Command* command =
        CLI::interpretor().defineCommand(name, help, [document, handler] { (document->*handler)(); });
    // Without a command there is nothing to attach to, and the folder simply lacks it.
    if (command)
        command->attachment = {key, entity};
}

// Each kind passes its own key and handler; the command is called "delete" in all of their folders
// and carries no help text.
void defineDelete(CGSEntity* entity, const char* key, void (CGSFile::*handler)())
{
    defineEntityCommand(entity, key, "delete", nullptr, handler);
}

// Removes the record at the index between the release and the rebuild of a structural edit, which
// replaces every entity, folder and bound variable of the document.
template <typename T, typename Record>
void deleteRecord(CGSFile* document, Array<Record, Strategy::Copy> CGSFile::Object::*records)
{
    // Null when the command does not run on an entity of this kind; nothing is changed then.
    T* entity = executingEntity<T>(document);
    if (!entity)
        return;
    Array<Record, Strategy::Copy>& list = entity->object->*records;
    // The entity holds only an index into the object's list, so it is checked against the present
    // count before the edit begins.
    if (entity->index >= list.count())
        return;
    document->prepareGeometryChange();
    // Erasing shifts the later records down: with three records, erasing index 1 makes record 2
    // the new record 1, while its entity still says 2. The refresh that follows replaces the
    // entities, so neither the entity nor its index may be used after it.
    list.erase(entity->index);
    document->refreshAfterGeometryChange();
}

} // namespace

void CGSFile::deleteWheelCall()
{
    deleteRecord<Wheel>(this, &Object::wheel_field);
}

void CGSFile::deleteThrusterCall()
{
    // Thruster is the entity kind that stands for the records of accelerator_field.
    deleteRecord<Thruster>(this, &Object::accelerator_field);
}

void CGSFile::deleteMountingCall()
{
    deleteRecord<Mounting>(this, &Object::mounting_field);
}

// Finds the object a path leads to and the list that holds it. The list is set only when an object
// is returned, so callers must test the result first.
CGSFile::Object* CGSFile::objectAt(const StringTemplate<char>& path, Array<Object, Strategy::Adopt>*& list)
{
    CLI::Interpretor& cli = CLI::interpretor();
    // An empty path means the folder the command was executed in.
    CLI::Folder* folder = path.length() ? cli.lookupFolder(path) : cli.executingFolder;
    if (!folder)
        return nullptr;
    TLocation at;
    locate(folder, at);
    // A path may lead into another document; such an object is refused here, since the caller
    // edits this document's lists and materials.
    if (at.document != this || !at.object)
        return nullptr;
    // An object without a parent sits in the geometry's top-level list, any other in its parent's
    // child list.
    list = at.parent ? &at.parent->child_field : &geometry.object_field;
    return at.object;
}

void CGSFile::deleteObject(const StringTemplate<char>& path)
{
    Array<Object, Strategy::Adopt>* list = nullptr;
    if (Object* doomed = objectAt(path, list))
        deleteFromList(*this, *list, *doomed, Deletion::objectAlone);
}

void CGSFile::deleteObjectTree(const StringTemplate<char>& path)
{
    Array<Object, Strategy::Adopt>* list = nullptr;
    if (Object* doomed = objectAt(path, list))
        deleteFromList(*this, *list, *doomed, Deletion::subtree);
}

// Reverses the winding of the object's detail meshes, its hull and the triangles and quads that
// draw it. Child objects are left as they are.
void CGSFile::invertObjectCall(const StringTemplate<char>& path)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* folder = path.length() ? cli.lookupFolder(path) : cli.executingFolder;
    if (!folder)
        return;
    TLocation at;
    locate(folder, at);
    if (!at.document || !at.object)
        return;
    // Unlike the deletions, this works on the document the folder belongs to, which need not be
    // this one. From here on use the local reference, not the members of this object.
    CGSFile& document = *at.document;
    Object& object = *at.object;
    // The instance is released before the meshes and indices change and rebuilt from the result,
    // so the steps between must not return early.
    document.releaseInstance();
    for (Object::Hull& mesh : object.vs_hull_field)
        mesh.flip();
    object.hull.flip();
    for (Material& material : document.geometry.material_field)
        for (RenderObject& renderObject : material.object_field) {
            if (renderObject.target != &object)
                continue;
            // The index array holds the triangles first, three indices each, then the quads, four
            // each. The pointer runs on from one loop into the other.
            unsigned* index = renderObject.indices.data();
            const unsigned available = renderObject.indices.count();
            // The stored counts are limited to what the array holds. With 10 indices, 2 triangles
            // and 1 quad, 6 indices go to the triangles and (10 - 6) / 4 = 1 quad fits. Had 5
            // triangles been stated, 3 would be turned and no quad.
            const unsigned triangles = std::min(renderObject.triangles, available / 3);
            // Corners a, b, c become a, c, b, which reverses the direction of the triangle and
            // keeps its first corner.
            for (unsigned t = 0; t < triangles; ++t, index += 3)
                std::swap(index[1], index[2]);
            const unsigned quads = std::min(renderObject.quads, (available - 3 * triangles) / 4);
            for (unsigned q = 0; q < quads; ++q, index += 4) {
                // The two swaps turn a, b, c, d into d, c, b, a, the same outline walked
                // backwards.
                std::swap(index[0], index[3]);
                std::swap(index[1], index[2]);
            }
        }
    document.rebuildInstance();
    document.renderNow();
}

// Notification of the "system" variables. As told() calls it whatever the outcome, it also runs
// when the text was not accepted, and it recomputes from whatever the fields hold.
void CGSFile::onObjectSystemChanged()
{
    geometry.resetSystems();
    // Without an instance only the geometry's systems need resetting. With one, it is restored
    // before it is exploded again, so that the offsets start from the restored state.
    if (instance) {
        instance->restore();
        explodeInstance();
    }
}

// ---- the object folder ------------------------------------------------------------------------------

void CGSFile::defineObjectDeletion()
{
    // The commands pass their path on unchanged; given an empty one, they act on the folder they
    // are executed in.
    CLI::Interpretor& cli = CLI::interpretor();
    cli.defineCommand(
        "delete object", [this](const StringTemplate<char>& path) { deleteObject(path); },
        CLI::Completion::folders);
    cli.defineCommand(
        "delTree object", [this](const StringTemplate<char>& path) { deleteObjectTree(path); },
        CLI::Completion::folders);
}

// Expects the object's folder as the focus and leaves it so: every folder that is successfully
// created here is closed by one focusParent. A new early exit inside a loop must keep that
// balance, or later variables land in the wrong folder.
void CGSFile::createObjectContents(Object& object)
{
    CLI::Interpretor& cli = CLI::interpretor();
    defineObjectDeletion();
    cli.defineCommand(
        "invert object", [this](const StringTemplate<char>& path) { invertObjectCall(path); },
        CLI::Completion::folders);
    if (cli.createFolder("system")) {
        const char* names[] = {"v0", "v1", "v2", "b"};
        // The system is a 4 by 4 array, and each variable covers the first three numbers of a
        // group of four: v0 starts at 0, v1 at 4, v2 at 8 and b at 12. Elements 3, 7, 11 and 15
        // are not reachable from the console.
        for (unsigned i = 0; i < 4; ++i)
            cli.defineVariable(cli.focus,
                               std::make_unique<ObjectRef<double, 3>>(names[i], object.meta.system + 4 * i,
                                                                      this, &CGSFile::onObjectSystemChanged));
        cli.focusParent();
    }
    cli.defineVariable(cli.focus, std::make_unique<ROVectorRef<double, 3>>("center", object.meta.center));
    cli.defineVariable(cli.focus, std::make_unique<ROVectorRef<double, 1>>("radius", &object.meta.radius));
    cli.defineVariable(cli.focus, std::make_unique<ROVectorRef<double, 1>>("volume", &object.meta.volume));
    // Density has no notification, since changing it moves nothing and the systems can stay.
    cli.defineVariable(cli.focus,
                       std::make_unique<ObjectRef<double, 1>>("density", &object.meta.density, this));
    if (cli.createFolder("wheels")) {
        for (unsigned i = 0; i < object.wheel_field.count(); ++i) {
            CGS::TWheel<CGS::StdDef>& wheel = object.wheel_field[i];
            wheel_names.set(wheel.name);
            // When no folder can be made under the record's own name, the index serves: the third
            // wheel becomes "wheel2". If that fails too, the wheel gets no folder, entity or
            // animators, and the focus is still "wheels".
            if (!cli.createFolder(wheel.name) && !cli.createFolder("wheel" + StringTemplate<char>(i)))
                continue;
            // The entity keeps the record's index in the object's list, not its place among the
            // folders, so a skipped wheel does not shift those after it.
            Wheel* entity = wheels.append(std::make_unique<Wheel>(this, &object, i));
            attach(*entity, &Wheel::typeKey);
            // These variables point straight into the record. They must be gone before the wheel
            // list moves or is freed.
            defineEntityRef<double, 3>(entity, "position", wheel.position);
            defineEntityRef<double, 3>(entity, "contraction", wheel.contraction);
            defineEntityRef<double, 3>(entity, "axis", wheel.axis);
            defineEntityRef<double, 1>(entity, "radius", &wheel.radius);
            defineEntityRef<double, 1>(entity, "width", &wheel.width);
            defineEntityRef<double, 1>(entity, "power", &wheel.power);
            defineEntityRef<double, 1>(entity, "zero_efficiency", &wheel.zeroEfficiency);
            defineEntityRef<double, 1>(entity, "grip", &wheel.grip);
            defineEntityRef<double, 1>(entity, "suspension_strength", &wheel.suspensionStrength);
            defineEntityRef<double, 1>(entity, "suspension_friction", &wheel.suspensionFriction);
            defineEntityRef<double, 1>(entity, "rotation_friction", &wheel.rotationFriction);
            defineEntityRef<double, 1>(entity, "density", &wheel.density);
            defineDelete(entity, &Wheel::typeKey, &CGSFile::deleteWheelCall);
            defineEntityCommand(entity, &Wheel::typeKey, "align",
                                "Aligns the wheel's axis to the nearest coordinate axis. Any affected wheel "
                                "geometries are aligned as well.",
                                &CGSFile::alignWheelCall);
            // Defined by hand because defineEntityCommand takes only handlers without parameters;
            // the attachment below is the same as it would make.
            CLI::Command* alter = cli.defineCommand(
                "alterWheelSuspensionRange range offset=0",
                "Alters the effective suspension range of this wheel. Only use if this wheel was created "
                "using "
                "makeWheel or compatible means",
                [this](const StringTemplate<char>& range, const StringTemplate<char>& offset) {
                    alterWheelSuspensionRangeCall(range, offset);
                });
            if (alter)
                alter->attachment = {&Wheel::typeKey, entity};
            // Each wheel gets two animators, one for its rotation and one for its suspension, both
            // identified by the wheel's index and object. They are built while the wheel's folder
            // is the focus.
            for (unsigned kind : {Animator::WheelRotation, Animator::WheelSuspension}) {
                animators.push_back(std::make_unique<Animator>(this, kind, i, &object));
                animators.back()->createTree();
            }
            cli.focusParent();
        }
        cli.focusParent();
    }
    if (cli.createFolder("accelerators")) {
        for (unsigned i = 0; i < object.accelerator_field.count(); ++i) {
            CGS::TAccelerator<CGS::StdDef>& accelerator = object.accelerator_field[i];
            // Same fallback as for wheels: a record whose name gives no folder appears as "accel"
            // with its index.
            if (!cli.createFolder(accelerator.name) && !cli.createFolder("accel" + StringTemplate<char>(i)))
                continue;
            Thruster* entity = thrusters.append(std::make_unique<Thruster>(this, &object, i));
            attach(*entity, &Thruster::typeKey);
            defineEntityRef<double, 3>(entity, "position", accelerator.position);
            defineEntityRef<double, 3>(entity, "direction", accelerator.direction);
            defineEntityRef<double, 1>(entity, "power", &accelerator.power);
            defineEntityRef<double, 1>(entity, "zero_efficiency", &accelerator.zeroEfficiency);
            defineEntityRef<float, 3>(entity, "flame_color", accelerator.flameColor);
            defineEntityRef<float, 1>(entity, "flame_width", &accelerator.flameWidth);
            defineEntityRef<float, 1>(entity, "flame_length", &accelerator.flameLength);
            defineDelete(entity, &Thruster::typeKey, &CGSFile::deleteThrusterCall);
            cli.focusParent();
        }
        cli.focusParent();
    }
    if (cli.createFolder("mountings")) {
        for (unsigned i = 0; i < object.mounting_field.count(); ++i) {
            CGS::TMounting<CGS::StdDef>& mounting = object.mounting_field[i];
            // Mountings are named by index alone, so there is no second name to try.
            if (!cli.createFolder("mounting" + StringTemplate<char>(i)))
                continue;
            Mounting* entity = mountings.append(std::make_unique<Mounting>(this, &object, i));
            attach(*entity, &Mounting::typeKey);
            defineEntityRef<float, 3>(entity, "position", mounting.position);
            defineEntityRef<float, 3>(entity, "direction", mounting.direction);
            defineEntityRef<float, 3>(entity, "vertical", mounting.vertical);
            defineEntityRef<float, 1>(entity, "max_payload", &mounting.maxPayload);
            defineEntityRef<float, 3>(entity, "dimension", mounting.dimension);
            // The flag word is read through its signed twin, which may alias it.
            int* flags = reinterpret_cast<int*>(&mounting.flags);
            using Record = CGS::TMounting<CGS::StdDef>;
            // The three switches share one flag word and each is given its own flag of it.
            cli.defineVariable(cli.focus,
                               std::make_unique<SwitchRef>("dropable", flags, Record::DropableFlag));
            cli.defineVariable(cli.focus, std::make_unique<SwitchRef>("gun", flags, Record::GunFlag));
            cli.defineVariable(cli.focus, std::make_unique<SwitchRef>("missile", flags, Record::MissileFlag));
            defineDelete(entity, &Mounting::typeKey, &CGSFile::deleteMountingCall);
            cli.focusParent();
        }
        cli.focusParent();
    }
}

// Empties everything built around the geometry records, while the records themselves stay.
// Pointers to entities are invalid afterwards.
void CGSFile::dropEntities()
{
    // Cleared first, so that it does not outlast what is dropped below.
    selection = nullptr;
    traces.clear();
    // Animators are made for a wheel's index and object, so they go before the wheels.
    animators.clear();
    entities.clear();
    entitiesDirty = true;
    connectors.clear();
    thrusters.clear();
    wheels.clear();
    mountings.clear();
    // The new entities place themselves by the world systems.
    geometry.onSystemChanged();
}

} // namespace App
