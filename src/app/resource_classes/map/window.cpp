// The map's view: its window with the menu bar and the commands behind it, and what it draws (grid,
// scenery, lights, tracks and the icons of lights and gravity centres).
#include "app/demanded_texture.h"
#include "app/editor.h"
#include "app/resource_classes/map/map_class.h"

#include "engine/gl/shapes.h"
#include "engine/interface/console.h"
#include "platform/platform.h"

#include <GL/gl.h>

#include <string_view>

namespace App {

using namespace MapComponents;

namespace {

// The marker of "Track/Active Track/" entries, whose attachment is a race track.
const int trackEntryTag = 0;

} // namespace

// ---- the window ----------------------------------------------------------------------------------------

void MapFile::showComponent(const StringTemplate<char>&)
{
    if (shown && created)
        return;
    shown = true;
    retryRefusedImports();
    if (openWindow(false)) {
        acceptsDrops = true;
        Platform::acceptDrops(handle, true);
        buildMenus();
    }
    loadExtensions(145);
    callInContext([this] { setUpGL(); });
}

void MapFile::buildMenus()
{
    if (Engine::MenuEntry* save = addMenuCommand("Main/Save", &MapFile::save)) {
        // Intended: the state is set only here, when the menus are built.
        save->enabled = fileName.length() > 0;
        save->update();
    }
    addMenuFunction("Main/-", nullptr);
    addMenuCommand("Main/Close Window", &MapFile::closeWindowMenu);
    if (Engine::MenuEntry* entry = addMenuEntryCommand("View/Wireframe View", &MapFile::wireframeMenu)) {
        entry->checked = wireframe;
        entry->update();
    }
    addMenuFunction("View/-", nullptr);
    addMenuCommand("View/Re-Center", &MapFile::recenterMenu);
    addMenuCommand("Insert/Light", &MapFile::editMenu<&MapFile::insertLightMenu>);
    addMenuCommand("Insert/GravityCenter", &MapFile::editMenu<&MapFile::insertGravityCenterMenu>);
    addMenuFunction("Insert/-", nullptr);
    if (!activeTrack && !tracks.empty())
        activeTrack = tracks.front().get();
    for (const auto& track : tracks)
        addTrackEntry(*track, track.get() == activeTrack);
    addMenuFunction("Track/-", nullptr);
    addMenuCommand("Track/New Track", &MapFile::editMenu<&MapFile::newTrackMenu>);
    addMenuFunction("Track/-", nullptr);
    addMenuCommand("Track/New Checkpoint/Circular", &MapFile::editMenu<&MapFile::circularCheckpointMenu>);
    addMenuCommand("Track/New Checkpoint/Elliptical", &MapFile::editMenu<&MapFile::ellipticalCheckpointMenu>);
    addMenuCommand("Track/New Checkpoint/Square", &MapFile::editMenu<&MapFile::squareCheckpointMenu>);
    addMenuCommand("Track/New Checkpoint/Rectangular",
                   &MapFile::editMenu<&MapFile::rectangularCheckpointMenu>);
    addMenuCommand("Track/New StartPosition", &MapFile::editMenu<&MapFile::newStartPositionMenu>);
    addMenuCommand("Run/Export", &MapFile::exportMenu);
    addMenuCommand("Run/Export and Run", &MapFile::exportAndRun);
    buildRoadTrackMenus();
}

Engine::MenuEntry* MapFile::addTrackEntry(Track& track, bool ticked)
{
    return addAttachedRadio("Track/Active Track", track.name, &MapFile::selectTrackMenu, &trackEntryTag,
                            &track, ticked);
}

Engine::MenuEntry* MapFile::addAttachedRadio(const char* submenu, const StringTemplate<char>& caption,
                                             void (MapFile::*action)(Engine::MenuEntry*), const int* marker,
                                             Engine::MenuEntry::Attachment* object, bool checked)
{
    Engine::MenuEntry* entry = addMenuEntryCommand((submenu + ("/" + caption)).c_str(), action);
    if (!entry)
        return nullptr;
    entry->radio = true;
    entry->checked = checked;
    entry->attachmentType = marker;
    entry->attachment = object;
    try {
        entry->update();
    } catch (...) {
        // No entry may stay attached to an object whose making fails.
        removeMenuEntry(entry);
        throw;
    }
    return entry;
}

Engine::MenuEntry* MapFile::attachedEntry(const char* submenu,
                                          const Engine::MenuEntry::Attachment* object) noexcept
{
    // Walked caption by caption, without a copy of the path: an edit that runs out of memory looks its
    // entry up to take it back.
    Engine::MenuEntry* list = &menu;
    for (std::string_view rest = submenu; list && !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        Engine::MenuEntry* found = nullptr;
        for (Engine::MenuEntry* child : list->children)
            if (std::string_view(child->caption.c_str(), child->caption.length()) == step) {
                found = child;
                break;
            }
        list = found;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (list)
        for (Engine::MenuEntry* entry : list->children)
            if (entry->attachment == object)
                return entry;
    return nullptr;
}

void MapFile::moveTick(Engine::MenuEntry* previous, Engine::MenuEntry* chosen) noexcept
{
    // The ticks follow a choice that is made: without the memory to show one, the menu shows it at its
    // next update.
    for (Engine::MenuEntry* entry : {previous, chosen})
        if (entry) {
            entry->checked = entry == chosen;
            try {
                entry->update();
            } catch (const std::bad_alloc&) {
            }
        }
}

void MapFile::closeWindowMenu()
{
    destroy();
    shown = false;
}

void MapFile::wireframeMenu(Engine::MenuEntry* entry)
{
    entry->checked = !entry->checked;
    entry->update();
    wireframe = entry->checked;
    needsRedraw = true;
}

void MapFile::recenterMenu()
{
    camera.focus[0] = camera.focus[1] = camera.focus[2] = 0;
    camera.updateView();
    needsRedraw = true;
}

void MapFile::insertLightMenu()
{
    createLight(camera.focus);
}

void MapFile::insertGravityCenterMenu()
{
    createGravityCenter(camera.focus);
}

void MapFile::newTrackMenu()
{
    createTrack();
}

void MapFile::circularCheckpointMenu()
{
    createCheckpoint(1, camera.focus);
}

void MapFile::ellipticalCheckpointMenu()
{
    createCheckpoint(0, camera.focus);
}

void MapFile::squareCheckpointMenu()
{
    createCheckpoint(3, camera.focus);
}

void MapFile::rectangularCheckpointMenu()
{
    createCheckpoint(2, camera.focus);
}

void MapFile::newStartPositionMenu()
{
    createStartPosition(camera.focus);
}

void MapFile::selectTrackMenu(Engine::MenuEntry* entry)
{
    if (!entry || entry->attachmentType != &trackEntryTag || !entry->attachment)
        return;
    Track* track = dynamic_cast<Track*>(entry->attachment);
    if (!track)
        return;
    moveTick(activeTrack ? activeTrack->menuEntry() : nullptr, entry);
    activeTrack = track;
    needsRedraw = true;
}

void MapFile::onDestroy()
{
    SceneryResource::onDestroy();
    lightGroup = noLightGroup;
    lightsToCreate.clear();
    for (const auto& light : environment.lights) {
        light->rendererLight = nullptr;
        lightsToCreate.push_back(light.get());
    }
    // Their renderer lights are gone: what they would update or release no longer exists.
    lightsToUpdate.clear();
    lightsToRelease.clear();
}

void MapFile::onFocusChanged()
{
    if (!shown || !created)
        return;
    // A click's pick in this window draws it as the click ends: the pick's move is in that frame.
    if (drawnAfterFocusInput(*this))
        needsRedraw = true;
    else
        renderNow();
}

// ---- drawing -----------------------------------------------------------------------------------------

void MapFile::setUpGL()
{
    glClearColor(0.9f, 0.9f, 0.9f, 0);
    applySceneState();
    selectLightGroup();
    drainLightQueues();
}

void MapFile::selectLightGroup()
{
    if (lightGroup == noLightGroup)
        lightGroup = display.createLightGroup();
    display.selectLightGroup(lightGroup);
}

void MapFile::updateRendererLight(Light& light)
{
    Engine::Light* target = light.rendererLight;
    if (!target)
        return;
    target->type = Engine::Light::Type(light.type);
    target->setPosition(light.position);
    if (light.type != 2)
        target->setDirection(light.xControl[0] - light.position[0], light.xControl[1] - light.position[1],
                             light.xControl[2] - light.position[2]);
    for (unsigned i = 0; i < 3; ++i)
        target->ambient[i] = target->diffuse[i] = target->specular[i] = light.color[i];
    target->spotCutoff = light.spotCutoff;
    target->spotExponent = light.spotExponent;
    target->constantAttenuation = light.constantAttenuation;
    target->linearAttenuation = light.linearAttenuation;
    target->quadraticAttenuation = light.quadraticAttenuation;
    if (target->sendable())
        display.updateLight(target);
    else
        target->attributesDirty = target->positionDirty = true;
}

void MapFile::drainLightQueues()
{
    // A draw that runs out of memory half way leaves the queue whole: a light that has its renderer light
    // already is not given a second one the next time.
    for (Light* light : lightsToCreate) {
        if (!light->rendererLight)
            light->rendererLight = display.createLight(true);
        updateRendererLight(*light);
    }
    lightsToCreate.clear();
    if (updateAllLights)
        for (const auto& light : environment.lights)
            updateRendererLight(*light);
    updateAllLights = false;
    for (Light* light : lightsToUpdate)
        updateRendererLight(*light);
    lightsToUpdate.clear();
    for (Engine::Light* light : lightsToRelease)
        display.discardLight(light);
    lightsToRelease.clear();
}

namespace {

void drawStartPosition(const StartPosition& start, bool active)
{
    glPushMatrix();
    glMultMatrixf(start.frame);
    active ? glColor4f(1, 0.5f, 0, 0.6f) : glColor4f(0.5f, 0.5f, 0.5f, 0.6f);
    glBegin(GL_TRIANGLES);
    const float shaft[6][3] = {{-0.5f, 0, 1}, {0.5f, 0, 1},     {0.5f, 0, -0.2f},
                               {-0.5f, 0, 1}, {0.5f, 0, -0.2f}, {-0.5f, 0, -0.2f}};
    for (const auto& corner : shaft)
        glVertex3fv(corner);
    glVertex3f(-1, 0, -0.2f);
    glVertex3f(1, 0, -0.2f);
    glVertex3f(0, 0, -1);
    glEnd();
    active ? glColor3f(1, 0.2f, 0) : glColor4f(0.4f, 0.4f, 0.4f, 1);
    glBegin(GL_LINE_LOOP);
    const float outline[7][3] = {{-0.5f, 0, 1}, {0.5f, 0, 1},   {0.5f, 0, -0.2f}, {1, 0, -0.2f},
                                 {0, 0, -1},    {-1, 0, -0.2f}, {-0.5f, 0, -0.2f}};
    for (const auto& corner : outline)
        glVertex3fv(corner);
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(-0.5f, 0, 1);
    glVertex3f(-0.5f, 1, 1);
    glEnd();
    glPopMatrix();
}

void drawCheckpoint(const Shape& shape, bool active)
{
    glPushMatrix();
    glMultMatrixf(shape.frame);
    active ? glColor4f(1, 0.8f, 0.2f, 0.6f) : glColor4f(0.6f, 0.6f, 0.6f, 0.6f);
    glBegin(GL_TRIANGLES);
    for (unsigned t = 0; t < shape.mesh.triangle_field.count(); ++t)
        for (unsigned k = 0; k < 3; ++k)
            glVertex3fv(shape.mesh.triangle_field[t].v[k]->position);
    glEnd();
    active ? glColor3f(0.9f, 0.65f, 0.2f) : glColor4f(0.5f, 0.5f, 0.5f, 1);
    glBegin(GL_LINE_LOOP);
    for (unsigned v = 0; v < shape.mesh.vertex_field.count(); ++v)
        glVertex3fv(shape.mesh.vertex_field[v].position);
    glEnd();
    glPopMatrix();
}

// A 2 by 2 square facing the camera at each point.
template <typename List> void drawFacingSquares(const List& list, const float (&rotation)[9])
{
    glBegin(GL_QUADS);
    for (const auto& component : list) {
        const float* p = component->position;
        float turned[3];
        for (unsigned row = 0; row < 3; ++row)
            turned[row] =
                rotation[3 * row] * p[0] + rotation[3 * row + 1] * p[1] + rotation[3 * row + 2] * p[2];
        glTexCoord2f(0, 0);
        glVertex3f(turned[0] - 1, turned[1] - 1, turned[2]);
        glTexCoord2f(1, 0);
        glVertex3f(turned[0] + 1, turned[1] - 1, turned[2]);
        glTexCoord2f(1, 1);
        glVertex3f(turned[0] + 1, turned[1] + 1, turned[2]);
        glTexCoord2f(0, 1);
        glVertex3f(turned[0] - 1, turned[1] + 1, turned[2]);
    }
    glEnd();
}

// The archive entry of the icon as texture, looked up at every use: opening the archive again frees its
// entries with their textures. A look-up is a binary search that allocates nothing once the texture is
// made. Null when the archive has no such entry or its texture has no GL name; one that finds no memory
// is made again at the next draw, with one line for a run of refusals (the icons are shared by every map).
struct TArchiveIcon
{
    const char* name;
    RefusalLine refusal;
};

TArchiveIcon lightIcon{"light", {}};
TArchiveIcon gravityIcon{"gravity", {}};

Engine::GL::Texture* archiveIcon(TArchiveIcon& icon)
{
    Engine::TextureResource<Engine::OpenGL>& archive = textureArchive();
    archive.select(archive.currentFolder().entries.find(icon.name));
    return archiveTexture(archive, icon.refusal, [&icon] {
        consolePrint("The " + StringTemplate<char>(icon.name) +
                     " icons are drawn without their picture: out of memory");
    });
}

} // namespace

void MapFile::completeChange()
{
    retryRefusedImports();
}

void MapFile::render()
{
    SceneryResource::render();
    if (!pendingLinks.empty() || embeddedOutsideScenery)
        return;
    for (Import* item : imports)
        if (!item->withoutMemory)
            item->refusalTold = false;
}

void MapFile::renderScene()
{
    if (!gridList) {
        gridList = Engine::GL::buildGridList(0.5f, 0.5f, 0.5f);
        if (gridList)
            gridRefusalTold = false;
        else
            drawnWithout("its grid", gridRefusalTold);
    }
    selectLightGroup();
    // The lights reach the renderer before the scenery is drawn, so that the frame a change of a light
    // draws shows it.
    drainLightQueues();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
    glDisable(GL_CULL_FACE);
    glPushMatrix();
    glRotatef(90, 1, 0, 0);
    glScalef(5, 5, 5);
    Engine::GL::callList(gridList);
    glPopMatrix();
    glEnable(GL_CULL_FACE);
    queueRefusedImports();
    // The bends that memory ran short for are tried again before the scenery embeds what is pending.
    for (XTrack::Track* track : roadTracks)
        for (XTrack::Connection* connection : track->connections)
            if (connection->bendWaits && connection->linked() && connection->tile)
                connection->rebend();
    renderScenery(display, wireframe);
    Engine::GL::Texture* lightTexture = archiveIcon(lightIcon);
    Engine::GL::Texture* gravityTexture = archiveIcon(gravityIcon);

    display.resetState();
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    for (const auto& track : tracks) {
        const bool active = track.get() == activeTrack;
        for (const auto& start : track->startPositions)
            drawStartPosition(*start, active);
        for (const auto& checkpoint : track->checkpoints)
            drawCheckpoint(*checkpoint, active);
    }
    if (activeRoadTrack)
        activeRoadTrack->renderSchematics();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    display.resetState();
    glColor3f(1, 1, 1);

    // The icons of lights and gravity centres: the camera's rotation is turned back so they face it.
    glPushMatrix();
    float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 3; ++column)
            back[4 * row + column] = camera.rotation[3 * row + column];
    glMultMatrixf(back);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Without their picture the icons are plain squares in a colour of their own.
    const auto icons = [this](const auto& list, Engine::GL::Texture* texture, float red, float green,
                              float blue) {
        if (texture && display.useTexture(*texture, true))
            glColor3f(1, 1, 1);
        else
            glColor3f(red, green, blue);
        drawFacingSquares(list, camera.rotation);
    };
    icons(environment.lights, lightTexture, 1, 0.9f, 0.3f);
    icons(environment.gravityCenters, gravityTexture, 0.3f, 0.5f, 1);
    glPopMatrix();

    display.useTexture(nullptr);
    glDisable(GL_DEPTH_TEST);
    display.resetState();
    glColor3f(1, 1, 1);
    glDisable(GL_CULL_FACE);
}

} // namespace App
