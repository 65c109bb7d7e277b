// The CGS document's window: showing it with its menus, embedding the geometry at each show, the View
// switches and backgrounds, and the exploded view.
#include "app/resource_classes/cgs/cgs_file.h"

#include "engine/gl/shapes.h"
#include "engine/interface/application.h"
#include "general/timer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace App {

namespace {

// Opens the document's window, fills its menus and, inside the GL context, embeds the geometry,
// whose radius and box then place the camera. Menu actions set a flag or value of the document and
// bring their check marks in line with it. The view switches and backgrounds leave the drawing to
// needsRedraw, while the exploded view runs its own timed loop of frames. That loop scales only
// the translations of the instance's sub-instances, so the resting places can be read again from
// the objects.
constexpr float explodeSeconds = 0.6f;

using SubInstance = CGS::AnimatableSubInstanceA<CGS::StdDef>;

// Multiplies the translation of the sub-instance and of every one below it by the factor.
void scaleSubInstance(SubInstance& subInstance, double factor)
{
    // Elements 12 to 14 are the translation. The other elements stay as they are, so the parts
    // move apart without growing or turning.
    for (unsigned i = 12; i < 15; ++i)
        subInstance.localSystem[i] *= factor;
    for (SubInstance& child : subInstance.children)
        scaleSubInstance(child, factor);
}

// The translation of the sub-instance and of every one below it from its object again.
void restoreSubInstance(SubInstance& subInstance)
{
    // The object's own system is not touched by the scaling, so it gives back the resting place
    // without rounding errors. A sub-instance without a target keeps its translation, but its
    // children are still visited.
    if (subInstance.target)
        for (unsigned i = 12; i < 15; ++i)
            subInstance.localSystem[i] = subInstance.target->meta.system[i];
    for (SubInstance& child : subInstance.children)
        restoreSubInstance(child);
}

// The box of the render object's vertex positions as its eight corners.
void storeCorners(CGS::RenderObjectA<CGS::StdDef>& renderObject)
{
    const CGS::VertexPool& pool = renderObject.vpool;
    const unsigned stride = pool.vsize();
    float low[3], high[3];
    // The bounds start inverted so that the first vertex sets both. With no vertices they would
    // stay inverted, which is why embedGeometry skips empty pools.
    for (unsigned c = 0; c < 3; ++c) {
        low[c] = std::numeric_limits<float>::max();
        high[c] = -std::numeric_limits<float>::max();
    }
    for (unsigned v = 0; v < pool.vcnt; ++v) {
        // The stride counts floats, and the position is the first three of each vertex. The
        // product is formed in size_t so that it does not wrap at 32 bits in a large pool.
        const float* position = pool.vdata.data() + std::size_t{stride} * v;
        for (unsigned c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], position[c]);
            high[c] = std::max(high[c], position[c]);
        }
    }
    // The bits of k choose the side: 4 for x, 2 for y, 1 for z. Corner 5 is thus high x, low y,
    // high z.
    for (unsigned k = 0; k < 8; ++k) {
        renderObject.corners[k][0] = k & 4 ? high[0] : low[0];
        renderObject.corners[k][1] = k & 2 ? high[1] : low[1];
        renderObject.corners[k][2] = k & 1 ? high[2] : low[2];
    }
}

// The View menu's switches in menu order: each flips one flag of the document, shown as the entry's
// check mark ("View/Objects" is checked while the markers show, that is while its flag is clear).
struct TViewSwitch
{
    const char* path;
    bool CGSFile::*flag;
    // The flag's value at which the entry is checked. Building the menu and toggling both compare
    // the flag with it.
    bool checkedWhenSet;
};

// addMenus, toggleView and toggleViewCall all walk this table, so a new row brings its entry, its
// check mark and its action. Paths must differ, because the searches stop at the first match.
const TViewSwitch viewSwitches[] = {
    {"View/Axes", &CGSFile::show_axes, true},
    {"View/Lighting", &CGSFile::lighting, true},
    {"View/Bounding Box", &CGSFile::show_bounding_box, true},
    {"View/Lookthrough", &CGSFile::look_through, true},
    {"View/TwoSided", &CGSFile::two_sided, true},
    {"View/WireFrame", &CGSFile::wireframe, true},
    {"View/Objects", &CGSFile::markersHidden, false},
    {"View/Physical Hull", &CGSFile::show_hull, true},
};

} // namespace

