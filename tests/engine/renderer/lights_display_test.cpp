// Lights on Mesa: each step's slot table is checked together with the GL light state read back, the
// light table keeps its bound lights when it is resized, and two windows' renderers keep separate
// slot tables.
#include "engine/renderer/opengl.h"

#include "engine/gl_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;
using EngineDisplay::GlWindow;

// Each test works on a fresh renderer. Lights are told apart by a diffuse code, so one list of
// floats describes both the renderer's slot table and GL's own light state, and the two can be
// compared with the same expected value.
class Lights : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        display = std::make_unique<Display<OpenGL>>();
        display->initialize();
    }
    void TearDown() override
    {
        // The lights are dropped while the window's context still exists, and before the renderer
        // that owns the groups is destroyed.
        display->resetLighting();
        display.reset();
        // The limit is a static that outlives the renderer. A test may lower it, so it goes back
        // to 8 here for the next one.
        Extension::max_lights = 8;
        GlTest::TearDown();
    }

    // Light i is colour-coded by its diffuse red channel.
    Light* createCoded(float code, bool enable)
    {
        // Created disabled so that the code is in place before enableLight gives the light its
        // slot. The diffuse array is written directly, with no setter that could pass a later
        // change on to GL.
        Light* light = display->createLight(false);
        light->diffuse[0] = code;
        if (enable)
            display->enableLight(light);
        return light;
    }

    // The slot table as the diffuse codes of its lights, and what GL holds in the light slots.
    static std::vector<float> table(const OpenGL& renderer)
    {
        std::vector<float> codes;
        // The loop stops at activeLightCount because activeLights.count() is the capacity of the
        // table: with three lights enabled it is still 8.
        for (unsigned i = 0; i < renderer.activeLightCount; ++i) {
            // The back reference is checked as well. A light that moved down in the table without
            // its own slot being updated fails here, even if the codes are in the right order.
            EXPECT_EQ(renderer.activeLights[i]->slot, std::int32_t(i));
            codes.push_back(renderer.activeLights[i]->diffuse[0]);
        }
        return codes;
    }
    // Reads up to the first disabled slot, so a gap shortens the result: with GL_LIGHT0 and
    // GL_LIGHT2 on and GL_LIGHT1 off it holds one code. Use enabledSlots where the state of the
    // later slots matters.
    static std::vector<float> glSlots()
    {
        std::vector<float> codes;
        for (GLenum slot = GL_LIGHT0; slot < GL_LIGHT0 + 8; ++slot) {
            if (!glIsEnabled(slot))
                break;
            // GL writes four floats for GL_DIFFUSE, so the array needs all four although just the
            // red one is used.
            GLfloat diffuse[4];
            glGetLightfv(slot, GL_DIFFUSE, diffuse);
            codes.push_back(diffuse[0]);
        }
        return codes;
    }
    static std::vector<bool> enabledSlots()
    {
        std::vector<bool> enabled;
        for (GLenum slot = GL_LIGHT0; slot < GL_LIGHT0 + 8; ++slot)
            enabled.push_back(glIsEnabled(slot));
        return enabled;
    }

    // Held by pointer so that it is built after GlTest::SetUp and destroyed before
    // GlTest::TearDown.
    std::unique_ptr<Display<OpenGL>> display;
};

using Codes = std::vector<float>;

