// Documents that own a scenery and embed geometry instances into it in batches, and the entity kind
// of such documents: unique names among the document's entities, a command folder of its own with
// "rename" and "delete", and variables bound to its points. The map document and its components
// derive from them.
#pragma once

#include "app/geometrical_resource.h"
#include "container/hashtable.h"
#include "engine/scenery/scenery.h"
#include "string/name_suffixes.h"

#include <memory>
#include <vector>

namespace App {

// The marker of folders whose attachment is a scenery entity.
extern const int sceneryEntityTag;

class SceneryResource : public GeometricalResource
{
public:
    using Instance = CGS::StaticInstance<CGS::StdDef>;
    class Entity;

    // The class is the document's own (the map class for maps).
    SceneryResource(const StringTemplate<char>& name, ResourceClass* resourceClass);
    ~SceneryResource() override;

    // Empties the scenery and frees its GL objects, in the view's context or, while the view is closed,
    // in the console's. Removals still queued run first.
    void releaseScenery();
    // Takes the instance out of the scenery: one still pending is only dropped; otherwise the removal
    // runs in the view's context now, or at the next step in that context while the view is closed.
    // A removal that cannot get memory for what it makes again (a visual another instance shares), or
    // to be queued, empties the scenery, and everything still embedded is embedded again (embedAgain).
    // Raises nothing: the edits that take instances away have to finish.
    void removeInstance(const std::shared_ptr<Instance>& instance) noexcept;
    // Runs the queued removals, links and embeds the pending instances in one batch (none while the
    // document waits to be unloaded), tells of the textures OpenGL refused meanwhile
    // (reportRefusedTextures), then draws the scenery lit with the view's camera. Called by renderScene
    // inside the window update.
    void renderScenery(Engine::Display<Engine::OpenGL>& renderer, bool wireframe);
    // Empties the scenery and queues every embedded instance to be embedded again at the next render,
    // before those pending; the view is marked for drawing. Needs a context of the view's share group.
    // Without the memory to queue them, the next render does (embeddedOutsideScenery).
    void embedAgain() noexcept;

    // Whether the instance is embedded when it is linked; the base embeds every one. Those refused are
    // dropped from the pending instances unembedded (their owners keep them).
    virtual bool drawsInstance(const Instance& instance) const;
    // An allocation failed while the instance was embedded (the scenery is empty again). True when the
    // document refuses the instance from now on (drawsInstance), so that the others are embedded
    // without it; the base answers false, and the document is drawn without them
    // (leaveOutForLackOfMemory).
    virtual bool refuseForLackOfMemory(const Instance& instance, const std::bad_alloc& failure);

    Engine::Scenery<Engine::OpenGL, CGS::StdDef> scenery;
    // Instances waiting to be removed inside a context of the view, in the order they were removed.
    std::vector<std::shared_ptr<Instance>> queuedRemovals;
    NameSet entityNames;
    // Instances to link and embed at the next renderScenery.
    std::vector<std::shared_ptr<Instance>> pendingLinks;
    // The embedded instances, held until they are removed or the scenery is released: the scenery's
    // entities refer to their systems.
    std::vector<std::shared_ptr<Instance>> embeddedInstances;
    // Set while the scenery was emptied but embeddedInstances could not be queued again for lack of
    // memory: the document is drawn without them until a render can queue them.
    bool embeddedOutsideScenery = false;

private:
    // Needs a context of the view's share group to be current.
    void runQueuedRemovals();
    // Links and embeds the pending instances in one batch. An allocation that fails meanwhile empties
    // the scenery; what was embedded is queued again, and the instance that failed is refused
    // (refuseForLackOfMemory) before the batch is tried again. A failure that no instance can be
    // blamed for (the batch's rebuild of shared visuals) makes the next tries embed one instance at a
    // time, each rebuilt at once; where no instance can be refused, the loaded document is drawn
    // without them all, which stay pending for the next render (a document still being loaded is
    // unloaded).
    void embedPendingLinks();
};

class SceneryResource::Entity : public BaseEntity
{
public:
    // The document must be a SceneryResource.
    Entity(const char* typeName, int flags, Resource* resource);
    // Removes the entity's folder and leaves no selection or drop target behind.
    ~Entity() override;

    // The name itself when it is free; otherwise its trailing digits (read as n) are cut off and the
    // suffixes n + 1, n + 2 ... (0, 1 ... without digits) tried. The name taken joins entityNames.
    StringTemplate<char> uniqueName(const StringTemplate<char>& name) override;
    // Fills the focus folder (the entity's new folder): "rename", "delete" and the bound variables.
    void createTree() override;
    // Writes the entity into an export of the map; the base writes nothing.
    virtual void exportTo(XML::Node* node, const StringTemplate<char>& exportFolder);

    // The folder pointers of the entities whose folders lie inside this entity's (a track's checkpoints,
    // say): a rename that fails puts them back. The base has none.
    virtual void childFolders(std::vector<CLI::Folder**>& folders);
    // The lower-case type name without its "Namespace::" prefix, with the first free decimal suffix.
    void generateName();
    // The document, which must be a scenery document.
    SceneryResource& document() const;

    // Commands of the entity's folder, finding the entity through the folder of the running command. A
    // rename is whole or not made; a delete that was made completes whatever memory is left.
    static void renameCall(const StringTemplate<char>& newName);
    static void deleteCall();
};

} // namespace App