void CGSFile::showComponent(const StringTemplate<char>&)
{
    // A repeated show does nothing while the window exists, unless a close is pending.
    if (shown && created && !closePending())
        return;
    shown = true;
    if (openWindow(true))
        addMenus();
    loadExtensions(5265);
    try {
        // Comes before the embedding, since embedGeometry leaves the geometry out while a change
        // is pending.
        completeChange();
    } catch (const std::bad_alloc&) {
        // Shown without its geometry until the change is completed.
    }
    // Runs even if the change could not be completed, so that the background and lights are set up
    // in any case.
    callInContext(&CGSFile::embedGeometry);
    // Textures the driver had no memory for are made by the show, as by a change.
    if (scenery.textureTable.leftOutForMemory())
        reembed();
}

void CGSFile::addMenus()
{
    const auto check = [this](const char* path, void (CGSFile::*action)(Engine::MenuEntry*), bool checked,
                              bool radio = false) {
        if (Engine::MenuEntry* entry = addMenuEntryCommand(path, action)) {
            entry->checked = checked;
            entry->radio = radio;
            entry->update();
        }
    };
    // The marks come from the document's present flags, so a window opened later agrees with the
    // state already chosen.
    for (const TViewSwitch& row : viewSwitches)
        check(row.path, &CGSFile::toggleViewCall, this->*row.flag == row.checkedWhenSet);
    check("View/Wheels/Locked", &CGSFile::setWheelModeLocked, wheel_mode == 0, true);
    check("View/Wheels/Independent", &CGSFile::setWheelModeIndependent, wheel_mode == 1, true);
    check("View/Wheels/Linked", &CGSFile::setWheelModeLinked, wheel_mode == 2, true);
    check("View/Background/Default", &CGSFile::setBackgroundDefault, true, true);
    check("View/Background/Black", &CGSFile::setBackgroundBlack, false, true);
    addMenuFunction("View/-", nullptr);
    addMenuCommand("View/Reset View", &CGSFile::resetView);
    createClassMenu();
    Engine::MenuEntry::setEnabled(addMenuCommand("Insert/Thruster", &CGSFile::insertThrusterCall), false);
    Engine::MenuEntry::setEnabled(addMenuCommand("Insert/Mounting", &CGSFile::insertMountingCall), false);
    addMenuFunction("Insert/-", nullptr);
    addMenuCommand("Insert/Connector", &CGSFile::insertConnectorCall);
}

void CGSFile::toggleView(const char* path, Engine::MenuEntry* entry)
{
    for (const TViewSwitch& row : viewSwitches) {
        if (std::strcmp(row.path, path) != 0)
            continue;
        bool& flag = this->*row.flag;
        flag = !flag;
        if (entry) {
            // For "View/Objects", hiding the markers sets the flag to true, which differs from
            // checkedWhenSet (false), so the mark goes off.
            entry->checked = flag == row.checkedWhenSet;
            entry->update();
        }
        needsRedraw = true;
        return;
    }
}

void CGSFile::toggleViewCall(Engine::MenuEntry* entry)
{
    for (const TViewSwitch& row : viewSwitches) {
        // One action serves all the switches, so the row is found by comparing the entry with the
        // one at each path.
        if (findMenuEntry(row.path) == entry) {
            toggleView(row.path, entry);
            return;
        }
    }
}

void CGSFile::setWheelMode(unsigned mode)
{
    wheel_mode = mode;
    // The order must match the mode numbers 0, 1 and 2, because the index is compared with the
    // mode below.
    const char* captions[] = {"View/Wheels/Locked", "View/Wheels/Independent", "View/Wheels/Linked"};
    for (unsigned i = 0; i < 3; ++i)
        if (Engine::MenuEntry* entry = findMenuEntry(captions[i])) {
            entry->checked = i == mode;
            entry->update();
        }
}

void CGSFile::setWheelModeLocked(Engine::MenuEntry*)
{
    setWheelMode(0);
}