TEST_F(Lights, SlotsFollowEnablingAndDisablingStepByStep)
{
    // Holds the lights by creation, not by slot. After the fifth step lights[0] is the light coded
    // 0.1, yet it sits in slot 2.
    std::vector<Light*> lights;
    struct TStep
    {
        const char* what;
        std::function<void()> action;
        Codes slots;
    };
    // Each step starts from the state the one before it left, so the order of the entries matters.
    // The actions run later, in the loop, and reach lights and display through their captures.
    const TStep steps[] = {
        {"first light enabled", [&] { lights.push_back(createCoded(0.1f, true)); }, {0.1f}},
        {"two more",
         [&] {
             lights.push_back(createCoded(0.2f, true));
             lights.push_back(createCoded(0.3f, true));
         },
         {0.1f, 0.2f, 0.3f}},
        {"slot 0 disabled: the others move down and GL_LIGHT2 goes off",
         [&] { display->disableLight(lights[0]); },
         {0.2f, 0.3f}},
        {"disabling a disabled light changes nothing",
         [&] { display->disableLight(lights[0]); },
         {0.2f, 0.3f}},
        {"enabled again at the end", [&] { display->enableLight(lights[0]); }, {0.2f, 0.3f, 0.1f}},
        {"discarded while enabled",
         [&] {
             display->discardLight(lights[1]);
             lights.erase(lights.begin() + 1);
         },
         {0.3f, 0.1f}},
    };
    for (const TStep& step : steps) {
        step.action();
        EXPECT_EQ(table(*display), step.slots) << step.what;
        EXPECT_EQ(glSlots(), step.slots) << step.what;
    }
    // Group order and slot order differ now. The group still has 0.1 before 0.3, so 0.3 is at
    // index 1, while in the slots 0.3 comes first and the light that was enabled again, 0.1, is in
    // slot 1.
    EXPECT_EQ(display->activeGroup->count(), 2u);
    EXPECT_EQ(lights[1]->indexInGroup, 1u);
    EXPECT_EQ(lights[0]->slot, 1);
}

TEST_F(Lights, TheNinthLightFindsNoSlot)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(display->createLight(true)->slot, i);
    Light* ninth = display->createLight(true);
    // A light without a slot is marked with -1 but still belongs to the group, so discardAllLights
    // also has to cope with a light that was never in the table.
    EXPECT_EQ(ninth->slot, -1);
    EXPECT_EQ(display->activeLightCount, 8u);
    display->discardAllLights();
    EXPECT_EQ(display->activeLightCount, 0u);
    EXPECT_EQ(display->activeGroup->count(), 0u);
    // enabledSlots is used because glSlots would return an empty list as soon as GL_LIGHT0 is off,
    // whatever the other seven slots hold.
    EXPECT_EQ(enabledSlots(), std::vector<bool>(8, false));
}

TEST_F(Lights, SendsAttributesAndPositionsByType)
{
    Light* light = display->createLight(true);
    light->type = Light::Direct;
    // For a directional light GL wants the vector towards the light. The direction is therefore
    // normalised and reversed: (0, 0, -2) becomes (0, 0, -1) and is stored as position (0, 0, 1).
    light->setDirection(0, 0, -2);
    EXPECT_FLOAT_EQ(light->position[2], 1);
    EXPECT_FLOAT_EQ(light->position[0], 0);
    EXPECT_TRUE(light->positionDirty); // lighting is off

    Light* spot = display->createLight(true);
    spot->type = Light::Spot;
    spot->spotCutoff = 30;
    spot->spotExponent = 7;
    // A spot keeps its direction unreversed in spotDirection: (0, 0, -2) is just normalised to (0,
    // 0, -1).
    spot->setDirection(0, 0, -2);
    EXPECT_FLOAT_EQ(spot->spotDirection[2], -1);
    EXPECT_TRUE(spot->attributesDirty);
    const float placed[3] = {1, 2, 3};
    spot->setPosition(placed);

    // Everything held back while lighting was off is sent by this call, which clears the dirty
    // marks.
    display->enableLighting();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(light->positionDirty);
    EXPECT_FALSE(spot->attributesDirty);
    // Large enough for the longest answer, GL_POSITION. The cutoff and exponent queries fill
    // value[0] and leave the rest as it was.
    GLfloat value[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, value);
    EXPECT_FLOAT_EQ(value[2], 1);
    EXPECT_FLOAT_EQ(value[3], 0); // a direction
    glGetLightfv(GL_LIGHT1, GL_POSITION, value);
    EXPECT_FLOAT_EQ(value[1], 2);
    EXPECT_FLOAT_EQ(value[3], 1);
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, value);
    EXPECT_FLOAT_EQ(value[0], 30);
    glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, value);
    EXPECT_FLOAT_EQ(value[0], 7);
    glGetLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, value);
    EXPECT_FLOAT_EQ(value[2], -1);
    // The directional light must have the cutoff 180, which in GL means no cone; 30 here would
    // mean that the spot's attributes reached the wrong slot.
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, value);
    EXPECT_FLOAT_EQ(value[0], 180);

    // While lighting is on, changes go out at once, transformed by the current modelview matrix.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL stores a position in eye coordinates, so x = 1 moved by 10 reads back as 11.
    glTranslatef(10, 0, 0);
    const float moved[3] = {1, 0, 0};
    spot->setPosition(moved);
    EXPECT_FALSE(spot->positionDirty);
    glGetLightfv(GL_LIGHT1, GL_POSITION, value);
    EXPECT_FLOAT_EQ(value[0], 11);
    glLoadIdentity();
}

