// The fatal report channel: the gate that admits exactly one report per run, the where-text, the
// report record and the default display.
#include "general/assertion.h"

#include "general/number_digits.h"
#include "general/standard_streams.h"
#include "general/system.h"
#include "general/thread_system.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The assertion gate; it never waits for another thread.
constinit System::RecursiveMutex assertionGate;

constinit std::atomic<FatalErrorCallback> fatalErrorCallback{&showFatalError};
constinit std::atomic<MessageBoxCallback> messageBoxCallback{&writeMessageToStandardError};

// Set while this thread tries the gate, so that a failure inside the gate itself is passed over
// rather than trying the gate again without end.
constinit thread_local bool tryingGate = false;

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Copies at most size - 1 characters of text and a NUL; a null text gives an empty one.
void copyCut(char* target, unsigned size, const char* text)
{
    unsigned length = 0;
    if (text != nullptr) {
        length = static_cast<unsigned>(strnlen(text, size - 1));
        std::memcpy(target, text, length);
    }
    target[length] = '\0';
}

} // namespace

bool enterFatalReport()
{
    if (tryingGate)
        return false;
    tryingGate = true;
    bool admitted = false;
    if (assertionGate.tryLock()) {
        if (System::fatalReported) {
            assertionGate.unlock();
        } else {
            System::fatalReported = true;
            admitted = true;
        }
    }
    tryingGate = false;
    return admitted;
}

void leaveFatalReport()
{
    assertionGate.unlock();
}

const char* formatWhereString(const char* sourcePath, const char* functionName,
                              char (&whereText)[whereTextSize], int line)
{
    // Copy the path, taking ".." components (and the separator in front of them) out again.
    char copy[511];
    unsigned length = 0;
    unsigned componentStart = 0;
    for (const char* c = sourcePath != nullptr ? sourcePath : ""; *c != '\0' && length < 510; ++c) {
        if (isSeparator(*c)) {
            if (length - componentStart == 2 && copy[componentStart] == '.' &&
                copy[componentStart + 1] == '.') {
                length = componentStart;
                if (length > 0)
                    --length;
            }
            copy[length++] = *c;
            componentStart = length;
        } else {
            copy[length++] = *c;
        }
    }
    copy[length] = '\0';

    // The last two components: the text after the second separator from the end.
    const char* lastComponents = copy;
    unsigned separators = 0;
    for (unsigned i = length; i-- > 0;) {
        if (isSeparator(copy[i]) && ++separators == 2) {
            lastComponents = copy + i + 1;
            break;
        }
    }
    // Cut to the buffer on purpose; a format that fails leaves an empty text.
    if (std::snprintf(whereText, whereTextSize, "line %i of %s::%s()", line, lastComponents,
                      functionName != nullptr ? functionName : "") < 0)
        whereText[0] = '\0';
    return whereText;
}

void formatFatalException(const char* whereText, const char* message, FatalReport& report)
{
    copyCut(report.whereText, whereTextSize, whereText);
    copyCut(report.message, fatalMessageSize, message);
    std::snprintf(report.reportText, fatalReportTextSize, "Fatal exception in %s\n\"%s\"", report.whereText,
                  report.message);
}

void reportFatalAssertion(const char* message, const char* whereText)
{
    if (!assertionGate.isHeldByCurrentThread())
        return;
    FatalReport report;
    formatFatalException(whereText, message, report);
    fatalErrorCallback.load()(report);
    // The gate stays held: no other report may start before the process has ended (intended).
    std::abort();
}

void showFatalError(const FatalReport& report)
{
    showMessageBox("Fatal Error", report.reportText);
}

void showErrorBox(const char* text)
{
    showMessageBox("error", text);
}

void showErrorBox(const IString<char>& text)
{
    showErrorBox(text.c_str());
}

FatalErrorCallback setFatalErrorCallback(FatalErrorCallback callback)
{
    return fatalErrorCallback.exchange(callback != nullptr ? callback : &showFatalError);
}

MessageBoxCallback setMessageBoxCallback(MessageBoxCallback callback)
{
    return messageBoxCallback.exchange(callback != nullptr ? callback : &writeMessageToStandardError);
}

