// The CGS document's life: construction and destruction, the instance, showing and hiding, the focus
// handler, folder lookup, and the release and rebuild of the scene around edits.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/resource_classes/cgs/cgs_class.h"
#include "engine/interface/console.h"
#include "general/assertion.h"
#include "string/convert.h"

#include <GL/gl.h>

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
    instance = CGS::AnimatableInstance<CGS::StdDef>::create(geometry);
    // The box is known before any show, so sizes and centring work on a document never shown.
    geometry.extractDimensions(bounding_box);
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
    if (!focused)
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
    createInstance();
    explodeInstance();
    if (unloadPending)
        return;
    callInContext([this] {
        try {
            System::MutexLock hold(scenery.lock);
            instance->link();
            scenery.embed(&geometry, 8, false);
        } catch (const std::bad_alloc& failure) {
            scenery.clear(false);
            unloadForLackOfMemory(failure);
            return;
        }
        reportRefusedTextures(scenery.textureTable);
    });
}

void CGSFile::prepareGeometryChange()
{
    releaseInstance();
    geometry.refreshNames();
}

void CGSFile::reembed()
{
    releaseInstance();
    rebuildInstance();
    renderNow();
}

void CGSFile::refreshAfterGeometryChange()
{
    {
        // The lines of the class values and of the tree print with an update, while the entities are
        // still those of the old records or already gone: a draw they let in only marks the window.
        const DrawHold hold(*this);
        storeClassValues();
        geometry.remap(-1);
        geometry.resetSystems();
        geometry.verifyIntegrity();
        rebuildInstance();
        CLI::Interpretor& cli = CLI::interpretor();
        const StringTemplate<char> focusPath = "/" + cli.focus->path();
        const StringTemplate<char> parentPath = cli.focus->parent ? "/" + cli.focus->parent->path() : "/";
        CLI::Folder* folder = cli.lookupFolder(folderPath());
        if (!folder)
            return;
        while (folder->folders.count())
            CLI::Folder::erase(folder->folders.at(0));
        cli.focus = folder;
        material_map.clear();
        object_map.clear();
        object_keys.clear();
        createTree();
        if (!cli.changeFolder(focusPath) && !cli.changeFolder(parentPath))
            cli.changeFolder(folderPath() + "/objects");
        refreshFocusDisplay();
        clearSelection();
    }
    renderNow();
}

} // namespace App
