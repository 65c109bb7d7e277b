// Scenery documents without a window: entity names, folders and their commands, what a destroyed
// entity leaves behind, and instances pending, queued for removal and released.
#include "app/resource_classes/scenery_resource.h"

#include "app/shell_support.h"
#include "app/view_support.h"

#include <gtest/gtest.h>

namespace {

using AppTesting::ViewDocument;
using AppTesting::ViewEntity;

// Each test gets a fresh document registered under the console folder /map and drives it in two
// ways: by direct calls on the document and its entities, or by console lines passed to type().
// Results are read back from the printed output, the focus path, the folder tree and entityNames,
// the set of taken names that naming, renaming and deleting all share. The table-driven tests
// reuse one document across their rows, so a row can depend on names left behind by the rows
// before it.
class SceneryDocumentTest : public AppTesting::ShellTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, so the document is registered into a shell that is already
        // set up.
        ShellTest::SetUp();
        document = AppTesting::registerViewDocument(viewClass, "map");
    }

    // Runs the line as typed at the console and returns what it printed.
    std::vector<std::string> type(const char* line)
    {
        // Reading the output also consumes it, so each call returns only what its own line printed
        // and tests can compare whole vectors.
        App::executeLine(line);
        return printed();
    }

    AppTesting::ViewClass viewClass;
    // Null until SetUp registers the document; the tests use it unchecked.
    ViewDocument* document = nullptr;
};

// The type name loses its namespace and is lowercased, so "Map::Object" becomes "object". The bare
// name is tried first, then suffixes from 0.
TEST_F(SceneryDocumentTest, GeneratedNamesDropTheNamespaceAndTakeTheFirstFreeSuffix)
{
    const char* expected[] = {"object", "object0", "object1"};
    for (const char* name : expected) {
        // The entity is destroyed at the end of each pass, but its name stays in entityNames. That
        // is why the next pass gets a higher suffix and "object1" is still set after the loop.
        ViewEntity entity("Map::Object", 0, document, document->log);
        entity.generateName();
        EXPECT_EQ(entity.name, name);
    }
    ViewEntity plain("Light", 0, document, document->log);
    plain.generateName();
    EXPECT_EQ(plain.name, "light");
    EXPECT_TRUE(document->entityNames.isSet("object1"));
}

// A free name is returned unchanged. A taken one is split into base and trailing number and counts
// on from there, or from 0 without a number. 4294967295 is the largest 32-bit value and still
// counts as a number, so its successor needs a wider type; 4294967296 does not fit, so a 0 is
// appended to the whole name.
TEST_F(SceneryDocumentTest, UniqueNamesContinueAfterTheTrailingNumber)
{
    struct Case
    {
        const char* taken; // null: nothing taken first
        const char* wanted;
        const char* result;
    } cases[] = {
        {nullptr, "free7", "free7"},
        {"name7", "name7", "name8"},
        {"plain", "plain", "plain0"},
        {"count9", "count9", "count10"},
        // Digits beyond 32 bits are no number: the suffix goes after them.
        {"name123456789012", "name123456789012", "name1234567890120"},
        {"big4294967295", "big4294967295", "big4294967296"},
        {"over4294967296", "over4294967296", "over42949672960"},
    };
    ViewEntity entity("Map::Object", 0, document, document->log);
    for (const Case& c : cases) {
        if (c.taken)
            document->entityNames.set(c.taken);
        EXPECT_EQ(entity.uniqueName(c.wanted), c.result) << c.wanted;
        // uniqueName reserves its result as well as finding it, so a caller need not register the
        // name separately.
        EXPECT_TRUE(document->entityNames.isSet(c.result)) << c.wanted;
    }
}