void showMessageBox(const char* caption, const char* text)
{
    messageBoxCallback.load()(caption != nullptr ? caption : "", text != nullptr ? text : "");
}

void writeMessageToStandardError(const char* caption, const char* text)
{
    System::writeToStandardError({caption, ": ", text});
}

namespace Assertion {

const char* qualifiedFunctionName(const char* signature, char* name, unsigned size)
{
    if (size == 0)
        return name;
    if (signature == nullptr)
        signature = "";
    // Template arguments are appended as " [with T = ...]".
    const char* with = std::strstr(signature, " [with ");
    const char* end = with != nullptr ? with : signature + std::strlen(signature);

    // The parameter list is the parenthesis group that the last ")" closes.
    const char* nameEnd = end;
    for (const char* c = end; c > signature;) {
        if (*--c == ')') {
            int depth = 0;
            for (; c >= signature; --c) {
                depth += *c == ')' ? 1 : *c == '(' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            if (c >= signature)
                nameEnd = c;
            break;
        }
    }

    // The name begins after the last blank outside template brackets; operator names keep their symbol.
    const char* scan = nameEnd;
    for (const char* op = signature; (op = std::strstr(op, "operator")) != nullptr && op < nameEnd; op += 8)
        scan = op;
    const char* nameStart = signature;
    int depth = 0;
    for (const char* c = scan; c > signature;) {
        --c;
        if (*c == '>')
            ++depth;
        else if (*c == '<')
            --depth;
        else if (*c == ' ' && depth == 0) {
            nameStart = c + 1;
            break;
        }
    }
    const unsigned length = static_cast<unsigned>(nameEnd - nameStart) < size - 1
                                ? static_cast<unsigned>(nameEnd - nameStart)
                                : size - 1;
    std::memcpy(name, nameStart, length);
    name[length] = '\0';
    return name;
}

void ValueText::setSigned(long long value)
{
    buffer[sizeof buffer - 1] = '\0';
    text = NumberText::writeDecimal(buffer + sizeof buffer - 1, value);
}

void ValueText::setUnsigned(unsigned long long value)
{
    buffer[sizeof buffer - 1] = '\0';
    text = NumberText::writeDecimal(buffer + sizeof buffer - 1, value);
}

void ValueText::setFloat(float value)
{
    buffer[sizeof buffer - 1] = '\0';
    text = NumberText::writeFloat(buffer + sizeof buffer - 1, value, buffer);
}

void ValueText::setFloat(double value)
{
    buffer[sizeof buffer - 1] = '\0';
    text = NumberText::writeFloat(buffer + sizeof buffer - 1, value, buffer);
}

void ValueText::setPointer(const volatile void* pointer)
{
    buffer[sizeof buffer - 1] = '\0';
    text = NumberText::writeHex(buffer + sizeof buffer - 1, reinterpret_cast<std::uintptr_t>(pointer), 8,
                                buffer);
}

void failComparison(const char* sourcePath, int line, const char* signature, const char* left,
                    const char* operation, const char* right, const ValueText& leftValue,
                    const ValueText& rightValue)
{
    if (!enterFatalReport())
        return;
    char message[fatalMessageSize];
    std::snprintf(message, sizeof message, "(%s)%s(%s) (with %s='%s' and %s='%s') evaluates to false", left,
                  operation, right, left, leftValue.c_str(), right, rightValue.c_str());
    char functionName[256];
    qualifiedFunctionName(signature, functionName, sizeof functionName);
    char whereText[whereTextSize];
    formatWhereString(sourcePath, functionName, whereText, line);
    reportFatalAssertion(message, whereText);
}

void fail(const char* sourcePath, int line, const char* signature, const char* message)
{
    if (!enterFatalReport())
        return;
    char functionName[256];
    qualifiedFunctionName(signature, functionName, sizeof functionName);
    char whereText[whereTextSize];
    formatWhereString(sourcePath, functionName, whereText, line);
    reportFatalAssertion(message, whereText);
}

} // namespace Assertion
