// Inserting accelerators and mountings into the object of the console focus from the "Insert" menu,
// and aligning a wheel's axis with the coordinate axes.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/resource_classes/cgs/whole_edits.h"
#include "general/assertion.h"
#include "math/matrix.h"
#include "math/vector_text.h"

#include <cmath>

namespace App {

namespace {

// The camera focus in the coordinates of the object's active world system.
void focusInObject(const CGSFile::Object& object, const float (&focus)[3], double (&out)[3])
{
    double inverse[16];
    Mat::invertSystem(object.activeWorldSystem ? *object.activeWorldSystem : object.worldSystem, inverse);
    Mat::transformPoint(focus, inverse, out);
}

template <typename T> T* entityOf(List::Vector<T>& list, const CGSFile::Object* object, unsigned index)
{
    for (T* entity : list)
        if (entity->object == object && entity->index == index)
            return entity;
    return nullptr;
}

double length(const double (&v)[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The system that turns the unit vector u onto the unit vector v about the point, by the shortest turn;
// u and v may not point in opposite directions.
void turnOnto(const double (&u)[3], const double (&v)[3], const double (&point)[3], double (&out)[16])
{
    const double k[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double c = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double f = 1 / (1 + c);
    // Column-major: out[4 * column + row].
    const double cross[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 3; ++column)
            out[4 * column + row] = (row == column ? c : 0) + cross[row][column] + k[row] * k[column] * f;
    for (unsigned row = 0; row < 3; ++row) {
        out[12 + row] = point[row];
        for (unsigned column = 0; column < 3; ++column)
            out[12 + row] -= out[4 * column + row] * point[column];
        out[3 + 4 * row] = 0;
    }
    out[15] = 1;
}

} // namespace

StringTemplate<char> CGSFile::insertedAt(const BaseEntity& entity, const StringTemplate<char>& inner)
{
    return " at " +
           Vec::toString(Math::TVec3<float>{entity.position[0], entity.position[1], entity.position[2]}) +
           " (inner: " + inner + ")";
}

CGSFile::Object* CGSFile::enterPartFolder(const char* group, const char* failure)
{
    CLI::Interpretor& cli = CLI::interpretor();
    TLocation at;
    locate(cli.focus, at);
    // A focus in another document's object inserts nothing here: the record would be placed by this
    // window's camera.
    if (at.document != this || !at.object || !at.object_folder)
        return nullptr;
    cli.focus = at.object_folder;
    if (!cli.changeFolder(group)) {
        showErrorBox(failure + at.object_folder->path());
        refreshFocusDisplay();
        return nullptr;
    }
    return at.object;
}

void CGSFile::insertThrusterCall()
{
    Object* object = enterPartFolder("accelerators", "cannot move focus from ");
    if (!object)
        return;
    CLI::Interpretor& cli = CLI::interpretor();
    geometry.resetSystems();
    const unsigned n = object->accelerator_field.count();
    StringTemplate<char> name;
    for (unsigned k = n;; ++k) {
        name = "Accelerator" + StringTemplate<char>(k);
        if (!cli.lookupFolder(name))
            break;
    }
    double position[3];
    focusInObject(*object, camera.focus, position);
    prepareGeometryChange();
    appendWhole(object->accelerator_field, [&](CGS::TAccelerator<CGS::StdDef>& accelerator) {
        accelerator.name = name;
        accelerator.owner = object;
        std::copy(position, position + 3, accelerator.position);
        accelerator.direction[0] = 1;
        accelerator.direction[1] = accelerator.direction[2] = 0;
        accelerator.power = 10;
        accelerator.zeroEfficiency = 0.5;
        accelerator.flameLength = std::fabs(camera.offset[2]) / 10;
        accelerator.flameWidth = accelerator.flameLength * 0.25f;
        accelerator.flameColor[0] = 1;
        accelerator.flameColor[1] = 0.5f;
        accelerator.flameColor[2] = 0;
    });
    // The rebuild makes the entity, the folder and its variables, and keeps the focus in "accelerators".
    refreshAfterGeometryChange();
    listEntities();
    showBestEffort([&] {
        // A change still waiting for its folders puts the focus back once they are built.
        if (!changePending && !cli.changeFolder(name))
            consolePrint("Unable to create CLI folder '" + name + "'");
        consolePrint("Inserted Thruster into object '" + object->name + "'");
        if (const Thruster* entity = entityOf(thrusters, object, n))
            consolePrintAndUpdate(insertedAt(
                *entity, Vec::toString(Math::TVec3<double>{position[0], position[1], position[2]})));
        refreshFocusDisplay();
    });
    needsRedraw = true;
}

void CGSFile::insertMountingCall()
{
    Object* object = enterPartFolder("mountings", "cannot move focus to mountings from ");
    if (!object)
        return;
    double local[3];
    focusInObject(*object, camera.focus, local);
    const unsigned n = object->mounting_field.count();
    const StringTemplate<char> name = "mounting" + StringTemplate<char>(n);
    prepareGeometryChange();
    using Record = CGS::TMounting<CGS::StdDef>;
    appendWhole(object->mounting_field, [&](Record& mounting) {
        mounting.flags = Record::DropableFlag | Record::MissileFlag | Record::GunFlag;
        for (unsigned c = 0; c < 3; ++c) {
            mounting.position[c] = float(local[c]);
            mounting.direction[c] = c == 2 ? 1.f : 0.f;
            mounting.vertical[c] = c == 1 ? 1.f : 0.f;
        }
        const float d = std::fabs(camera.offset[2]) / 10;
        mounting.dimension[0] = mounting.dimension[1] = d / 2;
        mounting.dimension[2] = d;
        mounting.maxPayload = 0;
    });
    refreshAfterGeometryChange();
    listEntities();
    const Record& mounting = object->mounting_field[n];
    showBestEffort([&] {
        if (!changePending && !CLI::interpretor().changeFolder(name))
            consolePrint("Unable to create CLI folder '" + name + "'");
        consolePrint("Inserted Mounting into object '" + object->name + "'");
        if (const Mounting* entity = entityOf(mountings, object, n))
            consolePrintAndUpdate(
                insertedAt(*entity, Vec::toString(Math::TVec3<float>{
                                        mounting.position[0], mounting.position[1], mounting.position[2]})));
        refreshFocusDisplay();
    });
    needsRedraw = true;
}

void CGSFile::alignWheelCall()
{
    Wheel* entity = executingEntity<Wheel>(this);
    CGS::TWheel<CGS::StdDef>* wheel = entity ? entity->record() : nullptr;
    if (!wheel)
        return;
    // The x control's offsets from the position are measured along the owner's own axes, in which the
    // record's axis lives: a turned owner snaps the axis to its axes.
    const float t = float(wheel->width) * 0.125f;
    const double original = length(wheel->axis);
    if (original == 0 || !std::isfinite(original))
        return;
    double before[3], after[3];
    for (unsigned c = 0; c < 3; ++c) {
        before[c] = wheel->axis[c] / original;
        after[c] = std::fabs(before[c] * wheel->width / 2) < t ? 0 : before[c];
    }
    // An axis that no component leads keeps its direction.
    const double snapped = length(after);
    if (snapped != 0)
        for (unsigned c = 0; c < 3; ++c)
            wheel->axis[c] = after[c] / snapped;
    entity->load();
    // The wheel's geometry turns with the axis about the wheel's position: the shortest turn that takes
    // the old axis onto the new one, in the owner's coordinates.
    double turn[16];
    turnOnto(before, wheel->axis, wheel->position, turn);
    for (Object& child : entity->object->child_field) {
        double system[16];
        Mat::multSystem(turn, child.meta.system, system);
        std::copy(std::begin(system), std::end(system), child.meta.system);
    }
    for (auto& trace : wheel->rotationAnimator.objectTraces) {
        if (trace.steps.isEmpty())
            continue;
        for (unsigned c = 0; c < 3; ++c)
            trace.steps[0].value[3 + c] = 360 * wheel->axis[c];
        trace.updateSlopes();
    }
    geometry.resetSystems();
    if (instance) {
        instance->restore();
        explodeInstance();
        instance->link();
    }
    forEachEntity([](CGSEntity& other) { other.load(); });
    renderNow();
}

} // namespace App
