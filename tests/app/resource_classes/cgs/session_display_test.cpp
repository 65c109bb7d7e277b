// The geometry editor end to end: the built program under Xvfb shows the sample buggy and trailer side
// by side while the console focus moves between their folders, and each window shows the focus only
// while it lies in its own document, drawn again at every move; the trailer's textures reduced to two
// pixels a side are drawn in the colours of their reduced images.
#include "app/program_support.h"
#include "image/generic_image.h"
#include "image/image_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

using AppTesting::TGeometry;
using ScreenSupport::TPicture;

class GeometrySession : public AppTesting::ProgramTest
{
protected:
    // Moves the shown window of the name to the screen point; its rectangle there.
    static TGeometry place(const std::string& name, int x, int y)
    {
        geometryOf(name);
        EXPECT_EQ(shell("timeout 60 xdotool search --onlyvisible --name '^" + name + "$' windowmove --sync " +
                        std::to_string(x) + " " + std::to_string(y)),
                  0);
        return geometryOf(name);
    }
    static TPicture grab(const TGeometry& area)
    {
        return ScreenSupport::grab(area.x, area.y, area.width, area.height);
    }
};

// With the focus in a material or object folder of one document, that window shows the part over a
// faded rest and the other draws as without a focus; each "cd" draws again at once every window whose
// picture it changes (a window left faded would stay so), and unloading the focused document leaves the
// other as it was.
TEST_F(GeometrySession, TheFocusShowsOnlyInItsDocumentsWindowAndEveryMoveIsDrawnAtOnce)
{
    const pid_t child = start({"samples/buggy.cgs", "samples/trailer.cgs"});
    ASSERT_TRUE(waitFor("System ready.\n"));
    // The pointer rests outside every window; the two documents stand beside the console, one above the
    // other.
    xdotool("mousemove 1270 1010");
    const TGeometry buggy = place("buggy", 620, 40);
    const TGeometry trailer = place("trailer", 620, 500);
    ASSERT_GT(buggy.width, 0);
    ASSERT_GT(trailer.width, 0);
    EXPECT_TRUE(waitUntilShown(buggy));
    EXPECT_TRUE(waitUntilShown(trailer));
    const TPicture buggyPlain = grab(buggy);
    const TPicture trailerPlain = grab(trailer);
    struct TRow
    {
        const char* line;
        bool buggyShowsFocus, trailerShowsFocus;
    };
    const TRow rows[] = {
        {"cd /trailer/materials/planks", false, true},
        {"cd /buggy/materials/paint", true, false},
        {"cd /", false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.line);
        type(row.line);
        const TPicture buggyNow = grab(buggy);
        const TPicture trailerNow = grab(trailer);
        EXPECT_EQ(differingPixels(buggyNow, buggyPlain) > 0, row.buggyShowsFocus);
        EXPECT_EQ(differingPixels(trailerNow, trailerPlain) > 0, row.trailerShowsFocus);
        EXPECT_EQ(drawnAgain(buggy, buggyNow), 0u) << "the buggy shows what it no longer draws";
        EXPECT_EQ(drawnAgain(trailer, trailerNow), 0u) << "the trailer shows what it no longer draws";
    }
    type("cd /trailer/objects/body");
    type("/trailer/unload");
    EXPECT_EQ(differingPixels(grab(buggy), buggyPlain), 0u);
    EXPECT_EQ(drawnAgain(buggy, buggyPlain), 0u);
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

// "limitTextureExponent 1" leaves the trailer's blue planks an RGB image of 2 x 2 pixels, whose rows of six
// bytes a texture upload must not read as rows of eight. Lit, a pixel of the texture is a share of its
// colour with grey added: every coloured pixel drawn (the rest is grey background, tyres and text) points
// the way the reduced image's colour does from its grey part, and the planks cover much of the window.
TEST_F(GeometrySession, TexturesReducedToTwoPixelsASideAreDrawnInTheColoursOfTheirImages)
{
    const pid_t child = start({"samples/trailer.cgs"});
    ASSERT_TRUE(waitFor("System ready.\n"));
    xdotool("mousemove 1270 1010");
    const TGeometry trailer = place("trailer", 620, 40);
    ASSERT_GT(trailer.width, 0);
    type("cd /trailer/materials");
    ASSERT_TRUE(typeAndWaitFor("limitTextureExponent 1", "downsampling\n"));
    ASSERT_TRUE(typeAndWaitFor("planks/layer0/exportTexture reduced", "Done.\n"));
    GenericImage reduced;
    ImageFormat::loadFile((folder / "reduced.png").c_str(), reduced);
    ASSERT_EQ(reduced.width(), 2u);
    ASSERT_EQ(reduced.height(), 2u);
    ASSERT_EQ(reduced.channels(), 3u);
    // The colour's own part: what is left once its grey part is taken away, of length 1.
    const auto hue = [](const std::uint8_t* rgb) {
        const int grey = std::min({rgb[0], rgb[1], rgb[2]});
        std::array<double, 3> part{double(rgb[0] - grey), double(rgb[1] - grey), double(rgb[2] - grey)};
        const double length = std::hypot(part[0], part[1], part[2]);
        for (double& value : part)
            value = length > 0 ? value / length : 0;
        return part;
    };
    std::vector<std::array<double, 3>> imageHues;
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 2; ++x)
            imageHues.push_back(hue(reduced.pixel(x, y)));

    EXPECT_TRUE(waitUntilShown(trailer));
    const TPicture drawn = grab(trailer);
    ASSERT_FALSE(drawn.empty());
    std::size_t coloured = 0, strayed = 0;
    for (std::size_t at = 0; at + 2 < drawn.rgb.size(); at += 3) {
        const std::uint8_t* pixel = &drawn.rgb[at];
        if (std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]}) < 32)
            continue;
        ++coloured;
        const std::array<double, 3> pixelHue = hue(pixel);
        const bool matches = std::any_of(imageHues.begin(), imageHues.end(), [&](const auto& imageHue) {
            return pixelHue[0] * imageHue[0] + pixelHue[1] * imageHue[1] + pixelHue[2] * imageHue[2] > 0.97;
        });
        strayed += matches ? 0 : 1;
    }
    EXPECT_GT(coloured, drawn.rgb.size() / 3 / 20) << "the planks are not drawn";
    EXPECT_EQ(strayed, 0u) << "of " << coloured << " coloured pixels";
    EXPECT_EQ(drawnAgain(trailer, drawn), 0u);
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

} // namespace
