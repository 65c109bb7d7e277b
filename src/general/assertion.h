// Fatal assertion reporting: a broken invariant is reported once, through one process-wide channel,
// and the process ends. Also the small non-fatal error box and the replaceable display callbacks.
//
// Calling order at an assertion site: when the condition fails, enterFatalReport() decides whether
// this failure may report; when it may not (a report is already in progress, here or on another
// thread), the failure is passed over and the code after the assertion runs on (intended).
#pragma once

#include "interface/string_interface.h"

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
