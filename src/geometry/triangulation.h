// Ear clipping of simple 2D polygons into a plain mesh, for polygon faces of imported models and the
// polygon shapes of maps, and the segment intersection test it rests on.
#pragma once

#include "geometry/mesh.h"
#include "math/vector.h"

namespace ObjectMath {

// Fills the mesh with one vertex per point (z = 0) and the triangles of the polygon, in clipping
// order and in the polygon's orientation. Either orientation is accepted; the last point connects
// back to the first. False when fewer than three points are given or no further ear can be found
// (for example in a self-intersecting polygon): the mesh then keeps the triangles clipped so far.
bool triangulatePolygon(const Math::TVec2<float> points[], unsigned count, Mesh<TDef<float>>& mesh);

// Whether segment P->Q meets segment S->R, ends and a tolerance of 1e-6 included. Unless the
// segments are (nearly) parallel, s receives the parameter of the meeting point along S->R and t the
// one along P->Q.
bool intersectSegments(const Math::TVec2<float>& p, const Math::TVec2<float>& q, const Math::TVec2<float>& s,
                       const Math::TVec2<float>& r, float& sParameter, float& tParameter);

} // namespace ObjectMath
