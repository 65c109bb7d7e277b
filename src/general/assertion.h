// Fatal assertion reporting: a broken invariant is reported once, through one process-wide channel,
// and the process ends. Also the small non-fatal error box and the replaceable display callbacks.
//
// Calling order at an assertion site: when the condition fails, enterFatalReport() decides whether
// this failure may report; when it may not (a report is already in progress, here or on another
// thread), the failure is passed over and the code after the assertion runs on (intended).
#pragma once

#include "interface/string_interface.h"

#include <type_traits>

inline constexpr unsigned whereTextSize = 512;
inline constexpr unsigned fatalMessageSize = 2000;
inline constexpr unsigned fatalReportTextSize = 3000;

// The record handed to the fatal-error callback.
struct FatalReport
{
    char whereText[whereTextSize];
    char message[fatalMessageSize];
    char reportText[fatalReportTextSize];
};

// True when the caller may report; the assertion gate is then held by the calling thread.
bool enterFatalReport();
// Releases the assertion gate once.
void leaveFatalReport();
// Fills whereText with "line %i of %s::%s()" from the line, the last two components of the source
// path ("\" and "/" both separate, ".." components dropped) and the qualified function name.
const char* formatWhereString(const char* sourcePath, const char* functionName,
                              char (&whereText)[whereTextSize], int line);
// Reports the message and ends the process; returns at once when the calling thread does not hold
// the gate.
void reportFatalAssertion(const char* message, const char* whereText);
// Fills a report: the whole where-text, the message cut to 1999 characters, and the report text.
void formatFatalException(const char* whereText, const char* message, FatalReport& report);

// The default fatal-error callback: shows the report text captioned "Fatal Error".
void showFatalError(const FatalReport& report);
// Shows a text captioned "error" and returns when the user has closed it. Not part of the fatal path.
void showErrorBox(const char* text);
void showErrorBox(const IString<char>& text);

// The fatal-error callback receives every report; the default is showFatalError. Returns the
// previous callback.
using FatalErrorCallback = void (*)(const FatalReport& report);
FatalErrorCallback setFatalErrorCallback(FatalErrorCallback callback);

// Shows a caption and a text to the user and returns once it was seen. Until windows exist the
// default writes both to standard error and never blocks; the display layer installs a real box.
using MessageBoxCallback = void (*)(const char* caption, const char* text);
MessageBoxCallback setMessageBoxCallback(MessageBoxCallback callback);
void showMessageBox(const char* caption, const char* text);
void writeMessageToStandardError(const char* caption, const char* text);

namespace Assertion {
// The qualified name ("IReadStream::readSize") inside a compiler signature such as
// "bool IReadStream::readSize(unsigned int&)".
const char* qualifiedFunctionName(const char* signature, char* name, unsigned size);
// The text of a compared value in an assertion message: numbers, pointers and booleans as the
// system writes them, texts as they stand.
class ValueText
{
public:
    template <typename T> explicit ValueText(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            text = value ? "true" : "false";
        else if constexpr (std::is_enum_v<T>)
            setInteger(static_cast<std::underlying_type_t<T>>(value));
        else if constexpr (std::is_integral_v<T>)
            setInteger(value);
        else if constexpr (std::is_floating_point_v<T>)
            setFloat(value);
        else if constexpr (std::is_null_pointer_v<T>)
            setPointer(nullptr);
        else if constexpr (std::is_array_v<T> && std::is_convertible_v<const T&, const char*>)
            text = value;
        else if constexpr (std::is_convertible_v<const T&, const char*>)
            text = value != nullptr ? static_cast<const char*>(value) : "NULL";
        else if constexpr (std::is_base_of_v<IString<char>, T>)
            text = value.c_str() != nullptr ? value.c_str() : "";
        else if constexpr (std::is_pointer_v<T>)
            setPointer(value);
        else
            static_assert(std::is_void_v<T>, "compared values must be numbers, pointers or texts");
    }
    const char* c_str() const { return text; }

private:
    template <typename T> void setInteger(T value)
    {
        if constexpr (std::is_signed_v<T>)
            setSigned(value);
        else
            setUnsigned(value);
    }
    void setSigned(long long value);
    void setUnsigned(unsigned long long value);
    void setFloat(float value);
    void setFloat(double value);
    void setFloat(long double value) { setFloat(static_cast<double>(value)); }
    void setPointer(const volatile void* pointer);

    char buffer[64];
    const char* text = "";
};

// The cold path of the comparison form: "(a)op(b) (with a='value' and b='value') evaluates to false".
[[gnu::cold, gnu::noinline]] void failComparison(const char* sourcePath, int line, const char* signature,
                                                 const char* left, const char* operation, const char* right,
                                                 const ValueText& leftValue, const ValueText& rightValue);
// The cold path of every assertion macro: gate, where-text, report. Returns when passed over.
[[gnu::cold, gnu::noinline]] void fail(const char* sourcePath, int line, const char* signature,
                                       const char* message);
} // namespace Assertion

#define VESTREL_FATAL(message) ::Assertion::fail(__FILE__, __LINE__, __PRETTY_FUNCTION__, (message))

#define VESTREL_ASSERT(expression)                                                                           \
    do {                                                                                                     \
        if (!(expression)) [[unlikely]]                                                                      \
            ::Assertion::fail(__FILE__, __LINE__, __PRETTY_FUNCTION__,                                       \
                              "[" #expression "] evaluates to false");                                       \
    } while (false)

#define VESTREL_ASSERT_NOT_NULL(pointer)                                                                     \
    do {                                                                                                     \
        if ((pointer) == nullptr) [[unlikely]]                                                               \
            ::Assertion::fail(__FILE__, __LINE__, __PRETTY_FUNCTION__, "[" #pointer "] evaluates to NULL");  \
    } while (false)

#define VESTREL_ASSERT_NULL(pointer)                                                                         \
    do {                                                                                                     \
        if ((pointer) != nullptr) [[unlikely]]                                                               \
            ::Assertion::fail(__FILE__, __LINE__, __PRETTY_FUNCTION__,                                       \
                              "[" #pointer "] evaluates to not NULL");                                       \
    } while (false)

// Compares two values (each evaluated once) and names both with their values when the comparison fails.
#define VESTREL_ASSERT_COMPARE(left, operation, right)                                                       \
    do {                                                                                                     \
        const auto& vestrelLeft = (left);                                                                    \
        const auto& vestrelRight = (right);                                                                  \
        if (!(vestrelLeft operation vestrelRight)) [[unlikely]]                                              \
            ::Assertion::failComparison(__FILE__, __LINE__, __PRETTY_FUNCTION__, #left, #operation, #right,  \
                                        ::Assertion::ValueText(vestrelLeft),                                 \
                                        ::Assertion::ValueText(vestrelRight));                               \
    } while (false)