void CGSFile::setWheelModeIndependent(Engine::MenuEntry*)
{
    setWheelMode(1);
}

void CGSFile::setWheelModeLinked(Engine::MenuEntry*)
{
    setWheelMode(2);
}

void CGSFile::setBackground(float level, const char* other, Engine::MenuEntry* entry)
{
    std::fill(std::begin(clear_color), std::end(clear_color), level);
    // The clear colour is state of the GL context, so it has to be set with this window's context
    // current.
    callInContext(&CGSFile::applyClearColor);
    // The two backgrounds form a pair, so unchecking the other one is enough to leave a single
    // mark.
    if (Engine::MenuEntry* unchecked = findMenuEntry(other)) {
        unchecked->checked = false;
        unchecked->update();
    }
    if (entry) {
        entry->checked = true;
        entry->update();
    }
    needsRedraw = true;
}

void CGSFile::setBackgroundDefault(Engine::MenuEntry* entry)
{
    setBackground(0.9f, "View/Background/Black", entry);
}

void CGSFile::setBackgroundBlack(Engine::MenuEntry* entry)
{
    setBackground(0, "View/Background/Default", entry);
}

void CGSFile::applyClearColor()
{
    glClearColor(clear_color[0], clear_color[1], clear_color[2], 0);
}

void CGSFile::onKeyDown(unsigned key)
{
    // This key is used up here; the others go on to the base class.
    if (key == 32) {
        toggleExplodedView();
        return;
    }
    GeometricalResource::onKeyDown(key);
}

void CGSFile::makeLights()
{
    Engine::LightGroup* group = display.activeGroup;
    // Goes from the last light to the first, so that a removal does not shift those still to be
    // visited. The old pointers are only compared with lights found in the group, not followed.
    for (unsigned i = group ? group->count() : 0; i > 0; --i) {
        Engine::Light* light = group->at(i - 1);
        if (light == key_light || light == fill_light)
            display.discardLight(light);
    }
    key_light = display.createLight(true);
    fill_light = display.createLight(true);
    const auto setUp = [](Engine::Light* light, float level, float x, float y, float z) {
        if (!light)
            return;
        light->type = Engine::Light::Direct;
        for (float* colour : {light->ambient, light->diffuse, light->specular})
            std::fill(colour, colour + 3, level);
        light->setDirection(x, y, z);
    };
    // The two directions are exactly opposite, so faces turned away from the stronger light still
    // get the weaker one.
    setUp(key_light, 0.9f, -5, -10, -13);
    setUp(fill_light, 0.5f, 5, 10, 13);
}

void CGSFile::embedGeometry()
{
    if (unloadPending)
        return;
    applySceneState();
    applyClearColor();
    scenery.setRenderer(&display, false);
    makeLights();
    const int64_t start = System::ticks();
    // If the scenery already holds something, the call only renews the scene state, background and
    // lights.
    const bool empty =
        scenery.structures.empty() && scenery.opaqueVisuals.empty() && scenery.blendedVisuals.empty();
    // A change still waiting for its links embeds once they are made (completeChange).
    if (empty && !changePending) {
        scenery.mergeMaterials = false;
        for (Material& material : geometry.material_field)
            for (RenderObject& renderObject : material.object_field)
                if (renderObject.vpool.vcnt)
                    storeCorners(renderObject);
        Engine::StructureEntity<CGS::StdDef>* entity = nullptr;
        try {
            // The instance is created on first need and linked before the scenery embeds the
            // geometry.
            if (!instance)
                createInstance();
            instance->link();
            scenery.textureTable.leavesOutWithoutMemory = loadFinished;
            entity = scenery.embed(&geometry, 8, true);
            scenery.embedDummyMaterial();
        } catch (const std::bad_alloc& failure) {
            // Drops what was embedded before memory ran out, so that the test for an empty scenery
            // lets a later call try again.
            scenery.clear(false);
            leaveOutForLackOfMemory(failure);
            return;
        }
        embeddedWhole();
        reportRefusedTextures(scenery.textureTable);
        if (entity) {
            view_radius = entity->radius;
            const int64_t measured = System::ticks();
            if (geometry.extractDimensions(bounding_box)) {
                // Must come before placeCamera, which takes its focus from the box that this
                // shifts.
                if (imported)
                    centreImport();
                consolePrint("Time needed to extract dimensions: " +
                             StringTemplate<char>(System::ticksToSeconds(System::ticks() - measured)));
            }
            placeCamera();
        }
    }
    consolePrint("Data embedded into scenery in " +
                 StringTemplate<char>(System::ticksToSeconds(System::ticks() - start)) + " seconds");
    if (!axes_list)
        axes_list = Engine::GL::buildAxesList();
}

