// The CGS document's life: construction and destruction, the instance, showing and hiding, the focus
// handler, folder lookup, and the release and rebuild of the scene around edits.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/resource_classes/cgs/cgs_class.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "general/assertion.h"
#include "string/convert.h"

#include <GL/gl.h>

#include <string_view>
#include <vector>

namespace App {

namespace {

// The entity of that kind the folder stands for, or null.
template <typename T> T* attachedEntity(const CLI::Folder& folder)
{
    if (folder.attachment.typeKey != &T::typeKey || !folder.attachment.object)
        return nullptr;
    return static_cast<T*>(static_cast<BaseEntity*>(folder.attachment.object));
}

} // namespace

CGSFile::CGSFile(const StringTemplate<char>& name, CGSClass* owner) : GeometricalResource(name, owner) {}

CGSFile::~CGSFile()
{
    // The axes list lives in the share group: it goes with the scenery, in a context of the group.
    const auto release = [this] {
        scenery.clear(false);
        if (axes_list)
            glDeleteLists(axes_list, 1);
    };
    if (!callInSharedContext(release))
        scenery.clear(false);
    axes_list = 0;
    if (instance) {
        instance.reset();
        geometry.relinkSystems();
    }
    geometry.clear();
}

void CGSFile::createInstance()
{
    // The box is known before any show, so sizes and centring work on a document never shown, nor one
    // whose instance finds no memory.
    geometry.extractDimensions(bounding_box);
    instance = CGS::AnimatableInstance<CGS::StdDef>::create(geometry);
    instance->link();
}

void CGSFile::onFocusChanged()
{
    locate(CLI::interpretor().focus, location);
    if (!location.document) {
        redrawForFocus();
        return;
    }
    // Another document's folder leaves this document's entries as they are.
    if (location.document == this)
        for (const char* caption : {"Insert/Thruster", "Insert/Mounting"})
            Engine::MenuEntry::setEnabled(findMenuEntry(caption), location.object != nullptr);
    // A click's pick in this window draws it as the click ends: the pick's move is in that frame.
    if (drawnAfterFocusInput(*this))
        needsRedraw = true;
    else if (!focused)
        renderNow();
}

void CGSFile::redrawForFocus()
{
    if (highlightDrawn || highlights(focusLocation()))
        renderNow();
}

CGSFile::TLocation CGSFile::focusLocation() const
{
    TLocation at;
    CLI::Folder* focus = CLI::interpretor().focus;
    if (rootFolder && rootFolder->contains(focus))
        locate(focus, at);
    return at;
}

bool CGSFile::highlights(const TLocation& at)
{
    return at.document && (at.material || at.object) && !at.wheel;
}

void CGSFile::updateEntities()
{
    entities.clear();
    for (Thruster* entity : thrusters)
        entities.append(entity);
    for (Mounting* entity : mountings)
        entities.append(entity);
    for (Wheel* entity : wheels)
        entities.append(entity);
    for (Connector* entity : connectors)
        entities.append(entity);
}

// ---- lookup -----------------------------------------------------------------------------------------

void CGSFile::locate(CLI::Folder* folder, TLocation& location)
{
    location = TLocation();
    CLI::Interpretor& cli = CLI::interpretor();
    std::vector<StringTemplate<char>> segments;
    for (CLI::Folder* step = folder; step && step->parent; step = step->parent)
        segments.insert(segments.begin(), step->name);
    const auto segment = [&segments](std::size_t index) {
        return index < segments.size() ? segments[index] : StringTemplate<char>();
    };
    Resource* resource = nullptr;
    if (!resourceByName.query(segment(0), resource) || !resource) {
        if (segment(0).length())
            consolePrint("bad lookup for '" + segment(0) + "'");
        return;
    }
    CGSFile* document = dynamic_cast<CGSFile*>(resource);
    if (!document)
        return;
    location.document = document;
    if (segment(1) == "materials") {
        location.kind = 2;
        Material* material = document->findMaterial(segment(2));
        if (!segment(2).length() || !material)
            return;
        location.material = material;
        const StringTemplate<char> third = segment(3);
        if (!third.length())
            return;
        unsigned layer = 0;
        if (third.beginsWith("layer") && convert(third.c_str() + 5, layer)) {
            // Only folders this document built carry the prefix and a number, and those exist per layer.
            if (layer >= material->info.layer_field.count())
                return;
            location.texture_layer = layer;
            return;
        }
        for (unsigned i = 0; i < material->object_field.count(); ++i)
            if (material->object_field[i].targetName == third) {
                location.render_object = &material->object_field[i];
                break;
            }
        const StringTemplate<char> fourth = segment(4);
        if (location.render_object && fourth.length() > 6) {
            unsigned detail = 0;
            if (convert(fourth.c_str() + 6, detail))
                location.detail = detail;
        }
        return;
    }
    if (segment(1) == "objects") {
        location.kind = 1;
        std::size_t i = 2;
        StringTemplate<char> key = "objects";
        Object* found = nullptr;
        while (i < segments.size()) {
            const StringTemplate<char> candidate = key + "/" + segments[i];
            if (!document->object_map.query(candidate, found) || !found)
                break;
            location.parent = location.object;
            location.object = found;
            key = candidate;
            ++i;
        }
        if (segments.size() > 2 && !location.object)
            showErrorBox("Unable to locate object '" + key + "'");
        StringTemplate<char> objectPath;
        for (std::size_t j = 0; j < i; ++j)
            objectPath += "/" + segments[j];
        location.object_folder = cli.lookupFolder(objectPath);
        if (i >= segments.size())
            return;
        // The nearest enclosing folder that stands for an entity names it.
        for (CLI::Folder* step = folder; step; step = step->parent) {
            location.thruster = attachedEntity<Thruster>(*step);
            location.mounting = attachedEntity<Mounting>(*step);
            location.wheel = attachedEntity<Wheel>(*step);
            if (location.thruster || location.mounting || location.wheel)
                return;
        }
        return;
    }
    if (segment(1) == "connectors") {
        location.kind = 4;
        const StringTemplate<char> name = segment(2);
        unsigned index = 0;
        if (name.beginsWith("connector") && convert(name.c_str() + 9, index) &&
            index < document->connectors.count())
            location.connector = document->connectors.at(index);
    }
}

CGSFile::Material* CGSFile::findMaterial(const StringTemplate<char>& name) const
{
    Material* material = nullptr;
    if (!material_map.query(name, material) || !material)
        return nullptr;
    const Material* first = geometry.material_field.data();
    if (material < first || material >= first + geometry.material_field.count())
        return nullptr;
    return material;
}

// ---- the scene --------------------------------------------------------------------------------------

void CGSFile::resetInstance()
{
    scenery.clear(false);
    instance.reset();
}

void CGSFile::releaseInstance()
{
    if (!callInSharedContext([this] { resetInstance(); }))
        resetInstance();
}

void CGSFile::rebuildInstance()
{
    // A change still waiting for its links embeds once they are made (completeChange).
    if (unloadPending || changePending)
        return;
    embedInstance();
}

void CGSFile::embedInstance()
{
    try {
        createInstance();
        explodeInstance();
    } catch (const std::bad_alloc& failure) {
        // The instance gives the geometry its own systems back as it goes.
        instance.reset();
        leaveOutForLackOfMemory(failure);
        return;
    }
    callInContext([this] {
        try {
            System::MutexLock hold(scenery.lock);
            scenery.textureTable.leavesOutWithoutMemory = loadFinished;
            instance->link();
            scenery.embed(&geometry, 8, false);
        } catch (const std::bad_alloc& failure) {
            scenery.clear(false);
            leaveOutForLackOfMemory(failure);
            return;
        }
        embeddedWhole();
        try {
            reportRefusedTextures(scenery.textureTable);
        } catch (const std::bad_alloc&) {
            // The textures are drawn without all the same; only their lines are left out.
        }
    });
}

void CGSFile::prepareGeometryChange()
{
    // The names first: memory that runs out for them leaves the document as it was, drawn.
    geometry.refreshNames();
    releaseInstance();
    // From here the records may move: until the change is completed nothing links or embeds them, and
    // a command that stops half way (memory running out) leaves the completion to the shell.
    changePending = true;
    partsMayMove = true;
    focusAfterChange = StringTemplate<char>();
}

void CGSFile::reembed()
{
    releaseInstance();
    rebuildInstance();
    renderNow();
}

void CGSFile::refreshAfterGeometryChange()
{
    // The change is made: what follows it is completed now or, where memory runs short for it, before
    // the next console line runs; the change itself stays.
    changePending = true;
    try {
        completeChange();
    } catch (const std::bad_alloc&) {
        // Held until the memory is there.
    }
    renderNow();
}

void CGSFile::holdChange() noexcept
{
    changePending = true;
    releaseInstance();
    geometry.relinkSystems();
    // Links into records that may have moved are forgotten: the names, refreshed before the change,
    // stand for them.
    if (partsMayMove)
        geometry.unlinkParts();
    dropEntities();
    material_map.clear();
    object_map.clear();
    object_keys.clear();
    // The folders name records that may have moved. The class values name none: their folder keeps what
    // the user set until it is stored, unless it is stored already and the folder one built anew since.
    const bool keepClassValues = !classValuesStored;
    classValuesStored = false;
    if (rootFolder)
        for (unsigned i = rootFolder->folders.count(); i > 0; --i)
            if (CLI::Folder* folder = rootFolder->folders.at(i - 1);
                !keepClassValues || std::string_view(folder->name) != "classdef")
                CLI::Folder::erase(folder);
    try {
        Engine::application().defer(completePendingChanges);
    } catch (const std::bad_alloc&) {
        // The next console line completes it.
    }
}

void CGSFile::holdAtPath(const StringTemplate<char>& focusPath) noexcept
{
    holdChange();
    try {
        focusAfterChange = focusPath;
    } catch (const std::bad_alloc&) {
        // The focus goes back where the erased folders left it.
    }
}

namespace {

// The folder the path names less its last step; the root for a step of the root.
StringTemplate<char> parentPathOf(const StringTemplate<char>& path)
{
    const std::string_view text = path;
    const std::size_t slash = text.find_last_of('/');
    return slash == std::string_view::npos || slash == 0
               ? StringTemplate<char>("/")
               : StringTemplate<char>(unsigned(slash), path.c_str());
}

} // namespace

void CGSFile::completeChange()
{
    if (!changePending || unloadPending)
        return;
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* const folder = rootFolder;
    if (!folder)
        return;
    // A focus in the document's folders goes back where it was when the change was made, or to its
    // parent; one elsewhere (another document's) stays.
    CLI::Folder* const outside = folder->contains(cli.focus) ? nullptr : cli.focus;
    try {
        rebuildAfterChange(outside);
    } catch (const std::bad_alloc& failure) {
        holdChange();
        leaveOutForLackOfMemory(failure, "completing its change");
        throw;
    }
    focusAfterChange = StringTemplate<char>();
    // The change is whole: what follows only shows it.
    try {
        refreshFocusDisplay();
    } catch (const std::bad_alloc&) {
    }
    clearSelection();
}

void CGSFile::rebuildAfterChange(CLI::Folder* outside)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* const folder = rootFolder;
    if (!focusAfterChange.length())
        focusAfterChange = "/" + cli.focus->path();
    {
        // The lines of the class values and of the tree print with an update, while the entities are
        // still those of the old records or already gone: a draw they let in only marks the window.
        const DrawHold hold(*this);
        storeClassValues();
        classValuesStored = true;
        geometry.remap(-1);
        geometry.resetSystems();
        geometry.verifyIntegrity();
        embedInstance();
        const StringTemplate<char> parentPath = parentPathOf(focusAfterChange);
        while (folder->folders.count())
            CLI::Folder::erase(folder->folders.at(0));
        cli.focus = folder;
        material_map.clear();
        object_map.clear();
        object_keys.clear();
        createTree();
        classValuesStored = false;
        changePending = false;
        partsMayMove = false;
        if (outside)
            cli.focus = outside;
        else if (!cli.changeFolder(focusAfterChange) && !cli.changeFolder(parentPath))
            cli.changeFolder(folderPath() + "/objects");
    }
}

} // namespace App
