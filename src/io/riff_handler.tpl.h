// The typed reads of RiffFile: an 8-byte value and arrays of plain records.
#pragma once

#include "general/assertion.h"
#include "io/riff_handler.h"

#include <cstring>

template <typename T>
requires(sizeof(T) == 8 && std::is_trivially_copyable_v<T> &&
         !std::is_pointer_v<T>) std::uint32_t RiffFile::get(T& destination)
{
    if (streaming)
        VESTREL_FATAL("get does not work during streaming-operation");
    const std::size_t count = current.size < sizeof(T) ? current.size : sizeof(T);
    unsigned char bytes[sizeof(T)] = {};
    if (!readPayload(current.payloadOffset, count, bytes))
        return 0;
    std::memcpy(&destination, bytes, count);
    return current.size;
}

template <typename T>
requires(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>) unsigned RiffFile::get(ArrayData<T>& array)
{
    if (streaming)
        VESTREL_FATAL("get does not work during streaming-operation");
    // Bounded by the file: the chunk was checked against it when it became current.
    const unsigned count = static_cast<unsigned>(current.size / sizeof(T));
    if (array.count() != count)
        array.setSize(count);
    if (count > 0 && !readPayload(current.payloadOffset, std::size_t{count} * sizeof(T), array.data())) {
        array.setSize(0);
        return 0;
    }
    return count;
}
