// The scenery trace log: while Engine::sceneryLog is set, the scenery, its visuals and its texture
// table write one line per step, "engine/scenery.tpl(<line>) <<function>>: <message>\r\n". The texts
// are built only while the log is set. The names a line quotes (its parts that are strings) are written
// with every byte that is not printable escaped, as a file may give them any.
#pragma once

#include "general/log_file.h"
#include "string/quoted_bytes.h"
#include "string/str_class.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace Engine {

// Null until a document's resource class points it at its log.
extern LogFile* sceneryLog;

namespace SceneryTrace {

inline constexpr const char* scenery = "Engine::Scenery<class Engine::OpenGL,class CGS::StdDef>::";
inline constexpr const char* visual = "Engine::Material<class Engine::OpenGL,class CGS::StdDef>::";

// An address as 16 upper-case hexadecimal digits.
StringTemplate<char> address(const void* pointer);

inline void append(StringTemplate<char>& text, const char* part)
{
    text += part;
}
// A name, which a file may give any byte: every byte that is not printable is escaped.
inline void append(StringTemplate<char>& text, const StringTemplate<char>& part)
{
    text += escapedBytes(part);
}
template <typename T>
requires std::is_arithmetic_v<T>
void append(StringTemplate<char>& text, T value)
{
    if constexpr (std::is_floating_point_v<T>)
        text += StringTemplate<char>(value);
    else if constexpr (std::is_signed_v<T>)
        text += StringTemplate<char>(static_cast<long long>(value));
    else
        text += StringTemplate<char>(static_cast<unsigned>(value));
}

template <typename... Parts> StringTemplate<char> text(const Parts&... parts)
{
    StringTemplate<char> result;
    (append(result, parts), ...);
    return result;
}

// Writes one line; prefix and name together are the qualified function name.
void write(unsigned line, const char* prefix, const char* name, const StringTemplate<char>& message);

} // namespace SceneryTrace
} // namespace Engine

// A line without the memory to build it is left out: the trace is no part of the work it follows, which
// may be a destructor's or an unload's, and must not fail for it.
#define VESTREL_SCENERY_TRACE(prefix, name, ...)                                                             \
    do {                                                                                                     \
        if (::Engine::sceneryLog) [[unlikely]] {                                                             \
            try {                                                                                            \
                ::Engine::SceneryTrace::write(__LINE__, prefix, name,                                        \
                                              ::Engine::SceneryTrace::text(__VA_ARGS__));                    \
            } catch (const std::bad_alloc&) {                                                                \
            }                                                                                                \
        }                                                                                                    \
    } while (false)