TEST_F(Lights, ACameraLoadResendsPositionsWhenLightingIsOn)
{
    Light* light = display->createLight(true);
    const float placed[3] = {0, 1, 0};
    light->setPosition(placed);
    display->enableLighting();
    Aspect aspect;
    // The indices divisible by 5 (0, 5, 10 and 15) are the diagonal of a 4x4 matrix, so this is
    // the identity.
    for (int i = 0; i < 16; ++i)
        aspect.view[i] = i % 5 == 0 ? 1.0f : 0.0f;
    aspect.view[12] = 5; // a translation by (5, 0, 0)
    // loadCamera scales the viewport by the display's size, which this fixture's SetUp leaves
    // unset.
    display->width = 400;
    display->height = 300;
    display->loadCamera(aspect);
    // The mark is cleared because the load has resent the positions itself: (0, 1, 0) moved by the
    // view gives the (5, 1, 0) read back below.
    EXPECT_FALSE(display->matrixChanged);
    GLfloat value[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, value);
    EXPECT_FLOAT_EQ(value[0], 5);
    EXPECT_FLOAT_EQ(value[1], 1);
    glLoadIdentity();
}

TEST_F(Lights, GroupsSwitchTheirLightsIntoTheSlots)
{
    createCoded(0.1f, true);
    createCoded(0.2f, true);
    createCoded(0.3f, true);
    // Group 0 exists from the start, so new ids begin at 1. Creating a group does not select it:
    // the three lights stay in group 0.
    const unsigned group = display->createLightGroup();
    EXPECT_EQ(group, 1u);
    const unsigned second = display->createLightGroup();
    EXPECT_EQ(second, 2u);
    EXPECT_FALSE(display->selectLightGroup(7));

    ASSERT_TRUE(display->selectLightGroup(second));
    Light* only = createCoded(0.5f, true);
    // This light joins the second group without being enabled, so it must not show up in the
    // slots.
    createCoded(0.6f, false);
    EXPECT_EQ(table(*display), Codes{0.5f});
    EXPECT_EQ(glSlots(), Codes{0.5f});
    // Three slots were in use before the switch and one is now, so the switch also had to turn
    // GL_LIGHT1 and GL_LIGHT2 off.
    EXPECT_EQ(enabledSlots(), (std::vector<bool>{true, false, false, false, false, false, false, false}));

    ASSERT_TRUE(display->selectLightGroup(0));
    EXPECT_EQ(table(*display), (Codes{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(glSlots(), (Codes{0.1f, 0.2f, 0.3f}));
    // The inactive group's light keeps its enabled mark.
    EXPECT_NE(only->slot, -1);
    EXPECT_TRUE(display->selectLightGroup(0));

    // Group 0 cannot be discarded: the count stays 3, for the ids 0, 1 and 2.
    display->discardLightGroup(0);
    EXPECT_EQ(display->groups.count(), 3u);
    ASSERT_TRUE(display->selectLightGroup(second));
    // Discarding the active group falls back to group 0, whose three lights return to the slots.
    display->discardLightGroup(second);
    EXPECT_EQ(display->activeGroupId, 0u);
    EXPECT_EQ(glSlots(), (Codes{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(display->groups.count(), 2u);

    display->resetLighting();
    EXPECT_EQ(display->groups.count(), 1u);
    EXPECT_EQ(display->nextGroupId, 1u);
    EXPECT_EQ(display->activeLightCount, 0u);
    EXPECT_EQ(enabledSlots(), std::vector<bool>(8, false));
}

TEST_F(Lights, AResizedTableKeepsTheLightsThatFit)
{
    // The products for the first four lights round to the same floats as the literals 0.1f to
    // 0.4f, which lets the table be compared exactly below.
    for (int i = 0; i < 6; ++i)
        createCoded(0.1f * float(i + 1), true);
    Extension::max_lights = 4;
    // SetUp has already initialized this renderer with room for 8, so the second call resizes a
    // table in use.
    display->initialize();
    EXPECT_EQ(display->activeLights.count(), 4u);
    EXPECT_EQ(display->activeLightCount, 4u);
    EXPECT_EQ(table(*display), (Codes{0.1f, 0.2f, 0.3f, 0.4f}));
    // The lights that lost their slot can still be disabled and discarded.
    display->discardAllLights();
    EXPECT_EQ(display->activeLightCount, 0u);

    Extension::max_lights = 8;
    // Enabled while the table still has 4 entries, to show that growing it to 8 keeps the light
    // too.
    createCoded(0.7f, true);
    display->initialize();
    EXPECT_EQ(display->activeLights.count(), 8u);
    EXPECT_EQ(table(*display), Codes{0.7f});
}

TEST_F(Lights, TwoWindowsKeepTheirOwnSlots)
{
    Light* first = createCoded(0.1f, true);
    createCoded(0.2f, true);

    GlWindow otherWindow(200, 150, gl->context);
    // Light state belongs to a GL context, so the matching window has to be current before a
    // renderer is used or glSlots is read.
    ASSERT_TRUE(otherWindow.makeCurrent());
    Display<OpenGL> other;
    other.initialize();
    Light* otherFirst = other.createLight(false);
    otherFirst->diffuse[0] = 0.8f;
    other.enableLight(otherFirst);
    Light* otherSecond = other.createLight(false);
    otherSecond->diffuse[0] = 0.9f;
    other.enableLight(otherSecond);
    EXPECT_EQ(table(other), (Codes{0.8f, 0.9f}));

    // The first window switches groups and disables a light.
    ASSERT_TRUE(gl->makeCurrent());
    // Going to an empty group and back empties and refills the first renderer's table. If the
    // tables were shared, this would overwrite the other window's entries.
    ASSERT_TRUE(display->selectLightGroup(display->createLightGroup()));
    ASSERT_TRUE(display->selectLightGroup(0));
    display->disableLight(first);
    EXPECT_EQ(table(*display), Codes{0.2f});
    EXPECT_EQ(glSlots(), Codes{0.2f});

    // The other window's slots and GL state are untouched, and it can still disable its lights.
    ASSERT_TRUE(otherWindow.makeCurrent());
    EXPECT_EQ(table(other), (Codes{0.8f, 0.9f}));
    EXPECT_EQ(glSlots(), (Codes{0.8f, 0.9f}));
    other.disableLight(otherFirst);
    EXPECT_EQ(table(other), Codes{0.9f});
    EXPECT_EQ(glSlots(), Codes{0.9f});
    // Called while the other window is still current, since the GL calls go to whichever context
    // is current.
    other.resetLighting();

    ASSERT_TRUE(gl->makeCurrent());
    EXPECT_EQ(glSlots(), Codes{0.2f});
}

using LightsDeathTest = Lights;

TEST_F(LightsDeathTest, DiscardingALightNotAtItsIndexIsFatal)
{
    Light* light = display->createLight(false);
    display->createLight(false);
    // Index 1 belongs to the second light, so the group's entry at that index is not the light
    // being discarded.
    light->indexInGroup = 1;
    EXPECT_DEATH(display->discardLight(light), "bad light");
    // EXPECT_DEATH runs its statement in a child process, so here the light still exists and its
    // index must be right again before TearDown discards it.
    light->indexInGroup = 0;
}

TEST_F(LightsDeathTest, ASlotBeyondTheTableIsFatal)
{
    Light* light = display->createLight(true);
    // One light is active, so slot 5 lies past the used part of the table.
    light->slot = 5;
    EXPECT_DEATH(display->disableLight(light), "invalid state");
    light->slot = 0;
}

} // namespace
