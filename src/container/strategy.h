// The element strategies of the arrays, buffers and hash tables: how an element travels from an old
// block to a new one. Each strategy is a CommonStrategy around one plugin that moves a single element.
#pragma once

#include <concepts>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Strategy {

// Exchanges the contents of two elements: the element's own swap where it has one, else the standard
// exchange (which moves strings and other movable types without copying their contents).
template <typename T> void exchange(T& first, T& second)
{
    if constexpr (requires { first.swap(second); }) {
        first.swap(second);
    } else {
        using std::swap;
        swap(first, second);
    }
}

// Default-constructs the slot and hands it to the operation with the source; when the operation
// fails, the slot is destroyed again.
template <typename T, typename Operation> void constructThen(T* slot, T& source, Operation operation)
{
    T* target = new (slot) T;
    try {
        operation(*target, source);
    } catch (...) {
        target->~T();
        throw;
    }
}

// Target assigned from source; the source is unchanged.
struct CopyStrategyPlugin
{
    template <typename T> static void move(T& target, T& source) { target = source; }
    // Raw storage: copy construction.
    template <typename T> static void construct(T* slot, T& source) { new (slot) T(source); }
};

// Target releases its contents and takes over those of source, which is left empty.
struct AdoptStrategyPlugin
{
    template <typename T> static void move(T& target, T& source)
    {
        if (&target == &source)
            return;
        if constexpr (requires { target.adopt(source); })
            target.adopt(source);
        else
            target.adoptData(source);
    }
    // Raw storage: default construction, then adoption.
    template <typename T> static void construct(T* slot, T& source) { constructThen(slot, source, move<T>); }
};

// Target and source exchange their contents.
struct SwapStrategyPlugin
{
    template <typename T> static void move(T& target, T& source) { exchange(target, source); }
    // Raw storage: default construction, then exchange; the source holds the empty default state.
    template <typename T> static void construct(T* slot, T& source)
    {
        constructThen(slot, source, exchange<T>);
    }
};

// Elements are bytes: copied, never constructed or destroyed.
struct PrimitiveStrategyPlugin
{
    template <typename T> static void move(T& target, T& source)
    {
        static_assert(std::is_trivially_copyable_v<T>, "the primitive strategy copies elements as bytes");
        std::memcpy(static_cast<void*>(&target), &source, sizeof(T));
    }
    template <typename T> static void construct(T* slot, T& source) { move(*slot, source); }
};

// Applies the plugin to ranges, element by element in ascending order.
template <typename Plugin> struct CommonStrategy
{
    using PluginType = Plugin;
    static constexpr bool isPrimitive = std::same_as<Plugin, PrimitiveStrategyPlugin>;

    // Primitive elements, and plain records under Copy, travel as bytes.
    template <typename T>
    static constexpr bool copiesBytes = isPrimitive || (std::same_as<Plugin, CopyStrategyPlugin> &&
                                                        std::is_trivially_copyable_v<T>);

    // Moves count elements into constructed targets.
    template <typename T> static void move(T* target, T* source, unsigned count)
    {
        if constexpr (copiesBytes<T>) {
            static_assert(std::is_trivially_copyable_v<T>, "the primitive strategy copies elements as bytes");
            if (count > 0)
                std::memcpy(static_cast<void*>(target), source, sizeof(T) * count);
        } else {
            for (unsigned i = 0; i < count; ++i)
                Plugin::move(target[i], source[i]);
        }
    }

    // Moves count elements into raw storage. When a construction fails, the contents already moved go
    // back to their sources and the elements built are destroyed before the failure propagates, so
    // the source holds what it held and the target is raw storage again.
    template <typename T> static void construct(T* target, T* source, unsigned count)
    {
        if constexpr (copiesBytes<T>) {
            move(target, source, count);
        } else {
            unsigned built = 0;
            try {
                for (; built < count; ++built)
                    Plugin::construct(target + built, source[built]);
            } catch (...) {
                // Adopting or exchanging back hands contents over, which takes no memory.
                if constexpr (!std::same_as<Plugin, CopyStrategyPlugin>)
                    for (unsigned i = 0; i < built; ++i)
                        Plugin::move(source[i], target[i]);
                destroy(target, built);
                throw;
            }
        }
    }

    // Destroys count constructed elements; primitive elements are never destroyed.
    template <typename T> static void destroy(T* elements, unsigned count) noexcept
    {
        if constexpr (!copiesBytes<T> && !std::is_trivially_destructible_v<T>) {
            for (unsigned i = 0; i < count; ++i)
                elements[i].~T();
        }
    }
};

// The four strategies by their plain names.
using Copy = CommonStrategy<CopyStrategyPlugin>;
using Adopt = CommonStrategy<AdoptStrategyPlugin>;
using Swap = CommonStrategy<SwapStrategyPlugin>;
using Primitive = CommonStrategy<PrimitiveStrategyPlugin>;

} // namespace Strategy
