// The posted messages of the layer, in arrival order. The queue grows when it is full, which may fail for
// lack of memory, and gives the room of a burst back once it has run empty; a message that ends a hold
// (platform/messages.h: endsAHold) and finds no room then waits in a small record of its own that needs none,
// in its place among the others, so that no button, key or focus stays held for want of a message. The event
// loop keeps back the input of a long operation's pump in a queue of its own and uses the same record.
#pragma once

#include "platform/messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Platform {

// Messages kept without memory, each with its place in a queue: the number of the queue's entries that
// go before it. Holds what a user can hold at once (every button and many keys), and no more.
class KeptMessages
{
public:
    // False when the record is full: the message is lost.
    bool keep(const TMessage& message, std::uint64_t place) noexcept;
    // Whether the first kept message goes before the queue's entry numbered taken (counted from 0).
    bool due(std::uint64_t taken) const noexcept { return count > 0 && entries[0].place <= taken; }
    bool empty() const noexcept { return count == 0; }
    std::size_t size() const noexcept { return count; }
    const TMessage& front() const noexcept { return entries[0].message; }
    void pop() noexcept;
    // The queue took back its entries from place on: what was kept after them goes at that place.
    void placeNoLaterThan(std::uint64_t place) noexcept;
    void clear() noexcept { count = 0; }

private:
    struct TKept
    {
        TMessage message;
        std::uint64_t place = 0;
    };
    static constexpr std::size_t capacity = 64;

    TKept entries[capacity];
    std::size_t count = 0;
};

class MessageQueue
{
public:
    // Appends the message; std::bad_alloc when the queue cannot grow, the queue unchanged.
    void push(const TMessage& message);
    // Appends the message, or keeps it when the queue cannot grow; false when neither had room, the
    // message then lost.
    bool pushKept(const TMessage& message) noexcept;
    // How many messages were pushed so far; takeBackTo(mark) takes back every one pushed after it, so that
    // a group of messages is posted whole or not at all.
    std::uint64_t mark() const noexcept { return pushed; }
    void takeBackTo(std::uint64_t mark) noexcept;

    bool empty() const noexcept { return count == 0 && kept.empty(); }
    const TMessage& front() const noexcept;
    void pop() noexcept;
    // Forgets every message, and the storage.
    void clear() noexcept;

private:
    bool keptFirst() const noexcept { return kept.due(taken) || count == 0; }

    std::unique_ptr<TMessage[]> ring;
    std::size_t capacity = 0;
    std::size_t head = 0;
    std::size_t count = 0;
    std::uint64_t pushed = 0;
    std::uint64_t taken = 0;
    KeptMessages kept;
};

} // namespace Platform
