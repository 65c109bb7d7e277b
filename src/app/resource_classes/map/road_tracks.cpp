// The road-track side of the map's view: the RoadTrack menu with its radios, the node key N, the hover
// entity, and the start, check-point and goal icons drawn over the view.
#include "app/resource_classes/map/map_class.h"

#include "engine/interface/input.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>

namespace App {

namespace {

// The marker of "RoadTrack/Active Track/" entries, whose attachment is a road track.
const int roadTrackEntryTag = 0;

// Shared by the binding in buildRoadTrackMenus() and the test in onKeyDown(), so that both follow
// when the key changes.
constexpr unsigned nodeKey = 78;
constexpr unsigned deleteKey = 46;
constexpr unsigned leftButton = Engine::mouseButtonKey;

// The N key: a new node in the map whose folder holds the console's current folder.
void nodeKeyCall()
{
    // With no current folder, or with the root as the current one, there is no map to choose and
    // the key does nothing.
    CLI::Folder* folder = CLI::interpretor().focus;
    if (!folder || !folder->parent)
        return;
    // Climbs until the parent is the root. From root/map1/tracks/a it goes by way of tracks to
    // map1, whose name is then looked up as a resource.
    while (folder->parent && folder->parent->parent)
        folder = folder->parent;
    Resource* resource = nullptr;
    if (!resourceByName.query(folder->name, resource)) {
        if (folder->name.length())
            consolePrint("bad lookup for '" + folder->name + "'");
        return;
    }
    // A resource of another kind is passed over without a message.
    if (MapFile* map = dynamic_cast<MapFile*>(resource))
        map->newRoadNodeMenu();
}

} // namespace

void MapFile::buildRoadTrackMenus()
{
    // The key is bound to a free function that finds its map through the console folder, not to
    // this map.
    inputMap.bindKey(nodeKey, Engine::TKeyPointer::of(&nodeKeyCall));
    addMenuFunction("RoadTrack/Active Track", nullptr);
    addMenuFunction("RoadTrack/-", nullptr);
    addMenuCommand("RoadTrack/New Track", &MapFile::editMenu<&MapFile::newRoadTrackMenu>);
    addMenuFunction("RoadTrack/-", nullptr);
    addMenuCommand("RoadTrack/New Node", &MapFile::editMenu<&MapFile::newRoadNodeMenu>);
    addMenuFunction("RoadTrack/-", nullptr);
    const auto radios = [this](const char* submenu, const char* const(&captions)[3],
                               void (MapFile::*action)(Engine::MenuEntry*)) {
        // The place of a caption is the value it stands for: nodeFunctionMenu() and
        // segmentStartMenu() store the index, and renderOverlay() tests for 1 and 2. Reordering
        // the captions would change what existing maps mean.
        for (unsigned i = 0; i < 3; ++i)
            if (Engine::MenuEntry* entry = addMenuEntryCommand(
                    (StringTemplate<char>(submenu) + "/" + captions[i]).c_str(), action)) {
                entry->radio = true;
                entry->checked = i == 0;
                entry->update();
            }
        // Disabled until onSelectionChange() sees a node or a segment selected.
        Engine::MenuEntry::setEnabled(findMenuEntry(submenu), false);
    };
    radios("RoadTrack/Selected Node", {"No Function", "Check Point", "Goal"},
           &MapFile::editEntryMenu<&MapFile::nodeFunctionMenu>);
    radios("RoadTrack/Selected Segment", {"No Function", "Start Position", "Reverted Start Position"},
           &MapFile::editEntryMenu<&MapFile::segmentStartMenu>);
    // Chosen before the entries are added, so that one of them starts out ticked whenever there is
    // a road track.
    if (!activeRoadTrack && roadTracks.count())
        activeRoadTrack = roadTracks.at(0);
    for (XTrack::Track* track : roadTracks)
        addRoadTrackEntry(*track, track == activeRoadTrack);
}

Engine::MenuEntry* MapFile::addRoadTrackEntry(XTrack::Track& track, bool ticked)
{
    // The address of roadTrackEntryTag marks the entry, and selectRoadTrackMenu() compares it
    // before it uses the attachment; the tag's value plays no part.
    return addAttachedRadio("RoadTrack/Active Track", track.name, &MapFile::selectRoadTrackMenu,
                            &roadTrackEntryTag, &track, ticked);
}

void MapFile::newRoadTrackMenu()
{
    createRoadTrack();
}

void MapFile::newRoadNodeMenu()
{
    createRoadNode();
}

void MapFile::selectRoadTrackMenu(Engine::MenuEntry* entry)
{
    if (!entry || entry->attachmentType != &roadTrackEntryTag || !entry->attachment)
        return;
    XTrack::Track* track = dynamic_cast<XTrack::Track*>(entry->attachment);
    if (!track)
        return;
    // The tick must move before activeRoadTrack changes, as the old entry is found through it.
    moveTick(activeRoadTrack ? activeRoadTrack->menuEntry() : nullptr, entry);
    activeRoadTrack = track;
    needsRedraw = true;
}

// Ticks the child at the index given by value and clears the others. A value outside the list,
// such as -1, leaves none ticked.
void MapFile::tickRadios(const char* submenu, int value) noexcept
{
    // The ticks follow a choice that is made: without the memory to show them, the menu shows them at its
    // next update.
    try {
        Engine::MenuEntry* list = findMenuEntry(submenu);
        if (!list)
            return;
        int index = 0;
        for (Engine::MenuEntry* entry : list->children) {
            entry->checked = index++ == value;
            entry->update();
        }
    } catch (const std::bad_alloc&) {
    }
}

namespace {

// The index of the entry in its submenu.
int indexInMenu(const Engine::MenuEntry* entry)
{
    // Gives -1 for a null entry, one without a parent, or one its parent does not list; the
    // callers refuse negative values.
    int index = 0;
    if (entry && entry->parent)
        for (const Engine::MenuEntry* child : entry->parent->children) {
            if (child == entry)
                return index;
            ++index;
        }
    return -1;
}

} // namespace

void MapFile::nodeFunctionMenu(Engine::MenuEntry* entry)
{
    // The cast gives null when nothing or something other than a node is selected, and the choice
    // is then dropped.
    XTrack::Node* node = dynamic_cast<XTrack::Node*>(selection);
    const int value = indexInMenu(entry);
    if (!node || value < 0)
        return;
    node->function = value;
    tickRadios("RoadTrack/Selected Node", value);
    needsRedraw = true;
}

void MapFile::segmentStartMenu(Engine::MenuEntry* entry)
{
    XTrack::Connection* connection = dynamic_cast<XTrack::Connection*>(selection);
    const int value = indexInMenu(entry);
    if (!connection || value < 0)
        return;
    // 1 puts the start at the first end of the segment and 2 at the second; 0 means no start, as
    // renderOverlay() reads it.
    connection->startPosition = value;
    tickRadios("RoadTrack/Selected Segment", value);
    needsRedraw = true;
}

void MapFile::onSelectionChange(BaseEntity*, BaseEntity* current)
{
    // The menus follow a selection that is made: without the memory to show it, at the next change.
    try {
        XTrack::Node* node = dynamic_cast<XTrack::Node*>(current);
        // Both submenus are switched on each change, so the one for the former selection is
        // disabled when an entity of another kind, or none, follows.
        Engine::MenuEntry::setEnabled(findMenuEntry("RoadTrack/Selected Node"), node != nullptr);
        if (node)
            tickRadios("RoadTrack/Selected Node", node->function);
        XTrack::Connection* connection = dynamic_cast<XTrack::Connection*>(current);
        Engine::MenuEntry::setEnabled(findMenuEntry("RoadTrack/Selected Segment"), connection != nullptr);
        if (connection)
            tickRadios("RoadTrack/Selected Segment", connection->startPosition);
    } catch (const std::bad_alloc&) {
    }
}

void MapFile::onKeyDown(unsigned key)
{
    // The retry comes before the base class handles the key, so that the handling already finds
    // what could be loaded this time.
    if (key == leftButton || key == deleteKey || key == nodeKey)
        retryRefusedImports();
    GeometricalResource::onKeyDown(key);
}

void MapFile::onKeyUp(unsigned key)
{
    if (key == leftButton)
        retryRefusedImports();
    GeometricalResource::onKeyUp(key);
}

void MapFile::onMouseMove()
{
    GeometricalResource::onMouseMove();
    BaseEntity* nearest = nullptr;
    // While one of the three buttons is down no entity is looked for, so nearest stays null and
    // the hover mark is removed.
    const bool held = inputMap.pressed[Engine::mouseButtonKey] ||
                      inputMap.pressed[Engine::mouseButtonKey + 1] ||
                      inputMap.pressed[Engine::mouseButtonKey + 2];
    if (!held) {
        float origin[3], direction[3];
        pickRay(mouse.x, mouse.y, origin, direction);
        // The list is rebuilt only when a pick needs it; changes made while a button is held are
        // caught up with on the first free move.
        if (entitiesDirty) {
            updateEntities();
            entitiesDirty = false;
        }
        float best = FLT_MAX;
        // Relies on hitTest() lowering best with each hit and refusing farther ones, so that the
        // last entity to report a hit is the nearest.
        for (BaseEntity* entity : entities)
            if (entity->hitTest(origin, direction, best))
                nearest = entity;
    }
    // Redraws only when the hovered entity changes, not on each mouse move.
    if (nearest != hoverEntity) {
        hoverEntity = nearest;
        needsRedraw = true;
    }
}

// ---- the overlay -------------------------------------------------------------------------------------

namespace {

// Rounds to the nearest integer, halves going down.
float roundHalfDown(float value)
{
    // 2.5 gives ceil(2.0) = 2, 2.6 gives ceil(2.1) = 3, and -2.5 gives -3. std::round would take
    // 2.5 to 3.
    return std::ceil(value - 0.5f);
}

// The position is the centre and the sizes are halves: 32 and 16 draw a quad of 64 by 32.
void texturedQuad(float x, float y, float halfWidth, float halfHeight)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x - halfWidth, y - halfHeight);
    glTexCoord2f(1, 0);
    glVertex2f(x + halfWidth, y - halfHeight);
    glTexCoord2f(1, 1);
    glVertex2f(x + halfWidth, y + halfHeight);
    glTexCoord2f(0, 1);
    glVertex2f(x - halfWidth, y + halfHeight);
    glEnd();
}

