// Road tracks in the built program under Xvfb: the sample circuit opens with its bent road, a node
// moved by typing its position, a node made with the N key in the map's window, a connection made with
// "connect", and the map saved, unloaded and loaded again with all of it.
#include "app/program_support.h"

#include <string>

namespace {

namespace fs = std::filesystem;
using AppTesting::read;

class RoadTrackSession : public AppTesting::ProgramTest
{
};

TEST_F(RoadTrackSession, TypeMoveAddConnectSaveAndReload)
{
    const pid_t child = start({(folder / "samples" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    const AppTesting::TGeometry window = geometryOf("circuit");
    ASSERT_GT(window.width, 0);

    type("/circuit/xtracks/road/nodes/node0/position = -12,0,13");
    type("cd /circuit/xtracks/road");
    xdotool("search --sync --name '^circuit$' windowfocus sleep 0.5 key n");
    type("connect node5 node0 samples/road.gra");
    type("connect node5 node5");
    ASSERT_TRUE(waitFor("Nodes are identical")) << read(folder / "out.txt");
    EXPECT_GT(screenshotColours(window, "road_track_session.png"), 20);

    type("/circuit/saveAs level");
    ASSERT_TRUE(waitFor("successfuly saved")) << read(folder / "out.txt");
    type("/circuit/unload");
    type("/load level.map");
    ASSERT_TRUE(waitFor("'level' loaded")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);

    const std::string saved = read(folder / "level.map");
    EXPECT_NE(saved.find("<node id=\"0\" name=\"node0\" position=\"-12,0,13\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<node id=\"5\" name=\"node5\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<connection id=\"6\" name=\"connection6\""), std::string::npos) << saved;
    const std::string transcript = read(folder / "out.txt");
    EXPECT_EQ(transcript.find("Unable to bend"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Error"), std::string::npos) << transcript;
}

} // namespace
