// The help-text table: texts held once however many objects show them, entries replaced and dropped
// in any order.
#include "string/cli/help_text.h"

#include "console_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every entity's "rename" shows the same text: the table holds it once, and the last object that
// shows it takes it away.
TEST(HelpTextTable, ObjectsShowingOneTextShareIt)
{
    CLI::HelpTextTable table;
    int objects[3];
    table.set(&objects[0], "Deletes the object");
    table.set(&objects[1], StringTemplate<char>("Deletes the ") + "object");
    table.set(&objects[2], "Gives the object a new name");
    ASSERT_NE(table.find(&objects[0]), nullptr);
    EXPECT_EQ(table.find(&objects[0]), table.find(&objects[1]));
    EXPECT_STREQ(table.find(&objects[1])->c_str(), "Deletes the object");
    EXPECT_EQ(table.count(), 3u);

    table.set(&objects[0], "Gives the object a new name");
    EXPECT_EQ(table.find(&objects[0]), table.find(&objects[2]));
    EXPECT_STREQ(table.find(&objects[1])->c_str(), "Deletes the object");
    EXPECT_EQ(table.count(), 3u);
    table.drop(&objects[1]);
    table.drop(&objects[1]);
    EXPECT_EQ(table.find(&objects[1]), nullptr);
    EXPECT_EQ(table.count(), 2u);
    table.set(&objects[1], "Deletes the object");
    EXPECT_STREQ(table.find(&objects[1])->c_str(), "Deletes the object");
}

// Objects a few bytes apart, as a document's are, dropped in an order that leaves holes in every run of
// slots: the others keep their texts while the table grows and shrinks.
TEST(HelpTextTable, EntriesSurviveGrowthShrinkingAndHoles)
{
    CLI::HelpTextTable table;
    std::vector<char> objects(3000);
    const auto textOf = [](unsigned i) { return "text " + std::to_string(i % 7); };
    for (unsigned i = 0; i < objects.size(); ++i)
        table.set(&objects[i], textOf(i).c_str());
    EXPECT_EQ(table.count(), objects.size());
    unsigned left = unsigned(objects.size());
    for (unsigned step : {3u, 2u, 5u}) {
        for (unsigned i = 0; i < objects.size(); i += step) {
            if (table.find(&objects[i]) != nullptr)
                --left;
            table.drop(&objects[i]);
        }
        ASSERT_EQ(table.count(), left);
        for (unsigned i = 0; i < objects.size(); ++i) {
            const StringTemplate<char>* text = table.find(&objects[i]);
            const bool dropped = i % 3 == 0 || (step != 3 && i % 2 == 0) || (step == 5 && i % 5 == 0);
            if (dropped)
                ASSERT_EQ(text, nullptr) << i;
            else {
                ASSERT_NE(text, nullptr) << i;
                EXPECT_EQ(std::string(text->c_str()), textOf(i)) << i;
            }
        }
    }
    for (char& object : objects)
        table.drop(&object);
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.find(objects.data() + 1), nullptr);
}

class HelpTexts : public ConsoleTest
{
};

// A command keeps its own text: every entity's "delete" shares one, and each command that goes gives
// its use back.
TEST_F(HelpTexts, CommandsShareTheirTextsAndGiveThemBack)
{
    const unsigned before = CLI::helpTexts().count();
    interpretor.createFolder("/a");
    interpretor.createFolder("/b");
    CLI::Command* first = interpretor.defineCommand("/a/delete", "Deletes the object", [] {});
    CLI::Command* second = interpretor.defineCommand("/b/delete", "Deletes the object", [] {});
    ASSERT_NE(CLI::findHelpText(first), nullptr);
    EXPECT_EQ(CLI::findHelpText(first), CLI::findHelpText(second));
    EXPECT_EQ(CLI::helpTexts().count(), before + 2);
    CLI::setHelpText(second, "Deletes it");
    EXPECT_STREQ(CLI::findHelpText(second)->c_str(), "Deletes it");
    EXPECT_STREQ(CLI::findHelpText(first)->c_str(), "Deletes the object");
    EXPECT_EQ(CLI::helpTexts().count(), before + 2);
    ASSERT_TRUE(interpretor.removeFolder("/a"));
    ASSERT_TRUE(interpretor.removeFolder("/b"));
    EXPECT_EQ(CLI::helpTexts().count(), before);
}
