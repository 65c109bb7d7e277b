// Vertex welding tables: hash tables keyed by vertex values that hand out consecutive indices in
// order of first appearance. Two vertices weld when they fall into the same 1e-6 grid cell and lie
// within a squared distance of 1e-12 of each other, part by part.
#pragma once

#include "container/array.h"
#include "container/hashtable.h"
#include "general/parallel_for.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Converter {

struct PoolVertex
{
    float position[3];
};

struct ObjVertexN
{
    float position[3];
    float normal[3];
};

struct ObjVertexNT
{
    float position[3];
    float normal[3];
    float texcoord[2];
};

namespace Welding {
// The cell of one component: c / 1e-6 in single precision, reduced by 2^63 with its sign kept,
// truncated, low 32 bits. A value whose quotient is not finite falls into cell 0 instead of reaching
// the integer conversion.
inline std::uint32_t quantise(float component)
{
    const float quotient = component / 1e-6f;
    if (!std::isfinite(quotient))
        return 0;
    const double reduced = std::fmod(double(quotient), 9223372036854775808.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(reduced));
}

// Folds the cells of count components with the multiplier 17, in component order.
inline unsigned fold(const float* components, unsigned count)
{
    std::uint32_t hash = 0;
    for (unsigned i = 0; i < count; ++i)
        hash = hash * 17u + quantise(components[i]);
    return hash;
}

// The squared distance of two parts, every step in single precision, below the float of 1e-12.
inline bool partsMatch(const float* a, const float* b, unsigned count)
{
    float sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        const float difference = a[i] - b[i];
        const float square = difference * difference;
        sum = sum + square;
    }
    return sum < 1e-12f;
}
} // namespace Welding

inline bool operator==(const PoolVertex& a, const PoolVertex& b)
{
    return Welding::partsMatch(a.position, b.position, 3);
}
inline bool operator==(const ObjVertexN& a, const ObjVertexN& b)
{
    return Welding::partsMatch(a.position, b.position, 3) && Welding::partsMatch(a.normal, b.normal, 3);
}
inline bool operator==(const ObjVertexNT& a, const ObjVertexNT& b)
{
    return Welding::partsMatch(a.position, b.position, 3) && Welding::partsMatch(a.normal, b.normal, 3) &&
           Welding::partsMatch(a.texcoord, b.texcoord, 2);
}

struct VertexHash
{
    static unsigned hash(const PoolVertex& key) { return Welding::fold(key.position, 3); }
    static unsigned hash(const ObjVertexN& key)
    {
        const float components[6] = {key.position[0], key.position[1], key.position[2],
                                     key.normal[0],   key.normal[1],   key.normal[2]};
        return Welding::fold(components, 6);
    }
    static unsigned hash(const ObjVertexNT& key)
    {
        const float components[8] = {key.position[0], key.position[1], key.position[2], key.normal[0],
                                     key.normal[1],   key.normal[2],   key.texcoord[0], key.texcoord[1]};
        return Welding::fold(components, 8);
    }
};

// A welding table: key to vertex index. Starts with 4 slots and doubles before an insert would reach
// 80 % load, on the system's open-addressing table.
template <typename T>
class VertexHashTable
    : public GenericHashTable<T, unsigned, VertexHash, Strategy::Primitive, Strategy::Primitive>
{
    using Base = GenericHashTable<T, unsigned, VertexHash, Strategy::Primitive, Strategy::Primitive>;

public:
    // The index of the key: a key not seen before gets the next index (the count before it came).
    unsigned findOrInsert(const T& key)
    {
        bool created = false;
        auto* slot = Base::find(key, true, &created);
        if (created)
            slot->value() = Base::count() - 1;
        return slot->value();
    }
    // The index of the key, or false when it was never inserted.
    bool lookup(const T& key, unsigned& index) const
    {
        const auto* slot = Base::locate(key);
        if (!slot->occupied)
            return false;
        index = slot->value();
        return true;
    }

    // The distinct keys in index order. The slots are gathered in slot order, then scattered to their
    // indices by the data-parallel loop; every output element is written exactly once.
    void exportArray(Array<T, Strategy::Primitive>& out) const
    {
        const unsigned count = Base::count();
        out.setSize(count);
        std::vector<const T*> keys;
        std::vector<unsigned> indices;
        keys.reserve(count);
        indices.reserve(count);
        for (unsigned i = 0; i < Base::capacity(); ++i) {
            const auto& slot = Base::slot(i);
            if (slot.occupied) {
                keys.push_back(&slot.key);
                indices.push_back(slot.value());
            }
        }
        T* target = out.data();
        System::parallelFor(0, count, [&](unsigned i) { target[indices[i]] = *keys[i]; });
    }
};

} // namespace Converter
