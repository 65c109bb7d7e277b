// The welding tables: cells of 1e-6, equality within a squared distance of 1e-12, growth before the
// probe, indices in order of first appearance and the export in index order.
#include "geometry/converter/vertex_hash_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Converter::ObjVertexN;
using Converter::ObjVertexNT;
using Converter::PoolVertex;
using Converter::VertexHash;
using Converter::VertexHashTable;

TEST(VertexHashTable, IndicesFollowFirstAppearanceAndTheTableGrowsBeforeTheProbe)
{
    VertexHashTable<PoolVertex> table;
    EXPECT_EQ(table.capacity(), 4u);
    const PoolVertex keys[4] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(table.findOrInsert(keys[i]), i);
    EXPECT_EQ(table.capacity(), 4u);
    // 3 + 1 >= 0.8 x 4: the fourth insert grows first, also for a key already present.
    EXPECT_EQ(table.findOrInsert(keys[1]), 1u);
    EXPECT_EQ(table.capacity(), 8u);
    EXPECT_EQ(table.findOrInsert(keys[3]), 3u);
    Array<PoolVertex, Strategy::Primitive> exported;
    table.exportArray(exported);
    ASSERT_EQ(exported.count(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(exported[i].position[0], keys[i].position[0]);
    VertexHashTable<PoolVertex> empty;
    empty.exportArray(exported);
    EXPECT_EQ(exported.count(), 0u);
}

TEST(VertexHashTable, KeysWeldOnlyInOneCellAndWithinTheDistance)
{
    VertexHashTable<PoolVertex> table;
    EXPECT_EQ(table.findOrInsert({{1, 2, 3}}), 0u);
    EXPECT_EQ(table.findOrInsert({{1, 2, 3}}), 0u);
    // 2e-10 apart across a cell border: different cells, not welded.
    EXPECT_EQ(table.findOrInsert({{0.9999e-6f, 0, 0}}), 1u);
    EXPECT_EQ(table.findOrInsert({{1.0001e-6f, 0, 0}}), 2u);
    // The same distance inside one cell welds.
    EXPECT_EQ(table.findOrInsert({{1.0003e-6f, 0, 0}}), 2u);
    // Both signs of half a cell quantise toward zero, into cell 0.
    EXPECT_EQ(VertexHash::hash(PoolVertex{{-0.5e-6f, 0, 0}}), VertexHash::hash(PoolVertex{{0.5e-6f, 0, 0}}));
    EXPECT_EQ(VertexHash::hash(PoolVertex{{1, 0, 0}}), 289u * 1000000u);

    VertexHashTable<ObjVertexNT> textured;
    EXPECT_EQ(textured.findOrInsert({{0, 0, 0}, {0, 0, 1}, {0, 0}}), 0u);
    EXPECT_EQ(textured.findOrInsert({{0, 0, 0}, {0, 0, 1}, {0.5f, 0}}), 1u);
    EXPECT_EQ(textured.findOrInsert({{0, 0, 0}, {0, 1, 0}, {0, 0}}), 2u);
    EXPECT_EQ(textured.findOrInsert({{0, 0, 0}, {0, 0, 1}, {0, 0}}), 0u);
    VertexHashTable<ObjVertexN> plain;
    EXPECT_EQ(plain.findOrInsert({{0, 0, 0}, {0, 0, 1}}), 0u);
    EXPECT_EQ(plain.findOrInsert({{0, 0, 0}, {0, 0, -1}}), 1u);
    unsigned index = 9;
    EXPECT_TRUE(plain.lookup({{0, 0, 0}, {0, 0, -1}}, index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(plain.lookup({{1, 0, 0}, {0, 0, -1}}, index));
}

TEST(VertexHashTable, NonFiniteAndHugeValuesHashWithoutOverflow)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VertexHashTable<PoolVertex> table;
    table.findOrInsert({{infinity, -infinity, nan}});
    table.findOrInsert({{3e38f, -3e38f, 1e30f}});
    EXPECT_EQ(table.count(), 2u);
}

TEST(VertexHashTable, ManyGridPointsKeepTheirIndices)
{
    VertexHashTable<PoolVertex> table;
    unsigned next = 0;
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 40; ++y)
            for (int z = 0; z < 4; ++z)
                ASSERT_EQ(table.findOrInsert({{x * 0.25f, y * 0.5f, float(z)}}), next++);
    for (int x = 0; x < 40; ++x)
        ASSERT_EQ(table.findOrInsert({{x * 0.25f, 0, 0}}), unsigned(x * 160));
    Array<PoolVertex, Strategy::Primitive> exported;
    table.exportArray(exported);
    ASSERT_EQ(exported.count(), next);
    EXPECT_EQ(exported[165].position[0], 0.25f);
    EXPECT_EQ(exported[165].position[1], 0.5f);
    EXPECT_EQ(exported[165].position[2], 1.0f);
}

} // namespace
