// A program of its own, since it replaces operator new: the XML reader with one allocation failing, for
// every allocation a read makes, from memory and from a file, on a nested document and on a damaged one.
// A read either ends as a read with enough memory ends, or with the standard allocation failure; nothing
// else, and nothing read out of bounds on the way.
#include "io/xml.h"

#include "general/exception.h"
#include "string/string_buffer.h"
#include "support/allocation_sweep.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

namespace {

// Nested past the reader's first block of levels, with declarations, comments, texts around the
// children, references and an element with more attributes than are searched without an index.
const char* const nested = R"(<?xml version="1.0" encoding="UTF-8" ?>
<map version="1">
	<!-- the map's info -->
	<info name="x &amp; y" a="1" b="2" c="3" d="4" e="5" f="6" g="7" h="8" i="9">in&lt;fo</info> after
	<data>
		<import file="a.cgs"/>
		<import file='b.gra'>text<!-- cut -->joined</import>
		<tracks><track><nodes><node><slot><end><stub name="s" inbound="1"/></end></slot></node></nodes>
		</track></tracks>
	</data>
	<environment gravity="0,-9.81,0"><light type="sun"/><light type="lamp"/></environment>
</map>
)";

// Damaged at its end: an element is still open.
const char* const damaged =
    R"(<map><data><import file="a.cgs"/><tracks><track><nodes><node name="n">text</nodes>)";

// The tree written out with its texts as they stand, to compare one read with another.
std::string flat(XML::Node& root)
{
    StringBuffer buffer;
    XML::Node::writeTo(buffer, root, XML::Flat, 0);
    return buffer.toString().c_str();
}

// How a read ended: "tree: " and the tree it left, or "fault: " and the format fault's message.
std::string outcomeOf(XML::Container& container, const std::function<void(XML::Container&)>& read)
{
    try {
        read(container);
    } catch (const Except::IO::DriveAccess::FileFormatFault& fault) {
        return std::string("fault: ") + fault.message();
    }
    return "tree: " + flat(container.root);
}

struct TReadCase
{
    const char* name;
    const char* text;
    bool fromFile;
    // What a read with enough memory gives starts with this.
    const char* outcome;
};

class XmlAllocationSweep : public testing::TestWithParam<TReadCase>
{
};

TEST_P(XmlAllocationSweep, EveryReadEndsAsItsCleanReadOrOutOfMemory)
{
    const TReadCase& entry = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.write("document.xml", entry.text);
    const auto read = [&](XML::Container& container) {
        if (entry.fromFile)
            container.loadFromFile(path.c_str());
        else
            container.loadFromMemory(entry.text);
    };
    XML::Container clean;
    const std::string expected = outcomeOf(clean, read);
    ASSERT_TRUE(expected.starts_with(entry.outcome)) << expected;
    AllocationSweep::sweep([&](std::uint64_t failing) {
        XML::Container container;
        std::string outcome;
        bool outOfMemory = false;
        const bool failed = AllocationSweep::failingAt(failing, [&] {
            try {
                outcome = outcomeOf(container, read);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        });
        // Another failure must not be taken for lack of memory, nor lack of memory for anything else.
        EXPECT_EQ(outOfMemory, failed);
        if (!outOfMemory) {
            EXPECT_EQ(outcome, expected);
        }
        // What it left is a tree the writer takes, and the container reads again.
        flat(container.root);
        EXPECT_EQ(outcomeOf(container, read), expected);
        return failed;
    });
}

INSTANTIATE_TEST_SUITE_P(Documents, XmlAllocationSweep,
                         testing::Values(TReadCase{"NestedFromMemory", nested, false, "tree: <map"},
                                         TReadCase{"NestedFromFile", nested, true, "tree: <map"},
                                         TReadCase{"DamagedFromMemory", damaged, false,
                                                   "fault: XML: Did not return to root level"}),
                         [](const testing::TestParamInfo<TReadCase>& info) { return info.param.name; });

} // namespace
