// Shared entry of every test executable: fatal assertions end the process, so death tests
// must re-execute the binary rather than fork a process that holds other threads' locks.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
