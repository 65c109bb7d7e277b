// Shared by the view tests: a scenery document of a test class with test entities (one kind per flag
// set, one answering picks with its box) and test icons, and a geometry generated in code whose
// instances the document draws through its scenery.
#pragma once

#include "app/resource_classes/scenery_resource.h"
#include "engine/scenery/scenery_support.h"
#include "io/xml.h"

#include <memory>
#include <string>
#include <vector>

namespace AppTesting {

class ViewDocument;

// An entity that can be erased (its document deletes it), accepts icons of one type and logs what it
// is told.
class ViewEntity : public App::SceneryResource::Entity
{
public:
    ViewEntity(const char* typeName, int flags, App::Resource* resource, std::vector<std::string>& log)
        : Entity(typeName, flags, resource), log(log)
    {
    }

    bool erase() override;
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override
    {
        return boxTest ? hitBox(origin, direction, best) : Entity::hitTest(origin, direction, best);
    }
    bool canMove(int handle) override { return handle != fixedHandle; }
    bool canDrop(App::Droppable* droppable) override { return accepts == droppable->typeName; }
    void drop(App::Droppable* droppable) override
    {
        log.push_back("drop " + std::string(droppable->typeName) + " on " + name.c_str());
    }
    void onSelect(BaseEntity* previous) override
    {
        log.push_back("select " + std::string(name.c_str()) + " after " +
                      (previous ? previous->name.c_str() : "nothing"));
    }
    void onTransformed(bool done) override
    {
        if (done)
            log.push_back("transformed " + std::string(name.c_str()));
    }

    bool boxTest = false;
    bool erasable = true;
    int fixedHandle = -1;
    std::string accepts;
    std::vector<std::string>& log;
};

class ViewIcon : public App::Droppable
{
public:
    ViewIcon(const char* typeName, bool available) : Droppable(typeName, typeName), available(available) {}
    bool isAvailable() override { return available; }
    bool available;
};

class ViewDocument : public App::SceneryResource
{
public:
    using SceneryResource::SceneryResource;
    ~ViewDocument() override
    {
        // The entities go while the document is whole.
        owned.clear();
    }

    void showComponent(const StringTemplate<char>&) override
    {
        openWindow(true);
        shown = true;
    }
    void createTree() override {}
    void updateEntities() override
    {
        ++entityUpdates;
        entities.clear();
        for (const std::unique_ptr<ViewEntity>& entity : owned)
            entities.append(entity.get());
    }
    void renderScene() override
    {
        ++sceneRenders;
        renderScenery(display, wireframe);
    }
    void onDoubleClickVoid() override { log.push_back("double click void"); }
    void onSelectionChange(App::BaseEntity* previous, App::BaseEntity* current) override
    {
        log.push_back(std::string("selection ") + (previous ? previous->name.c_str() : "nothing") + " to " +
                      (current ? current->name.c_str() : "nothing"));
    }

    // A new entity at the position, named from its type (or the name given), with a folder of its own
    // under the document's.
    ViewEntity& add(const char* typeName, int flags, std::initializer_list<float> position,
                    const char* name = nullptr)
    {
        owned.push_back(std::make_unique<ViewEntity>(typeName, flags, this, log));
        ViewEntity& entity = *owned.back();
        XML::Node node;
        if (name)
            node.set("name", name);
        const float* p = position.begin();
        node.set("position", StringTemplate<char>(p[0]) + "," + StringTemplate<char>(p[1]) + "," +
                                 StringTemplate<char>(p[2]));
        entity.parse(&node);
        if (rootFolder) {
            CLI::Interpretor& cli = CLI::interpretor();
            cli.pushFocus(rootFolder);
            entity.folder = cli.createFolder(entity.name);
            entity.createTree();
            cli.popFocus();
        }
        entitiesDirty = true;
        return entity;
    }
    // Deletes the entity (its destructor removes its folder).
    void remove(ViewEntity* entity)
    {
        for (auto at = owned.begin(); at != owned.end(); ++at)
            if (at->get() == entity) {
                owned.erase(at);
                return;
            }
    }

    std::vector<std::unique_ptr<ViewEntity>> owned;
    std::vector<std::string> log;
    bool wireframe = false;
    unsigned sceneRenders = 0;
    unsigned entityUpdates = 0;
};

inline bool ViewEntity::erase()
{
    if (!erasable)
        return false;
    static_cast<ViewDocument*>(resource)->remove(this);
    return true;
}

class ViewClass : public App::ResourceClass
{
public:
    ViewClass() : App::ResourceClass("View Test", "vtst", true) {}
    App::Resource* create(const StringTemplate<char>& path) override
    {
        return new ViewDocument(App::uniqueResourceName(path.length() ? App::baseNameOf(path) : "view"),
                                this);
    }
    StringTemplate<char> errorText() override { return ""; }
};

// A new view document, registered as an unnamed document with a root folder of its name.
inline ViewDocument* registerViewDocument(ViewClass& viewClass, const char* name)
{
    auto owned = std::make_unique<ViewDocument>(name, &viewClass);
    ViewDocument* document = owned.get();
    App::unnamedResources.push_back(std::move(owned));
    App::resourceByName.set(name, document);
    CLI::Interpretor& cli = CLI::interpretor();
    document->initRootFolder(cli.createFolder(StringTemplate<char>("/") + name));
    cli.focus = &cli.root;
    return document;
}

// A geometry of one object with one red square of half side 1 in the z = 0 plane.
inline std::unique_ptr<CGS::Geometry<CGS::StdDef>> squareGeometry()
{
    auto geometry = std::make_unique<CGS::Geometry<CGS::StdDef>>();
    ScenerySupport::addObject(*geometry, "square", 0, 0, 0);
    ScenerySupport::addMaterial(*geometry, "red", {1, 0, 0, 1}, {{"square"}});
    ScenerySupport::finishGeometry(*geometry);
    return geometry;
}

} // namespace AppTesting
