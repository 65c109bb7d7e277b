// Scenery documents: batches of instances linked and embedded, removals that wait for a context,
// and the entities with their folders, names and commands.
#include "app/resource_classes/scenery_resource.h"

#include "engine/interface/console.h"
#include "general/assertion.h"

#include <GL/gl.h>

#include <algorithm>

namespace App {

const int sceneryEntityTag = 0;

SceneryResource::SceneryResource(const StringTemplate<char>& name, ResourceClass* resourceClass)
    : GeometricalResource(name, resourceClass)
{
}

SceneryResource::~SceneryResource()
{
    releaseScenery();
    pendingLinks.clear();
    queuedRemovals.clear();
    embeddedInstances.clear();
}

void SceneryResource::runQueuedRemovals()
{
    // Taken first: a removal may free what the next one needs only after it ran.
    std::vector<std::shared_ptr<Instance>> removals;
    removals.swap(queuedRemovals);
    bool failed = false;
    for (const std::shared_ptr<Instance>& instance : removals) {
        try {
            scenery.remove(instance.get());
        } catch (const std::bad_alloc&) {
            // A visual the instance shared was made again for the others and could not get memory. The
            // scenery goes at once (the removals after this one find nothing there), and what it held is
            // embedded again below, where a failure costs only the instance that meets it.
            scenery.clear(false);
            failed = true;
        }
        const auto embedded = std::find(embeddedInstances.begin(), embeddedInstances.end(), instance);
        if (embedded != embeddedInstances.end())
            embeddedInstances.erase(embedded);
    }
    if (failed)
        embedAgain();
}

void SceneryResource::embedAgain() noexcept
{
    scenery.clear(false);
    needsRedraw = true;
    try {
        pendingLinks.insert(pendingLinks.begin(), embeddedInstances.begin(), embeddedInstances.end());
        embeddedInstances.clear();
        embeddedOutsideScenery = false;
    } catch (const std::bad_alloc&) {
        // Without the room to queue them, they stay listed, and the next render queues them.
        embeddedOutsideScenery = true;
    }
}

bool SceneryResource::drawsInstance(const Instance&) const
{
    return true;
}

bool SceneryResource::refuseForLackOfMemory(const Instance&, const std::bad_alloc&)
{
    return false;
}

void SceneryResource::releaseScenery()
{
    if (System::terminating)
        return;
    const bool cleared = callInSharedContext([this] {
        runQueuedRemovals();
        scenery.clear(true);
    });
    if (cleared) {
        embeddedInstances.clear();
        embeddedOutsideScenery = false;
    }
}

void SceneryResource::removeInstance(const std::shared_ptr<Instance>& instance) noexcept
{
    if (!instance)
        return;
    const auto pending = std::find(pendingLinks.begin(), pendingLinks.end(), instance);
    if (pending != pendingLinks.end()) {
        *pending = std::move(pendingLinks.back());
        pendingLinks.pop_back();
        return;
    }
    try {
        queuedRemovals.push_back(instance);
    } catch (const std::bad_alloc&) {
        // Without the room to queue the removal, the scenery goes whole now and what stays listed is
        // embedded again, without the instance.
        std::erase(embeddedInstances, instance);
        callInSharedContext([this] { embedAgain(); });
        return;
    }
    if (created)
        callInContext([this] { runQueuedRemovals(); });
}

void SceneryResource::embedPendingLinks()
{
    const auto changeBatch = [this](bool open) {
        System::MutexLock held(scenery.lock);
        if (open)
            ++scenery.batchCounter;
        else if (scenery.batchCounter > 0)
            --scenery.batchCounter;
    };
    bool oneByOne = false;
    for (;;) {
        std::erase_if(pendingLinks, [this](const std::shared_ptr<Instance>& instance) {
            return !drawsInstance(*instance);
        });
        if (pendingLinks.empty())
            return;
        // Set while the instance is linked and embedded; a failure then is that instance's.
        const Instance* embedding = nullptr;
        bool batchOpen = !oneByOne;
        if (batchOpen)
            changeBatch(true);
        try {
            for (const std::shared_ptr<Instance>& instance : pendingLinks) {
                embedding = instance.get();
                System::MutexLock held(scenery.lock);
                instance->link();
                scenery.embed(instance->target, 1, false);
            }
            embedding = nullptr;
            if (batchOpen) {
                changeBatch(false);
                batchOpen = false;
            }
            scenery.rebuild();
            embeddedInstances.insert(embeddedInstances.end(), pendingLinks.begin(), pendingLinks.end());
            pendingLinks.clear();
            embeddedWhole();
            return;
        } catch (const std::bad_alloc& failure) {
            if (batchOpen)
                changeBatch(false);
            // What the scenery held, the batch's part among it, goes; all of it is tried again.
            embedAgain();
            if (!embedding && !oneByOne) {
                // No instance to blame: the next tries embed them one at a time.
                oneByOne = true;
                continue;
            }
            if (embedding && refuseForLackOfMemory(*embedding, failure) && !drawsInstance(*embedding))
                continue;
            // A loaded document keeps its instances pending: the next render tries them again.
            if (!loadFinished)
                pendingLinks.clear();
            leaveOutForLackOfMemory(failure);
            return;
        }
    }
}

void SceneryResource::renderScenery(Engine::Display<Engine::OpenGL>& renderer, bool wireframe)
{
    runQueuedRemovals();
    scenery.setRenderer(&renderer, true);
    if (embeddedOutsideScenery)
        embedAgain();
    if (embeddedOutsideScenery)
        leaveOutForLackOfMemory(std::bad_alloc());
    else if (!pendingLinks.empty() && !unloadPending)
        embedPendingLinks();
    reportRefusedTextures(scenery.textureTable);
    if (wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    renderer.enableLighting();
    scenery.render(&camera);
    glDisable(GL_LIGHTING);
    renderer.lightingEnabled = false;
    if (wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// ---- entities ---------------------------------------------------------------------------------------

SceneryResource::Entity::Entity(const char* typeName, int flags, Resource* resource)
    : BaseEntity(typeName, flags, resource)
{
}

SceneryResource::Entity::~Entity()
{
    if (folder) {
        CLI::Folder::erase(folder);
        refreshPromptAfterErase();
        folder = nullptr;
    }
    if (GeometricalResource* view = dynamic_cast<GeometricalResource*>(resource)) {
        if (view->selection == this)
            view->selection = nullptr;
        if (view->dropTarget == this)
            view->dropTarget = nullptr;
        view->clearSelection();
    }
}

SceneryResource& SceneryResource::Entity::document() const
{
    SceneryResource* file = dynamic_cast<SceneryResource*>(resource);
    VESTREL_ASSERT_NOT_NULL(file);
    return *file;
}

namespace {

// The digits at the end of the name: where they start and their value. False when there are none or
// they do not fit in 32 bits, so the name counts as having no numeric suffix.
bool trailingNumber(const StringTemplate<char>& name, unsigned& start, unsigned& value)
{
    start = name.length();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    if (start == name.length())
        return false;
    std::uint64_t number = 0;
    for (unsigned i = start; i < name.length(); ++i) {
        number = number * 10 + unsigned(name[i] - '0');
        if (number > 0xFFFFFFFFu)
            return false;
    }
    value = unsigned(number);
    return true;
}

} // namespace

StringTemplate<char> SceneryResource::Entity::uniqueName(const StringTemplate<char>& wanted)
{
    NameSet& names = document().entityNames;
    StringTemplate<char> result = wanted;
    if (names.isSet(wanted)) {
        unsigned start = 0, number = 0;
        if (trailingNumber(wanted, start, number))
            result = names.firstFree(wanted.subString(0, start), std::uint64_t(number) + 1);
        else
            result = names.firstFree(wanted, 0);
    }
    names.set(result);
    return result;
}

void SceneryResource::Entity::generateName()
{
    StringTemplate<char> base = StringTemplate<char>(typeName).toLowerCase();
    const std::string_view text = base;
    const std::size_t colons = text.find("::");
    if (colons != std::string_view::npos)
        base = base.subString(unsigned(colons + 2));
    NameSet& names = document().entityNames;
    name = names.isSet(base) ? names.firstFree(base, 0) : base;
    names.set(name);
}

void SceneryResource::Entity::exportTo(XML::Node*, const StringTemplate<char>&) {}

void SceneryResource::Entity::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    cli.focus->attachment = {&sceneryEntityTag, static_cast<CLI::Attachable*>(this)};
    cli.defineCommand("rename new_name", "Gives the object a new name",
                      [](const StringTemplate<char>& newName) { renameCall(newName); });
    cli.defineCommand("delete", "Deletes the object", [] { deleteCall(); });
    // A variable the folder refuses stays ours until then.
    const auto define = [&cli](std::unique_ptr<CLI::Variable> variable) {
        cli.defineVariable(cli.focus, variable.get());
        variable.release();
    };
    if (!(flags & FixedPosition))
        define(std::make_unique<VecRef>("position", this, PositionHandle));
    if (!(flags & NoDirection)) {
        define(std::make_unique<VecRef>("y_control", this, YHandle));
        define(std::make_unique<VecRef>(flags & DirectionHandle ? "direction" : "x_control", this, XHandle));
    }
    if (!(flags & NoOrder))
        define(std::make_unique<OrderRef>("order", this));
    cli.setString("class", typeName, CLI::Protection::noUnset | CLI::Protection::noAssign, false);
}

namespace {

// The entity whose folder holds the running command, or null after printing why there is none.
SceneryResource::Entity* executingEntity()
{
    CLI::Folder* folder = CLI::interpretor().executingFolder;
    if (!folder) {
        consolePrint("Error: Execution context undefined");
        return nullptr;
    }
    SceneryResource::Entity* entity = nullptr;
    if (folder->attachment.typeKey == &sceneryEntityTag && folder->attachment.object)
        entity = dynamic_cast<SceneryResource::Entity*>(static_cast<BaseEntity*>(folder->attachment.object));
    if (!entity)
        consolePrint("Error: Attachment undefined for executing folder");
    return entity;
}

} // namespace

void SceneryResource::Entity::childFolders(std::vector<CLI::Folder**>&) {}

void SceneryResource::Entity::renameCall(const StringTemplate<char>& newName)
{
    const StringTemplate<char> wanted = newName.trimmed();
    const std::string_view text = wanted;
    if (!wanted.length() || text.find_first_of("/ ") != std::string_view::npos)
        return;
    Entity* entity = executingEntity();
    if (!entity || wanted == entity->name)
        return;
    SceneryResource& file = entity->document();
    CLI::Folder* parent = entity->folder ? entity->folder->parent : nullptr;
    // A folder of that name beside the entity's (not an entity's) would refuse the new folder.
    if (file.entityNames.isSet(wanted) || (parent && parent->folders.find(wanted))) {
        consolePrint("Error: This name is already in use");
        return;
    }
    // The new name and its folder are made beside the old ones, and taken only once they are whole: a
    // failure takes them back, with the folders of the entity's parts, and the entity is as it was.
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* const focus = cli.focus;
    CLI::Folder* const old = entity->folder;
    std::vector<CLI::Folder**> parts;
    entity->childFolders(parts);
    const std::vector<CLI::Folder*> oldParts = [&parts] {
        std::vector<CLI::Folder*> folders;
        for (CLI::Folder** part : parts)
            folders.push_back(*part);
        return folders;
    }();
    StringTemplate<char> oldName = entity->name;
    file.entityNames.set(wanted);
    CLI::Folder* made = nullptr;
    try {
        if (parent)
            cli.focus = parent;
        entity->name = wanted;
        made = cli.createFolder(wanted);
        entity->folder = made;
        if (made)
            entity->createTree();
    } catch (...) {
        CLI::Folder::erase(made);
        for (std::size_t i = 0; i < parts.size(); ++i)
            *parts[i] = oldParts[i];
        entity->folder = old;
        entity->name.swap(oldName);
        file.entityNames.unset(wanted);
        cli.focus = focus;
        throw;
    }
    // The focus stays where the new tree left it, which the old folder's removal would move.
    CLI::Folder* const here = cli.focus;
    CLI::Folder::erase(old);
    cli.focus = here;
    file.entityNames.unset(oldName);
    refreshPromptAfterErase();
    consolePrintBestEffort("Namechange successful");
}

void SceneryResource::Entity::deleteCall()
{
    Entity* entity = executingEntity();
    if (!entity)
        return;
    SceneryResource& file = entity->document();
    const StringTemplate<char> name = entity->name;
    CLI::Folder* const folder = entity->folder;
    CLI::Folder* const parent = folder ? folder->parent : nullptr;
    if (!entity->erase()) {
        consolePrint("Unable to delete object");
        return;
    }
    // The entity is gone: what follows needs no memory, but for the line, which is left out without it.
    file.entityNames.unset(name);
    // An entity that erase deleted has removed its folder already; the folder goes exactly once.
    if (folder && parent && parent->folders.find(name) == folder) {
        entity->folder = nullptr;
        CLI::Folder::erase(folder);
    }
    CLI::Interpretor& cli = CLI::interpretor();
    if (parent)
        cli.focus = parent;
    try {
        file.updateEntities();
    } catch (const std::bad_alloc&) {
        // Listed again at the next pick.
        file.clearSelection();
    }
    refreshPromptAfterErase();
    consolePrintBestEffort("Object successfully deleted");
    file.renderNow();
}

} // namespace App
