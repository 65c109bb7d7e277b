// Class definitions of geometry documents: bounded variables, the "classdef" folder built from a
// definition, the class values stored in the geometry and exported to files.
#include "cgs_support.h"

#include "app/resource_classes/cgs/classdef.h"
#include "string/cli/help_text.h"
#include "support/save_targets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(CGSConstraintVariable, RefusesValuesOutsideItsRange)
{
    // The arguments are the name, lower bound, upper bound and starting value; the bounds become
    // part of the type text shown to the user.
    App::CGSConstraintVariable<float> ratio("ratio", 0, 1, 0.5f);
    EXPECT_EQ(ratio.type, "Bounded float (0, 1)");
    EXPECT_EQ(ratio.protection, CLI::Protection::noUnset);
    App::CGSConstraintVariable<int> level("level", 1, 10, 3);
    EXPECT_EQ(level.type, "Bounded int (1, 10)");
    struct Case
    {
        // The text shown is checked after accepted and refused values alike, so a refusal must
        // also leave the old value in place.
        CLI::Variable* variable;
        const char* text;
        bool accepted;
        const char* shown;
    };
    // The rows share two variables and build on each other, so their order matters: ratio goes to
    // 1, keeps it through 1.5 and -0.1, then takes 0.25 and keeps it through "x". Both bounds are
    // allowed values, and integers may be written in hexadecimal: 0xA is 10.
    const Case cases[] = {
        {&ratio, "1", true, "1"},       {&ratio, "1.5", false, "1"},  {&ratio, "-0.1", false, "1"},
        {&ratio, "0.25", true, "0.25"}, {&ratio, "x", false, "0.25"}, {&level, "0xA", true, "10"},
        {&level, "11", false, "10"},    {&level, "abc", false, "10"}, {&level, "1", true, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.variable->set(c.text), c.accepted) << c.text;
        EXPECT_EQ(c.variable->toString(), c.shown) << c.text;
    }
    // The component form sets the whole value.
    EXPECT_TRUE(level.set("x", "7"));
    EXPECT_EQ(level.value, 7);
    // The range holds for the component form as well: 70 lies above 10 and is refused.
    EXPECT_FALSE(level.set("x", "70"));
}

TEST(CGSConstraintVariable, IntegerConversionClampsAndMapsNaNToZero)
{
    // Fractions are cut toward zero, not rounded down: -2.9 gives -2, not -3.
    EXPECT_EQ(App::truncatedInt(2.9f), 2);
    EXPECT_EQ(App::truncatedInt(-2.9f), -2);
    EXPECT_EQ(App::truncatedInt(std::numeric_limits<float>::quiet_NaN()), 0);
    // Converting a float outside the range of int is undefined in C++, so such values must be
    // clamped before the cast.
    EXPECT_EQ(App::truncatedInt(1e30f), std::numeric_limits<int>::max());
    EXPECT_EQ(App::truncatedInt(-1e30f), std::numeric_limits<int>::min());
    EXPECT_TRUE(App::isXmlName("speed_2.x-y"));
    // The refused names are an empty one, a leading digit, a blank, a slash and a leading hyphen.
    // Hyphens, dots and digits are fine further on, as the name accepted above shows.
    for (const char* name : {"", "2fast", "bad name", "a/b", "-x"})
        EXPECT_FALSE(App::isXmlName(name)) << name;
}

// The entries cover the ways a definition can be read: with a full range, half a range or none,
// numbers too large for int, an unknown type, unusable names, a repeated name, no name at all, and
// groups. The line breaks inside "Top speed" and "Mass in kg" matter, as the help texts are
// compared after them.
const char* vehicleXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<class id="vehicle">
	<attributes>
		<attrib name="speed" type="Float" range="0, 10">Top
	speed</attrib>
		<attrib name="mass" type="float" range="3">Mass
    in kg</attrib>
		<attrib name="seats" type="integer" default="2.9"/>
		<attrib name="huge" type="int" range="0, 1e31" default="1e30"/>
		<attrib name="odd" type="int" range="inf, -inf"/>
		<attrib name="armed" type="Boolean" default="yes"/>
		<attrib name="paint" type="colour" default="red">   </attrib>
		<attrib name="bad name" type="float"/>
		<attrib name="2nd" type="float"/>
		<attrib name="speed" type="float"/>
		<attrib type="float"/>
		<group name="engine">
			<attrib name="power" type="float" default="100">Power</attrib>
		</group>
		<group name="x y"><attrib name="lost" type="float"/></group>
	</attributes>
</class>
)";

