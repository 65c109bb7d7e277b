// The root variables of a CGS document that move and scale the whole geometry: "center" reads and sets
// the centre of the document's box, "width", "height" and "length" its extent along one axis.
#pragma once

#include "container/object_list.h"
#include "geometry/cgs.h"
#include "string/cli/variable.h"

#include <cstdint>

namespace App {

class CGSFile;

class CGSCenterControl : public CLI::Variable
{
public:
    explicit CGSCenterControl(CGSFile* document);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    CGSFile* document;
};

class CGSSizeControl : public CLI::Variable
{
public:
    // The axis is 0 ("width"), 1 ("height") or 2 ("length").
    CGSSizeControl(const StringTemplate<char>& name, unsigned char axis, CGSFile* document);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>&, const StringTemplate<char>&) override { return false; }
    bool set(const StringTemplate<char>& value) override;

    unsigned char axis;
    CGSFile* document;
};

// The vertex nearest to one target: its world point, its squared distance (single precision) and its
// place in the order of the search.
struct TNearestVertex
{
    bool found = false;
    float distance = 0;
    std::uint64_t order = 0;
    float point[3] = {0, 0, 0};
};

// For each target, the detail-0 visual vertex of the objects nearest to it in world coordinates (the
// objects' world systems); the first vertex met, in object and vertex order, wins a tie, and a vertex
// at no number's distance is passed over. Large meshes are searched on the parallel loop with results
// equal to the serial pass bit for bit.
void findNearestVertices(const List::ReferenceVector<CGS::SubGeometryA<CGS::StdDef>>& objects,
                         const float (*targets)[3], TNearestVertex* nearest, unsigned count);

} // namespace App
