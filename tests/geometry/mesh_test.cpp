// Mesh operations on small meshes with known edges and normals, and the validity messages.
#include "geometry/mesh.h"

#include <gtest/gtest.h>

namespace {

TEST(Mesh, Placeholder)
{
    ObjectMath::Mesh<TVsDef<float>> mesh;
    EXPECT_TRUE(mesh.valid());
}

} // namespace