// Each test starts with the definitions "vehicle" and "plain" on disk and scanned; the document's
// XML then picks one by the name of its root element.
class CGSClassDefTest : public CGSTest
{
protected:
    void SetUp() override
    {
        CGSTest::SetUp();
        write("classes/vehicle.xml", vehicleXml);
        write("classes/bad id.xml", "<class id=\"a b\"/>");
        write("classes/plain.xml", "<class/>");
        // The base SetUp() made its class before these files existed, so it is made again to scan
        // them. The assignment destroys the old class, so App::resourceClasses must be pointed at
        // the new one before anything uses it.
        cgs = std::make_unique<App::CGSClass>(folder / "classes");
        App::resourceClasses = {cgs.get()};
        cgs->registerExtensions();
        printed();
    }

    // A document of one object whose XML text is the given one.
    App::CGSFile* document(const char* xml, const char* name = "truck")
    {
        // The geometry is local; adopt() moves it into a registered document that TearDown()
        // unloads. The XML is not checked here, so tests may pass unknown classes or broken text.
        Geometry geometry;
        geometry.object_field.setSize(1);
        geometry.object_field[0].name = "body";
        geometry.xml = xml;
        geometry.remap(-1);
        return adopt(geometry, name);
    }
    // A missing variable gives "<missing>", which differs from the text of an empty string
    // variable, since strings are shown in quotes.
    static std::string value(const std::string& path)
    {
        const CLI::Variable* variable = CLI::interpretor().lookupVariable(path.c_str());
        return variable ? variable->toString().c_str() : "<missing>";
    }
    static std::string help(const std::string& path)
    {
        const CLI::Variable* variable = CLI::interpretor().lookupVariable(path.c_str());
        const StringTemplate<char>* text = variable ? CLI::findHelpText(variable) : nullptr;
        return text ? text->c_str() : "<none>";
    }
};

TEST_F(CGSClassDefTest, ScanLeavesOutIdsThatAreNoXmlNames)
{
    ASSERT_EQ(cgs->class_defs.count(), 2u);
    // The definition without an id goes by its file's name, "plain". The order matters to later
    // tests, which pick "vehicle" as entry 1.
    EXPECT_EQ(cgs->class_defs.at(0)->id, "plain");
    EXPECT_EQ(cgs->class_defs.at(1)->id, "vehicle");
}