// Without a name, add() generates one from the type; with a name, it goes through the unique-name
// search, so the second "name7" becomes "name8".
TEST_F(SceneryDocumentTest, ParsedEntitiesWithoutNamesCountUpFromTheTypeName)
{
    EXPECT_EQ(document->add("Thing", 0, {0, 0, 0}).name, "thing");
    EXPECT_EQ(document->add("Thing", 0, {0, 0, 0}).name, "thing0");
    EXPECT_EQ(document->add("Thing", 0, {0, 0, 0}).name, "thing1");
    EXPECT_EQ(document->add("Thing", 0, {0, 0, 0}, "name7").name, "name7");
    EXPECT_EQ(document->add("Thing", 0, {0, 0, 0}, "name7").name, "name8");
}

// The rows form one running history, so their order matters. For example, when "thing1" is wanted
// while 2 and 3 are taken, the search starts after 1 and lands on "thing4"; later, "thing5" skips
// 6 and 7 and becomes "thing8".
TEST_F(SceneryDocumentTest, NamesFreedByDeleteOrRenameAreGivenOutAgain)
{
    struct Step
    {
        const char* line;   // typed at the console; null: add a "Thing" named wanted
        const char* wanted; // the name the added entity asks for (null: none)
        const char* result; // the added entity's name
    } steps[] = {
        {nullptr, nullptr, "thing"},
        {nullptr, nullptr, "thing0"},
        {nullptr, nullptr, "thing1"},
        {nullptr, nullptr, "thing2"},
        {"/map/thing0/delete", nullptr, nullptr},
        {nullptr, nullptr, "thing0"},
        {"/map/thing1/rename other", nullptr, nullptr},
        {nullptr, nullptr, "thing1"},
        {nullptr, nullptr, "thing3"},
        // A taken name with digits continues after them, past names the search already saw.
        {nullptr, "thing1", "thing4"},
        {nullptr, "thing7", "thing7"},
        {nullptr, nullptr, "thing5"},
        {nullptr, "thing5", "thing6"},
        {nullptr, "thing5", "thing8"},
        {"/map/thing/delete", nullptr, nullptr},
        {nullptr, nullptr, "thing"},
        // Mixed bases: the rename frees "thing4" and takes "thing44", "thing4" with the suffix 4.
        {"/map/thing4/rename thing44", nullptr, nullptr},
        {nullptr, "thing2", "thing4"},
        {nullptr, "other", "other0"},
        {nullptr, "other0", "other1"},
        {"/map/other0/delete", nullptr, nullptr},
        {nullptr, "other", "other0"},
    };
    for (const Step& step : steps) {
        if (step.line) {
            type(step.line);
            continue;
        }
        EXPECT_EQ(document->add("Thing", 0, {0, 0, 0}, step.wanted).name, step.result)
            << (step.wanted ? step.wanted : "(none)");
    }
    // Handing out "thing4" again must leave the longer name "thing44" reserved.
    EXPECT_TRUE(document->entityNames.isSet("thing44"));
}

// By the expected lists, 1 replaces x_control with direction, 2 drops position, 4 drops both
// controls and 8 drops order. With all four set only class is left, so direction goes too.
TEST_F(SceneryDocumentTest, FoldersHoldTheVariablesOfTheFlags)
{
    struct Case
    {
        int flags;
        const char* variables; // in name order
    } cases[] = {
        {0, "class order position x_control y_control "}, {1, "class direction order position y_control "},
        {2, "class order x_control y_control "},          {4, "class order position "},
        {8, "class position x_control y_control "},       {15, "class "},
    };
    for (const Case& c : cases) {
        ViewEntity& entity = document->add("Map::Thing", c.flags, {1, 2, 3});
        ASSERT_NE(entity.folder, nullptr);
        std::string names;
        for (CLI::Variable* variable : entity.folder->variables)
            names += std::string(variable->name.c_str()) + " ";
        EXPECT_EQ(names, c.variables) << "flags " << c.flags;
        // The class variable keeps the full type name with its namespace, in quotes, unlike the
        // generated entity name.
        EXPECT_EQ(entity.folder->variables.find("class")->toString(), "'Map::Thing'");
        EXPECT_NE(entity.folder->commands.find("rename"), nullptr);
        EXPECT_NE(entity.folder->commands.find("delete"), nullptr);
        // The key identifies the attachment as a scenery entity; a folder without an attachment
        // makes rename and delete report an error.
        EXPECT_EQ(entity.folder->attachment.typeKey, &App::sceneryEntityTag);
    }
}

