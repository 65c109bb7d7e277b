// Entities without a document: defaults, moves per handle, the frame from the points, the XML form per
// flag set, the sphere and box ray tests, and the variables bound to points and order.
#include "app/base_entity.h"

#include "io/xml.h"
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

using App::BaseEntity;

// Counts the frame notifications.
class CountingEntity : public BaseEntity
{
public:
    // The type name passed here is also the source of the fallback entity name in the parse cases,
    // where it appears in lower case as test::thing.
    explicit CountingEntity(int flags = 0) : BaseEntity("Test::Thing", flags, nullptr) {}
    // Splits the calls by their argument: translate and rebuildFrame are counted as steps, while
    // parse and the bound point variables are expected to end in one final call.
    void onTransformed(bool done) override { (done ? finals : steps) += 1; }
    unsigned finals = 0;
    unsigned steps = 0;
};

// Reads three consecutive floats from the pointer, so it serves point arrays, the axes inside a
// frame and the corners of a box. The box calls pass the address of x and rely on y and z
// following it in memory.
void expectPoint(const float* point, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(point[0], x, 1e-5f) << what;
    EXPECT_NEAR(point[1], y, 1e-5f) << what;
    EXPECT_NEAR(point[2], z, 1e-5f) << what;
}

// Writes the array directly, without telling the entity, so the frame keeps its old values and no
// notification is counted until rebuildFrame runs.
void setPoint(float (&point)[3], float x, float y, float z)
{
    point[0] = x;
    point[1] = y;
    point[2] = z;
}

TEST(BaseEntity, StartsAtTheOriginWithUnitControlsAndBox)
{
    CountingEntity entity;
    EXPECT_EQ(entity.caption, "");
    EXPECT_EQ(entity.name, "");
    expectPoint(entity.position, 0, 0, 0, "position");
    expectPoint(entity.yControl, 0, 1, 0, "y control");
    expectPoint(entity.xControl, 1, 0, 0, "x control");
    expectPoint(&entity.box.min.x, -1, -1, -1, "box minimum");
    expectPoint(&entity.box.max.x, 1, 1, 1, "box maximum");
    EXPECT_FALSE(entity.selected);
    EXPECT_EQ(entity.order, 0);
    EXPECT_EQ(entity.folder, nullptr);
    EXPECT_STREQ(entity.typeName, "Test::Thing");
    // The unit box has edges of length 2, so the diagonal is the root of 4 + 4 + 4.
    EXPECT_FLOAT_EQ(entity.boxDiagonal(), std::sqrt(12.0f));
}