// The program's class scans "classes" in the working folder: in a process whose working folder is gone it
// is made all the same, without definitions.
TEST(CGSClassScan, WithoutAWorkingFolderTheProgramsClassHasNoDefinitions)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path gone = fs::temp_directory_path() / ("vestrel_gone_" + std::to_string(::getpid()));
    fs::create_directories(gone);
    // The statement runs in a child process, so the test program keeps its own working folder. The
    // child reports through its exit code, 0 for no definitions, and std::_Exit leaves without
    // running destructors or exit handlers.
    EXPECT_EXIT(
        {
            fs::current_path(gone);
            fs::remove(gone);
            std::_Exit(App::cgsClass().class_defs.count() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The child normally has removed the folder already; this call covers a child that ended
    // early, and the error code keeps it from throwing.
    std::error_code ignored;
    fs::remove(gone, ignored);
}

TEST_F(CGSClassDefTest, DefinitionBuildsTypedVariablesWithHelp)
{
    document("<vehicle/>");
    const Lines lines = printed();
    // Four entries are refused with a line each: two bad names, the second "speed" and the group
    // "x y", whose attribute is lost with it. The attribute without a name is left out silently.
    // The fifth line reports the import.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Unable to set variable 'bad name' (not an XML name)");
    EXPECT_EQ(lines[1], "Unable to set variable '2nd' (not an XML name)");
    // rfind() with position 0 tests for a prefix, so the reason inside the parentheses is left
    // open.
    EXPECT_EQ(lines[2].rfind("Unable to set variable 'speed' (", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Unable to set variable 'x y' (not an XML name)");
    EXPECT_EQ(lines[4], "ClassDef imported from geometry");
    struct Case
    {
        const char* name;
        const char* type;
        const char* shown;
    };
    // Without a default, "speed" starts in the middle of 0 to 10, at 5. The default 2.9 is cut to
    // 2 for an integer. The bounds and default of "huge" are clamped to the largest int, and
    // infinite bounds become the int limits in the order given. A range of one number sets no
    // bounds, and an unknown type becomes a string.
    const Case cases[] = {
        {"current", "String", "'vehicle'"},
        {"speed", "Bounded float (0, 10)", "5"},
        {"mass", "Float", "0.5"},
        {"seats", "Integer", "2"},
        {"huge", "Bounded int (0, 2147483647)", "2147483647"},
        {"odd", "Bounded int (2147483647, -2147483648)", "0"},
        {"armed", "Boolean", "true"},
        {"paint", "String", "'red'"},
        {"engine/power", "Float", "100"},
    };
    for (const Case& c : cases) {
        const CLI::Variable* variable =
            CLI::interpretor().lookupVariable(("/truck/classdef/" + std::string(c.name)).c_str());
        ASSERT_NE(variable, nullptr) << c.name;
        EXPECT_EQ(variable->type, c.type) << c.name;
        EXPECT_EQ(variable->toString(), c.shown) << c.name;
    }
    // Line breaks and indentation inside the text shrink to one blank. The default is quoted from
    // the definition, so it is empty here although the variable starts at 5.
    EXPECT_EQ(help("/truck/classdef/speed"), "Top speed\nDefault value is ''");
    EXPECT_EQ(help("/truck/classdef/mass"), "Mass in kg\nDefault value is ''");
    // The text of "paint" is blank, so there is no help at all, not even the line with the default
    // "red".
    EXPECT_EQ(help("/truck/classdef/paint"), "<none>");
    EXPECT_EQ(help("/truck/classdef/engine/power"), "Power\nDefault value is '100'");
    // Neither line may change anything: 11 is above the range, and "current" cannot be set to
    // another class by assignment.
    type({"/truck/classdef/speed = 11", "/truck/classdef/current = x"});
    EXPECT_EQ(value("/truck/classdef/speed"), "5");
    EXPECT_EQ(value("/truck/classdef/current"), "'vehicle'");
}

TEST_F(CGSClassDefTest, ValuesTravelInTheGeometryAndSurviveRebuilds)
{
    App::CGSFile* doc = document("<vehicle><speed value=\"7.5\"/><paint>blue &amp; green</paint>"
                                 "<engine><power value=\"80\"/></engine><ghost value=\"1\"/></vehicle>");
    printed();
    // Numbers are read from the "value" attribute, while the string is read from the element's
    // text, with "&amp;" decoded. Groups nest as elements do.
    EXPECT_EQ(value("/truck/classdef/speed"), "7.5");
    EXPECT_EQ(value("/truck/classdef/paint"), "'blue & green'");
    EXPECT_EQ(value("/truck/classdef/engine/power"), "80");
    // A value set on the console stays through a structural rebuild and goes into the saved file.
    type({"/truck/classdef/seats = 4", "cd /truck/classdef/engine"});
    // The rebuild makes the folders anew, so both the edited value and the focus inside "engine"
    // have to be carried across it.
    doc->prepareGeometryChange();
    doc->refreshAfterGeometryChange();
    EXPECT_EQ(value("/truck/classdef/seats"), "4");
    EXPECT_EQ(focusPath(), "/truck/classdef/engine");
    printed();
    type({"/truck/saveAs saved"});
    EXPECT_EQ(printed().front(), "Warning: Node 'attrib' does not provide the required features");
    Geometry reread;
    ASSERT_TRUE(reread.loadFromFile((folder / "saved.cgs").string().c_str()));
    // The saved text is composed from the definition, in its order, not copied from the document:
    // "ghost" is gone, attributes the document never set appear with their defaults, and "speed"
    // appears once for each of its two entries.
    EXPECT_EQ(std::string(reread.xml.c_str()),
              "<vehicle><speed value=\"7.5\"/><mass value=\"0.5\"/><seats value=\"4\"/><huge "
              "value=\"2147483647\"/><odd value=\"0\"/><armed value=\"true\"/><paint>blue &amp; "
              "green</paint><speed value=\"7.5\"/><engine><power value=\"80\"/></engine></vehicle>");
}

TEST_F(CGSClassDefTest, TextsOfUnknownClassesStayUntilAClassIsChosen)
{
    App::CGSFile* doc = document("<truck><a value=\"1\"/></truck>");
    // No definition has the id "truck", so there is no folder to edit values in, and the save must
    // write the text back unchanged or the user would lose it.
    EXPECT_EQ(printed(), Lines{"Unable to find requested cgs class 'truck'"});
    EXPECT_EQ(CLI::interpretor().lookupFolder("/truck/classdef"), nullptr);
    type({"/truck/saveAs kept"});
    Geometry reread;
    ASSERT_TRUE(reread.loadFromFile((folder / "kept.cgs").string().c_str()));
    EXPECT_EQ(std::string(reread.xml.c_str()), "<truck><a value=\"1\"/></truck>");
    printed();
    // This text cannot be parsed at all, which is reported by a different line than an unknown
    // class. The first document stays registered beside it, and doc still refers to that one.
    document("<broken", "broken");
    EXPECT_EQ(printed().front().rfind("Failed to parse info XML content: ", 0), 0u);
    // Choosing "None" drops the text; choosing a class builds its folder and focuses it.
    doc->selectClassDef(nullptr, true);
    EXPECT_EQ(value("/truck/classdef/current"), "'none'");
    EXPECT_EQ(focusPath(), "/truck/classdef");
    // Choosing a class changes the folder; storeClassValues() then writes the choice into the
    // geometry's XML, so it must run before the text is compared.
    doc->storeClassValues();
    EXPECT_EQ(doc->geometry.xml, "");
    doc->selectClassDef(cgs->class_defs.at(1), true);
    EXPECT_EQ(value("/truck/classdef/current"), "'vehicle'");
    doc->storeClassValues();
    // The old text was dropped with "None", so the new one starts from the definition's defaults,
    // "speed" again at 5. The prefix is enough to show this.
    EXPECT_EQ(std::string(doc->geometry.xml.c_str()).rfind("<vehicle><speed value=\"5\"/>", 0), 0u);
    // A geometry with empty XML names no class and gets no "classdef" folder.
    Geometry bare;
    adopt(bare, "bare");
    EXPECT_EQ(CLI::interpretor().lookupFolder("/bare/classdef"), nullptr);
}

TEST_F(CGSClassDefTest, ExportToWritesTheValuesAsADocument)
{
    document("<vehicle><speed value=\"2\"/></vehicle>");
    // A folder that already has the export's name makes the third export fail; the fourth fails
    // because its parent folder does not exist.
    fs::create_directories(folder / "dir.xml");
    type({"/truck/classdef/exportTo out.XML", "/truck/classdef/exportTo out", "/truck/classdef/exportTo dir",
          "/truck/classdef/exportTo missing/x"});
    // A refusal is followed by the system's reason on a line of its own.
    Lines lines;
    // The flag keeps the line right after a failure, which holds the reason and has no prefix of
    // its own. "Is a directory" is kept this way and then clears the flag, so unrelated lines stay
    // out.
    bool afterFailure = false;
    for (const std::string& line : printed()) {
        if (line.rfind("Class definition", 0) == 0 || line.rfind("Failed", 0) == 0 || afterFailure)
            lines.push_back(line);
        afterFailure = line.rfind("Failed", 0) == 0;
    }
    ASSERT_EQ(lines.size(), 6u);
    // An extension is recognised whatever its case, so "out.XML" stays as typed, while a name
    // without one gets ".xml".
    EXPECT_EQ(lines[0], "Class definition successfully exported to 'out.XML'");
    EXPECT_EQ(lines[1], "Class definition successfully exported to 'out.xml'");
    EXPECT_EQ(lines[2].rfind("Failed to write to 'dir.xml': ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Is a directory");
    EXPECT_EQ(lines[4].rfind("Failed to write to 'missing/x.xml': ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "No such file or directory");
    // The failed export must leave the folder that was in its way untouched.
    EXPECT_TRUE(fs::is_directory(folder / "dir.xml"));
    XML::Container exported;
    exported.loadFromFile((folder / "out.xml").string().c_str());
    EXPECT_EQ(exported.root.name, "vehicle");
    // Starting from 0 makes sure that the 2 really comes from the file. The path given to find()
    // includes the root element.
    float speed = 0;
    EXPECT_TRUE(XML::query(exported.find("vehicle/speed"), "value", speed));
    EXPECT_EQ(speed, 2.f);
    // The document never set "power", so its presence shows that defaults are exported too.
    EXPECT_NE(exported.find("vehicle/engine/power"), nullptr);
}

// Once the exported file is in place the export is done: a folder that cannot be opened to sync it
// afterwards gives one warning line before the line of success.
TEST_F(CGSClassDefTest, AnExportWhoseFolderCannotBeSyncedIsDoneWithAWarning)
{
    document("<vehicle><speed value=\"2\"/></vehicle>");
    printed();
    {
        // The object lives just for this block, so its effect ends before the file is read back
        // below.
        const SaveTargets::UnopenableFolders unopenable;
        type({"/truck/classdef/exportTo out"});
    }
    // The export's own lines end the console.
    const Lines lines = printed();
    // Checked first because the comparison below steps back two lines from the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              Lines({"Saved 'out.xml', but its folder could not be synced: Permission denied",
                     "Class definition successfully exported to 'out.xml'"}));
    // The warning concerns the folder alone; the exported file itself must be there and readable.
    XML::Container exported;
    exported.loadFromFile((folder / "out.xml").string().c_str());
    EXPECT_EQ(exported.root.name, "vehicle");
}

} // namespace