TEST_F(SceneryDocumentTest, PositionVariableMovesTheEntityWithItsControls)
{
    ViewEntity& entity = document->add("Thing", 0, {1, 2, 3});
    type("cd /map/thing");
    type("position = 2,2,2");
    EXPECT_EQ(entity.position[0], 2);
    // The controls travel with the position: x_control ends at 2 + 3 = 5 on its own axis, and
    // y_control likewise on the next line.
    EXPECT_EQ(entity.xControl[0], 5);
    EXPECT_EQ(entity.yControl[1], 5);
    type("x_control = 0,0,9");
    EXPECT_EQ(entity.xControl[2], 9);
    // Setting a control moves that control alone; the position keeps the 2 from the earlier move.
    EXPECT_EQ(entity.position[2], 2);
    type("order = 12");
    EXPECT_EQ(entity.caption, "order 12");
}

// A malformed name or the entity's current name changes nothing and prints nothing here; only a
// name held by another entity gives the "in use" error. A successful rename replaces the folder
// the console stands in, so the focus and prompt must follow to the new path.
TEST_F(SceneryDocumentTest, RenameChecksTheNameAndRebuildsTheFolder)
{
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    document->add("Thing", 0, {0, 0, 0}, "other");
    type("cd /map/thing");
    printed();
    struct Case
    {
        const char* line;
        std::vector<std::string> output;
        const char* name;
        const char* focus;
    } cases[] = {
        {"rename \"a b\"", {}, "thing", "/map/thing"},
        {"rename a/b", {}, "thing", "/map/thing"},
        {"rename thing", {}, "thing", "/map/thing"},
        {"rename other", {"Error: This name is already in use"}, "thing", "/map/thing"},
        {"rename moved", {"Namechange successful"}, "moved", "/map/moved"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(type(c.line), c.output) << c.line;
        EXPECT_EQ(entity.name, c.name) << c.line;
        EXPECT_EQ(focusPath(), c.focus) << c.line;
    }
    EXPECT_EQ(entity.folder->name, "moved");
    EXPECT_EQ(document->rootFolder->folders.find("thing"), nullptr);
    EXPECT_FALSE(document->entityNames.isSet("thing"));
    EXPECT_TRUE(document->entityNames.isSet("moved"));
    EXPECT_EQ(Engine::console().prompt, "map/moved");
    // The new folder works like the old one.
    type("position = 4,0,0");
    EXPECT_EQ(entity.position[0], 4);
    // Works only because the first rename released "thing"; otherwise the name would be reported
    // as in use.
    EXPECT_EQ(type("rename thing"), std::vector<std::string>{"Namechange successful"});
}

// The command runs from inside the folder it destroys, so on success the focus falls back to the
// parent /map. On refusal the entity, its folder and the focus all stay.
TEST_F(SceneryDocumentTest, DeleteErasesTheEntityOnceOrReportsTheRefusal)
{
    ViewEntity& kept = document->add("Thing", 0, {0, 0, 0});
    kept.erasable = false;
    document->add("Thing", 0, {0, 0, 0}, "gone");
    type("cd /map/thing");
    EXPECT_EQ(type("delete"), std::vector<std::string>{"Unable to delete object"});
    EXPECT_EQ(focusPath(), "/map/thing");
    type("cd /map/gone");
    EXPECT_EQ(type("delete"), std::vector<std::string>{"Object successfully deleted"});
    EXPECT_EQ(focusPath(), "/map");
    EXPECT_EQ(document->rootFolder->folders.find("gone"), nullptr);
    EXPECT_FALSE(document->entityNames.isSet("gone"));
    EXPECT_EQ(document->owned.size(), 1u);
    EXPECT_EQ(document->entities.count(), 1u);
}

TEST_F(SceneryDocumentTest, CommandsOutsideAnEntityFolderReportTheirContext)
{
    // Called directly, with no console command running, so there is no executing folder to take
    // the entity from.
    App::SceneryResource::Entity::renameCall("name");
    EXPECT_EQ(printed(), std::vector<std::string>{"Error: Execution context undefined"});
    // Here a folder is executing, but /map belongs to the document and carries no entity
    // attachment, which gives the second kind of error.
    CLI::interpretor().defineCommand("/map/rename new_name", [](const StringTemplate<char>& name) {
        App::SceneryResource::Entity::renameCall(name);
    });
    CLI::interpretor().defineCommand("/map/delete", [] { App::SceneryResource::Entity::deleteCall(); });
    type("cd /map");
    EXPECT_EQ(type("rename x"), std::vector<std::string>{"Error: Attachment undefined for executing folder"});
    EXPECT_EQ(type("delete"), std::vector<std::string>{"Error: Attachment undefined for executing folder"});
}

// The document keeps plain pointers to the selected entity and the drop target, so removal has to
// clear both or they would dangle. The entity reference is dead after remove(), hence the checks
// look only at the document and the console.
TEST_F(SceneryDocumentTest, DestroyedEntityLeavesNoFolderSelectionOrDropTarget)
{
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    document->updateEntities();
    document->selection = &entity;
    document->dropTarget = &entity;
    type("cd /map/thing");
    document->remove(&entity);
    EXPECT_EQ(document->rootFolder->folders.find("thing"), nullptr);
    EXPECT_EQ(document->selection, nullptr);
    EXPECT_EQ(document->dropTarget, nullptr);
    EXPECT_EQ(document->entities.count(), 0u);
    EXPECT_TRUE(document->entitiesDirty);
    EXPECT_EQ(focusPath(), "/map");
    EXPECT_EQ(Engine::console().prompt, "map");
}

// ---- instances ----------------------------------------------------------------------------------------

TEST_F(SceneryDocumentTest, PendingInstanceIsOnlyDroppedAndClosedViewQueuesEveryRemoval)
{
    // The queue in the document outlives this local geometry, so it must be emptied before the
    // test returns.
    auto geometry = AppTesting::squareGeometry();
    std::shared_ptr<App::SceneryResource::Instance> instances[3];
    for (auto& instance : instances) {
        instance = App::SceneryResource::Instance::create(*geometry, true);
        document->pendingLinks.push_back(instance);
    }
    document->removeInstance(instances[0]);
    ASSERT_EQ(document->pendingLinks.size(), 2u);
    // The last element fills the gap left by the removed one, so pendingLinks does not keep its
    // order.
    EXPECT_EQ(document->pendingLinks[0], instances[2]);
    EXPECT_TRUE(document->queuedRemovals.empty());
    // Null is accepted and queues nothing, as the count of 2 below confirms.
    document->removeInstance(nullptr);
    // With the pending list empty, the remaining instances no longer count as pending, so their
    // removal takes the queue path.
    document->pendingLinks.clear();
    // Two removals while the view is closed: the first stays queued (and alive) beside the second.
    document->removeInstance(instances[1]);
    document->removeInstance(instances[2]);
    ASSERT_EQ(document->queuedRemovals.size(), 2u);
    EXPECT_EQ(document->queuedRemovals[0], instances[1]);
    // One reference is the local array's, the other the queue's, which would keep the instance
    // alive by itself.
    EXPECT_EQ(instances[1].use_count(), 2);
    // The instances go before their geometry.
    document->queuedRemovals.clear();
}

// Linking points the geometry at a root system other than its own. Releasing the last reference
// must point it back, or the geometry would refer to a system that went away with the instance.
TEST(SceneryInstance, FreedInstanceGivesTheGeometryItsOwnSystemsBack)
{
    auto geometry = AppTesting::squareGeometry();
    auto instance = App::SceneryResource::Instance::create(*geometry, true);
    instance->link();
    EXPECT_NE(geometry->activeRootSystem, &geometry->rootSystem);
    instance.reset();
    EXPECT_EQ(geometry->activeRootSystem, &geometry->rootSystem);
}

} // namespace