TEST(BaseEntity, TranslateMovesThePointsOfTheHandle)
{
    struct Case
    {
        int handle;
        // Expected points after moving by 1,2,3. Handle 0 carries both controls along, so x goes
        // from 1,0,0 to 2,2,3 and y from 0,1,0 to 1,3,3. Handles 1 and 2 move only their own
        // control, and the values outside that range, 3 and -1, move nothing.
        float position[3], x[3], y[3];
    } cases[] = {
        {0, {1, 2, 3}, {2, 2, 3}, {1, 3, 3}},  {1, {0, 0, 0}, {2, 2, 3}, {0, 1, 0}},
        {2, {0, 0, 0}, {1, 0, 0}, {1, 3, 3}},  {3, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {-1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CountingEntity entity;
        entity.translate({1, 2, 3}, c.handle);
        const std::string what = "handle " + std::to_string(c.handle);
        expectPoint(entity.position, c.position[0], c.position[1], c.position[2], what.c_str());
        expectPoint(entity.xControl, c.x[0], c.x[1], c.x[2], what.c_str());
        expectPoint(entity.yControl, c.y[0], c.y[1], c.y[2], what.c_str());
        // An unknown handle must not even notify, since nothing has moved.
        EXPECT_EQ(entity.steps, c.handle >= 0 && c.handle <= 2 ? 1u : 0u) << what;
    }
}

TEST(BaseEntity, RebuildFrameFollowsTheControlPoints)
{
    struct Case
    {
        const char* name;
        int flags;
        float x[3], y[3];
        // With the position at 1,2,3, an x control at 1,2,0 gives the x axis 0,0,-1, and x cross y
        // gives z as 1,0,0. With flag 1 the same control is a direction that z points away from:
        // 4,2,3 lies towards 1,0,0, so z is -1,0,0 and x, as y cross z, is 0,0,1. With the x
        // control on the position the cross product for z is zero and becomes 1,0,0, which leaves
        // x as 0,0,-1.
        float axisX[3], axisY[3], axisZ[3];
    } cases[] = {
        {"upright", 0, {4, 2, 3}, {1, 5, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"turned about y", 0, {1, 2, 0}, {1, 5, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"direction handle", 1, {4, 2, 3}, {1, 5, 3}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        // Without a direction the normalised zero vector is the x axis.
        {"x control on the position", 0, {1, 2, 3}, {1, 5, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"both controls on the position", 0, {1, 2, 3}, {1, 2, 3}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        CountingEntity entity(c.flags);
        setPoint(entity.position, 1, 2, 3);
        setPoint(entity.xControl, c.x[0], c.x[1], c.x[2]);
        setPoint(entity.yControl, c.y[0], c.y[1], c.y[2]);
        entity.rebuildFrame();
        // The frame holds one axis in each group of four floats, starting at 0, 4 and 8, and the
        // position at 12. The fourth float of a group is 0 for an axis and 1 for the position.
        expectPoint(entity.frame, c.axisX[0], c.axisX[1], c.axisX[2], c.name);
        expectPoint(entity.frame + 4, c.axisY[0], c.axisY[1], c.axisY[2], c.name);
        expectPoint(entity.frame + 8, c.axisZ[0], c.axisZ[1], c.axisZ[2], c.name);
        expectPoint(entity.frame + 12, 1, 2, 3, c.name);
        EXPECT_EQ(entity.frame[3] + entity.frame[7] + entity.frame[11], 0) << c.name;
        EXPECT_EQ(entity.frame[15], 1) << c.name;
        float local[3];
        // The inverse must be renewed together with the frame. This has to hold even in the last
        // case, where the three axes are equal and the matrix has no true inverse.
        Mat::transformPoint(entity.position, entity.inverseFrame, local);
        expectPoint(local, 0, 0, 0, c.name);
        EXPECT_EQ(entity.steps, 1u) << c.name;
    }
}

TEST(BaseEntity, FixedPositionNeverRebuildsTheFrame)
{
    CountingEntity entity(BaseEntity::FixedPosition);
    // Handle 0 would normally rebuild the frame and count one step. With this flag the frame's
    // translation stays at 0 and nobody is notified.
    entity.translate({5, 0, 0}, 0);
    EXPECT_EQ(entity.frame[12], 0);
    EXPECT_EQ(entity.steps, 0u);
}

// ---- the XML form -------------------------------------------------------------------------------------

struct ParseCase
{
    const char* name;
    int flags;
    // Copying an initializer_list does not copy its elements, so a list shared between cases must
    // outlive the table that refers to it.
    std::initializer_list<std::pair<const char*, const char*>> attributes;
    // Outer blanks are dropped, and inner blanks and slashes become underscores, so " a b/c "
    // gives a_b_c. A name that is missing or blank falls back to the type name in lower case.
    const char* entityName;
    // Only the direction of an alignment counts: the control is placed 3 units from the position.
    // For position 1,2,3, x_align 2,0,0 gives 4,2,3 and y_align 0,0,5 gives 1,2,6. An attribute
    // that is missing or malformed leaves the default, as "1,2" does for the position.
    float position[3], x[3], y[3];
    int order;
    const char* caption;
};

TEST(BaseEntity, ParseReadsTheAttributesOfItsFlags)
{
    // Holds both x_align and direction, pointing different ways, so each case shows which of the
    // two its flags select.
    const auto all = {std::pair{"name", " a b/c "},  std::pair{"position", "1,2,3"},
                      std::pair{"x_align", "2,0,0"}, std::pair{"direction", "0,0,-0.5"},
                      std::pair{"y_align", "0,0,5"}, std::pair{"order", "12"}};
    // Flag 1 reads direction in place of x_align and ignores x_align even when direction is
    // missing. Flag 2 ignores the position, flag 4 both alignments, and flag 8 the order, which
    // also leaves the caption empty.
    const ParseCase cases[] = {
        {"plain", 0, all, "a_b_c", {1, 2, 3}, {4, 2, 3}, {1, 2, 6}, 12, "order 12"},
        {"direction handle", 1, all, "a_b_c", {1, 2, 3}, {1, 2, 0}, {1, 2, 6}, 12, "order 12"},
        {"direction handle without direction",
         1,
         {{"x_align", "0,5,0"}},
         "test::thing",
         {0, 0, 0},
         {3, 0, 0},
         {0, 3, 0},
         0,
         "order 0"},
        {"fixed position", 2, all, "a_b_c", {0, 0, 0}, {3, 0, 0}, {0, 0, 3}, 12, "order 12"},
        {"no direction", 4, all, "a_b_c", {1, 2, 3}, {4, 2, 3}, {1, 5, 3}, 12, "order 12"},
        {"no order", 8, all, "a_b_c", {1, 2, 3}, {4, 2, 3}, {1, 2, 6}, 0, ""},
        {"empty name", 0, {{"name", "  "}}, "test::thing", {0, 0, 0}, {3, 0, 0}, {0, 3, 0}, 0, "order 0"},
        {"bad position",
         0,
         {{"position", "1,2"}},
         "test::thing",
         {0, 0, 0},
         {3, 0, 0},
         {0, 3, 0},
         0,
         "order 0"},
    };
    for (const ParseCase& c : cases) {
        XML::Node node;
        for (const auto& [key, value] : c.attributes)
            node.set(key, value);
        CountingEntity entity(c.flags);
        // A value no case expects, so the zeros in the table prove that parse resets the order
        // when it is missing or switched off.
        entity.order = 99;
        entity.parse(&node);
        EXPECT_EQ(entity.name, c.entityName) << c.name;
        expectPoint(entity.position, c.position[0], c.position[1], c.position[2], c.name);
        expectPoint(entity.xControl, c.x[0], c.x[1], c.x[2], c.name);
        expectPoint(entity.yControl, c.y[0], c.y[1], c.y[2], c.name);
        EXPECT_EQ(entity.order, c.order) << c.name;
        EXPECT_EQ(entity.caption, c.caption) << c.name;
        // However many attributes were read, the entity reports the finished change once.
        EXPECT_EQ(entity.finals, 1u) << c.name;
    }
}

TEST(BaseEntity, WriteToWritesTheAttributesOfItsFlags)
{
    struct Case
    {
        int flags;
        // The empty name in the last case must leave out the whole attribute, not write an empty
        // one.
        const char* name;
        const char* expected; // "key=value;" in order
    } cases[] = {
        {0, "thing", "name=thing;position=1,2,3;x_align=0,0,1;y_align=0,1,0;order=12;"},
        {1, "thing", "name=thing;position=1,2,3;direction=0,0,1;y_align=0,1,0;order=12;"},
        {2, "thing", "name=thing;x_align=0,0,1;y_align=0,1,0;order=12;"},
        {4, "thing", "name=thing;position=1,2,3;order=12;"},
        {8, "", "position=1,2,3;x_align=0,0,1;y_align=0,1,0;"},
    };
    for (const Case& c : cases) {
        CountingEntity entity(c.flags);
        entity.name = c.name;
        setPoint(entity.position, 1, 2, 3);
        // The controls stand 4 and 0.5 units away, yet 0,0,1 and 0,1,0 are expected: directions
        // are written with unit length and the distance is lost.
        setPoint(entity.xControl, 1, 2, 7);
        setPoint(entity.yControl, 1, 2.5f, 3);
        entity.order = 12;
        XML::Node node;
        entity.writeTo(&node);
        std::string written;
        // Reading with each() advances a position kept in the list, so it is set back to the start
        // before the walk.
        node.attributes.reset();
        while (const XML::TAttribute* attribute = node.attributes.each())
            written += std::string(attribute->name.c_str()) + "=" + attribute->value.c_str() + ";";
        EXPECT_EQ(written, c.expected) << "flags " << c.flags;
    }
}

TEST(BaseEntity, WrittenEntityParsesBackToItsPoints)
{
    CountingEntity entity;
    entity.name = "back";
    setPoint(entity.position, 1, -2, 0.5f);
    // Both controls are 3 units from the position, the distance parse restores. At another
    // distance the points would not come back unchanged.
    setPoint(entity.xControl, 1, -2, 3.5f);
    setPoint(entity.yControl, 4, -2, 0.5f);
    entity.order = -3;
    XML::Node node;
    entity.writeTo(&node);
    CountingEntity copy;
    copy.parse(&node);
    EXPECT_EQ(copy.name, "back");
    expectPoint(copy.position, 1, -2, 0.5f, "position");
    expectPoint(copy.xControl, 1, -2, 3.5f, "x control");
    expectPoint(copy.yControl, 4, -2, 0.5f, "y control");
    EXPECT_EQ(copy.order, -3);
}

// ---- ray tests ---------------------------------------------------------------------------------------

TEST(BaseEntity, HitTestsFindTheNearestHitInFront)
{
    struct Case
    {
        const char* name;
        bool box;
        float origin[3], direction[3];
        // The limit passed in as best: a hit counts only if it is nearer. The sphere at distance 4
        // is therefore refused when best is already 3.
        float best;
        bool hit;
        // What best must hold afterwards: the ray parameter of a hit, or the old value after a
        // miss. The parameter counts direction lengths, so 4 units at direction 0,0,0.5 give 8. A
        // ray starting inside takes the exit. For the box, an entry at -5e-7 still counts as the
        // hit, while one at -1e-5 gives way to the exit at 2 - 1e-5.
        float after;
    } cases[] = {
        {"sphere ahead", false, {2, 3, -5}, {0, 0, 1}, FLT_MAX, true, 4},
        {"sphere ahead, slow ray", false, {2, 3, -5}, {0, 0, 0.5f}, FLT_MAX, true, 8},
        {"sphere behind the ray", false, {2, 3, 5}, {0, 0, 1}, FLT_MAX, false, FLT_MAX},
        {"ray from inside the sphere", false, {2, 3, 0}, {0, 0, 1}, FLT_MAX, true, 1},
        {"sphere beyond the best", false, {2, 3, -5}, {0, 0, 1}, 3, false, 3},
        {"sphere missed", false, {4, 3, -5}, {0, 0, 1}, FLT_MAX, false, FLT_MAX},
        {"box ahead", true, {2.5f, 3.5f, -5}, {0, 0, 1}, FLT_MAX, true, 4},
        {"box beyond the best", true, {2, 3, -5}, {0, 0, 1}, 3, false, 3},
        {"box behind the ray", true, {2, 3, 5}, {0, 0, 1}, FLT_MAX, false, FLT_MAX},
        {"box entered within the tolerance", true, {2, 3, -1 + 5e-7f}, {0, 0, 1}, FLT_MAX, true, -5e-7f},
        {"box entered beyond the tolerance", true, {2, 3, -1 + 1e-5f}, {0, 0, 1}, FLT_MAX, true, 2 - 1e-5f},
        {"box corner missed", true, {3.5f, 4.5f, -5}, {0, 0, 1}, FLT_MAX, false, FLT_MAX},
    };
    for (const Case& c : cases) {
        CountingEntity sphere;
        App::BoxEntity box("Test::Box", 0, nullptr);
        // The cast gives both branches the same base type, so the reference binds to the chosen
        // object itself.
        BaseEntity& entity = c.box ? static_cast<BaseEntity&>(box) : sphere;
        // Moves the centre to 2,3,0 and rebuilds the frame, so the unit box spans 1 to 3 in x, 2
        // to 4 in y and -1 to 1 in z.
        entity.translate({2, 3, 0}, 0);
        float best = c.best;
        EXPECT_EQ(entity.hitTest(c.origin, c.direction, best), c.hit) << c.name;
        EXPECT_NEAR(best, c.after, 1e-5f) << c.name;
    }
}

TEST(BaseEntity, HitTestsWorkInTheEntityFrame)
{
    // Turned a quarter about y and stretched along its own x: the world z runs along the local x.
    App::BoxEntity entity("Test::Box", 0, nullptr);
    entity.box = {{-4, -1, -1}, {4, 1, 1}};
    setPoint(entity.xControl, 0, 0, -1);
    // Needed because setPoint leaves the frame as it was, and the ray is tested against the frame.
    entity.rebuildFrame();
    float best = FLT_MAX;
    EXPECT_TRUE(entity.hitTest({0, 0, -10}, {0, 0, 1}, best));
    // The long side now reaches to z = -4, so the ray from -10 enters after 6. Without the turn it
    // would enter at -1, after 9.
    EXPECT_NEAR(best, 6, 1e-5f);
    best = FLT_MAX;
    // World x now runs along the local z, where the box ends at 1, so a ray at x = 2 misses. An
    // unturned box, reaching to 4, would be hit.
    EXPECT_FALSE(entity.hitTest({2, 0, -10}, {0, 0, 1}, best));
}

// ---- bound variables ----------------------------------------------------------------------------------

TEST(BaseEntity, PointVariablesMoveTheirPointsAndTellTheEntity)
{
    struct Case
    {
        int handle;
        const char* component; // null: the whole value
        const char* value;
        bool result;
        // The value is the new place, not an offset. Setting the position shifts both controls by
        // the same amount: y set to 4 takes the y control from 0,1,0 to 0,5,0. Setting a control
        // leaves the other points alone.
        float position[3], x[3], y[3];
    } cases[] = {
        {0, nullptr, "1,1,1", true, {1, 1, 1}, {2, 1, 1}, {1, 2, 1}},
        {0, "y", "4", true, {0, 4, 0}, {1, 4, 0}, {0, 5, 0}},
        {1, nullptr, "0,0,2", true, {0, 0, 0}, {0, 0, 2}, {0, 1, 0}},
        {2, nullptr, "0,0,2", true, {0, 0, 0}, {1, 0, 0}, {0, 0, 2}},
        {0, nullptr, "no vector", false, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CountingEntity entity;
        BaseEntity::VecRef variable("point", &entity, c.handle);
        const bool result =
            c.component ? variable.set(c.component, c.value) : variable.set(StringTemplate<char>(c.value));
        const std::string what = std::string(c.value) + " on handle " + std::to_string(c.handle);
        EXPECT_EQ(result, c.result) << what;
        expectPoint(entity.position, c.position[0], c.position[1], c.position[2], what.c_str());
        expectPoint(entity.xControl, c.x[0], c.x[1], c.x[2], what.c_str());
        expectPoint(entity.yControl, c.y[0], c.y[1], c.y[2], what.c_str());
        // Text that cannot be read as a vector changes nothing and must not notify.
        EXPECT_EQ(entity.finals, c.result ? 1u : 0u) << what;
        // The frame has to follow at once, without a separate rebuildFrame call.
        EXPECT_EQ(entity.frame[12], c.position[0]) << what;
    }
}

TEST(BaseEntity, OrderVariableSetsOrderAndCaption)
{
    CountingEntity entity;
    BaseEntity::OrderRef order("order", &entity);
    EXPECT_EQ(order.type, "Reference<int>");
    EXPECT_TRUE(order.set(StringTemplate<char>("12")));
    EXPECT_EQ(entity.order, 12);
    EXPECT_EQ(entity.caption, "order 12");
    EXPECT_EQ(order.toString(), "12");
    EXPECT_FALSE(order.set(StringTemplate<char>("twelve")));
    // The order is a single number, so setting a component is refused even though 3 is a valid
    // value.
    EXPECT_FALSE(order.set("x", "3"));
    // Both refused calls must leave the order and the caption of the last success in place.
    EXPECT_EQ(entity.order, 12);
    EXPECT_EQ(entity.caption, "order 12");
}

} // namespace
