// Shared entry of every test executable: fatal assertions end the process, so death tests
// must re-execute the binary rather than fork a process that holds other threads' locks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A display test that ctest runs holds one of the "displays" (cmake/VestrelTargets.cmake), given as
// "id:<id>,slots:1": it draws on the server scripts/with_displays.sh started for that id, which no
// other test uses meanwhile, or on DISPLAY's for id 0 when there is no such server. False when the id
// has no server.
bool takeAssignedDisplay()
{
    const char* assigned = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (assigned == nullptr)
        return true;
    const std::string text = assigned;
    const std::string id = text.rfind("id:", 0) == 0 ? text.substr(3, text.find(',') - 3) : "";
    const std::string variable = "VESTREL_DISPLAY_" + id;
    if (const char* server = std::getenv(variable.c_str()); server != nullptr && !id.empty())
        return setenv("DISPLAY", server, 1) == 0;
    if (id == "0")
        return true;
    std::fprintf(stderr,
                 "ctest gave this test the display '%s', which has no server: %s is not set "
                 "(scripts/with_displays.sh sets it)\n",
                 assigned, variable.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!takeAssignedDisplay())
        return 1;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