// Binds the texture when it holds one, else draws untextured.
void bindOrPlain(Engine::GL::Texture& texture)
{
    // Texturing is switched on again each time, because an empty texture before may have switched
    // it off. Without a texture the quad appears in the current colour, white in renderOverlay().
    if (!texture.isEmpty()) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture.handle);
    } else
        glDisable(GL_TEXTURE_2D);
}

} // namespace

void MapFile::renderOverlay()
{
    const float width = float(clientWidth), height = float(clientHeight);
    glColor3f(1, 1, 1);
    // Without the depth test the icons are not hidden by geometry drawn before them.
    glDisable(GL_DEPTH_TEST);
    for (XTrack::Track* track : roadTracks) {
        // Bound anew for each track, since the node loop of the track before may have left another
        // texture bound.
        bindOrPlain(XTrack::startTexture());
        for (XTrack::Connection* connection : track->connections) {
            // linked() is tested before the ends are read below, so an unlinked segment gets no
            // icon.
            if ((connection->startPosition != 1 && connection->startPosition != 2) || !connection->linked())
                continue;
            const float(&point)[3] =
                connection->end_point[connection->startPosition == 1 ? 0 : 1].node.coordinates.remainder;
            float screen[2];
            if (!camera.project(point, screen))
                continue;
            // Maps -1..1 to the width of the view: 0.5 at a width of 800 gives (0.25 + 0.5) * 800
            // = 600. With a whole centre and whole half sizes the edges of the quad fall on whole
            // coordinates.
            const float sx = roundHalfDown((screen[0] / 2 + 0.5f) * width);
            const float sy = roundHalfDown((screen[1] / 2 + 0.5f) * height);
            // Drawn beside the point: the quad reaches from sx - 80 to sx - 16 and from sy + 16 to
            // sy + 48, leaving the point itself uncovered.
            texturedQuad(sx - 48, sy + 32, 32, 16);
        }
        for (XTrack::Node* node : track->nodes) {
            if (!node->visible || (node->function != 1 && node->function != 2))
                continue;
            bindOrPlain(node->function == 1 ? XTrack::checkpointTexture() : XTrack::goalTexture());
            // Nodes carry a screen position already, so visible and screenPosition must be up to
            // date before the overlay is drawn; segment ends are projected here instead.
            const float sx = roundHalfDown((node->screenPosition[0] / 2 + 0.5f) * width);
            const float sy = roundHalfDown((node->screenPosition[1] / 2 + 0.5f) * height);
            texturedQuad(sx, sy + 32, 16, 16);
        }
    }
    // The direct GL calls above changed the binding and the texture switches, so these are cleared
    // first and display.resetState() comes last.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    display.resetState();
}

} // namespace App
