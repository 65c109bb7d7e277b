// The ring of posted messages and the record of the messages that found no room in it.
#include "platform/message_queue.h"

#include <algorithm>
#include <new>

namespace Platform {

bool KeptMessages::keep(const TMessage& message, std::uint64_t place) noexcept
{
    if (count == capacity)
        return false;
    entries[count++] = {message, place};
    return true;
}

void KeptMessages::pop() noexcept
{
    if (count == 0)
        return;
    // Shifting keeps the arrival order, which due() and front() rely on: both look at entry 0
    // alone.
    std::move(entries + 1, entries + count, entries);
    --count;
}

void KeptMessages::placeNoLaterThan(std::uint64_t place) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        entries[i].place = std::min(entries[i].place, place);
}

namespace {

constexpr std::size_t firstCapacity = 64;

} // namespace

void MessageQueue::push(const TMessage& message)
{
    if (count == capacity) {
        const std::size_t grown = capacity == 0 ? firstCapacity : 2 * capacity;
        std::unique_ptr<TMessage[]> larger(new TMessage[grown]);
        // Unrolls the ring so that the oldest entry lands at index 0: with capacity 64 and head
        // 10, slot 10 goes to 0 and slot 9 to 63. The allocation above comes before any member
        // changes, so a failure leaves the queue as it was.
        for (std::size_t i = 0; i < count; ++i)
            larger[i] = ring[(head + i) % capacity];
        ring = std::move(larger);
        capacity = grown;
        head = 0;
    }
    ring[(head + count) % capacity] = message;
    ++count;
    ++pushed;
}

bool MessageQueue::pushKept(const TMessage& message) noexcept
{
    try {
        push(message);
        return true;
    } catch (const std::bad_alloc&) {
        // The place is the number of entries pushed so far: with 5 pushed, the message waits until
        // 5 are taken and then goes before the next one pushed.
        return kept.keep(message, pushed);
    }
}

void MessageQueue::takeBackTo(std::uint64_t mark) noexcept
{
    while (pushed > mark && count > 0) {
        --count;
        --pushed;
    }
    kept.placeNoLaterThan(pushed);
}

const TMessage& MessageQueue::front() const noexcept
{
    return keptFirst() ? kept.front() : ring[head];
}

void MessageQueue::pop() noexcept
{
    if (keptFirst()) {
        kept.pop();
        return;
    }
    head = (head + 1) % capacity;
    --count;
    // Ring entries alone count here, because the places of kept messages are measured in them; a
    // kept message leaves through the branch above without touching the counter.
    ++taken;
    // A burst's room goes back once the queue has run empty; the first room stays for the next messages.
    if (count == 0 && capacity > firstCapacity) {
        ring.reset();
        capacity = head = 0;
    }
}

void MessageQueue::clear() noexcept
{
    ring.reset();
    capacity = head = count = 0;
    pushed = taken = 0;
    kept.clear();
}

} // namespace Platform