void CGSFile::placeCamera()
{
    // The distance grows with the model: a radius of 2 gives an offset of -6.
    camera.offset[2] = -3 * view_radius;
    camera.focus[0] = (bounding_box.min.x + bounding_box.max.x) / 2;
    camera.focus[1] = (bounding_box.min.y + bounding_box.max.y) / 2;
    camera.focus[2] = (bounding_box.min.z + bounding_box.max.z) / 2;
    camera.updateRotation();
}

void CGSFile::resetView()
{
    camera.angles[0] = 45;
    camera.angles[1] = 0;
    camera.angles[2] = 0;
    placeCamera();
    needsRedraw = true;
}

void CGSFile::centreImport()
{
    // The reference point is the middle in x and z but the bottom in y, so the model ends up
    // standing on y = 0. A box from 2 to 6 in x and 1 to 5 in y becomes -2 to 2 and 0 to 4.
    const double centre[3] = {(bounding_box.min.x + bounding_box.max.x) / 2.0, bounding_box.min.y,
                              (bounding_box.min.z + bounding_box.max.z) / 2.0};
    bounding_box.min.x -= float(centre[0]);
    bounding_box.max.x -= float(centre[0]);
    bounding_box.min.y -= float(centre[1]);
    bounding_box.max.y -= float(centre[1]);
    bounding_box.min.z -= float(centre[2]);
    bounding_box.max.z -= float(centre[2]);
    // Only the top-level objects are shifted; their children are placed relative to them and
    // follow.
    for (Object& object : geometry.object_field)
        for (unsigned i = 0; i < 3; ++i)
            object.meta.system[12 + i] -= centre[i];
    // The instance holds its own copies of the translations and has to take over the shifted ones.
    if (instance) {
        instance->restore();
        instance->update();
    }
    // Cleared so that a later embedding does not shift the objects again.
    imported = false;
}

void CGSFile::toggleExplodedView()
{
    // The loop below handles events between frames, so another key press can arrive here while the
    // animation is running.
    if (exploding)
        return;
    exploding = true;
    const int64_t start = System::ticks();
    const double factor = exploded ? 0.5 : 2.0;
    double previous = 0;
    for (double x = 0; x < 1; x = System::ticksToSeconds(System::ticks() - start) / explodeSeconds) {
        // Each frame multiplies by the part of the factor due since the last one, so the steps
        // combine to factor^x. With factor 2 and x at 0.25 and then 0.75, 2^0.25 times 2^0.5 gives
        // 2^0.75.
        const double step = std::pow(factor, x - previous);
        // Tested anew in every frame, because events are handled in between.
        if (instance) {
            for (SubInstance& subInstance : instance->subInstances)
                scaleSubInstance(subInstance, step);
            instance->update();
        }
        renderNow();
        Engine::application().interruptCheckEvents();
        previous = x;
    }
    if (instance) {
        // The loop ends without a frame at x = 1, and its products carry rounding errors. The
        // final places are therefore set from the resting ones: doubled when exploding, unchanged
        // when returning. The flag still holds the old state here and is flipped only afterwards.
        for (SubInstance& subInstance : instance->subInstances) {
            restoreSubInstance(subInstance);
            if (!exploded)
                scaleSubInstance(subInstance, factor);
        }
        instance->update();
    }
    needsRedraw = true;
    exploded = !exploded;
    exploding = false;
}

void CGSFile::explodeInstance()
{
    // Brings an instance at its resting places straight to the exploded state, without animation.
    // On one already scaled, the distances would become four times the resting ones.
    if (!exploded || !instance)
        return;
    for (SubInstance& subInstance : instance->subInstances)
        scaleSubInstance(subInstance, 2.0);
    instance->update();
}

} // namespace App
