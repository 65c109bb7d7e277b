// Fatal assertion reporting: the where-text, the report record, the one-report gate and the
// display callbacks. Every admitted report ends the process, so those run as death tests.
#include "general/assertion.h"

#include "general/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One input row for formatWhereString: the path and function may be null, and the line may be zero
// or negative.
struct WhereCase
{
    const char* path;
    const char* function;
    int line;
    const char* expected;
};

// Only the last two path components are kept, with the separator as written, and both slash and
// backslash separate. A ".." component does not count, so "a/../b" gives a/b. An extension stays,
// a single component stands alone, and a null path or function reads as empty text.
const WhereCase whereCases[] = {
    {"..\\..\\io\\xml", "createIn", 696, "line 696 of io\\xml::createIn()"},
    {"..\\..\\general\\thread_system", "System::RecursiveMutex::unlock", 387,
     "line 387 of general\\thread_system::System::RecursiveMutex::unlock()"},
    {"e:\\include\\general\\../container/array", "Array::erase", 12,
     "line 12 of container/array::Array::erase()"},
    {"interface\\read_stream", "IReadStream::readSize", 81,
     "line 81 of interface\\read_stream::IReadStream::readSize()"},
    {"/work/src/general/assertion.cpp", "f", 1, "line 1 of general/assertion.cpp::f()"},
    {"xml", "f", -3, "line -3 of xml::f()"},
    {"io/xml", "f", 0, "line 0 of io/xml::f()"},
    {"a/../b", "f", 5, "line 5 of a/b::f()"},
    {"", "f", 5, "line 5 of ::f()"},
    {nullptr, nullptr, 5, "line 5 of ::()"},
};

struct SignatureCase
{
    const char* signature;
    const char* expected;
};

// The name loses its return type, parameter list, trailing const and "[with ...]" part. A space
// inside template brackets must not cut it, as in Map<A, B>::find, and operator() keeps its own
// parentheses while losing "(int)". A bare name or an empty text comes back unchanged.
const SignatureCase signatureCases[] = {
    {"bool IReadStream::readSize(unsigned int&)", "IReadStream::readSize"},
    {"void System::RecursiveMutex::unlock()", "System::RecursiveMutex::unlock"},
    {"System::Mutex::~Mutex()", "System::Mutex::~Mutex"},
    {"int main()", "main"},
    {"static const Except::TypePath& Except::Exception::typePath()", "Except::Exception::typePath"},
    {"T List::Vector<T>::first() const [with T = int]", "List::Vector<T>::first"},
    {"std::pair<int, int> Map<A, B>::find(const char*) const", "Map<A, B>::find"},
    {"bool operator==(const A&, const B&)", "operator=="},
    {"bool Name::operator<(const Name&) const", "Name::operator<"},
    {"void Call::operator()(int)", "Call::operator()"},
    {"virtual void RecursiveMutex_Test::TestBody()", "RecursiveMutex_Test::TestBody"},
    {"f", "f"},
    {"", ""},
};

// Its place in the unnamed namespace matters: the death test below expects the {anonymous}
// qualifier in the reported name and the expression text exactly as spelled here.
void failingFunction()
{
    VESTREL_ASSERT(1 + 1 == 3);
}

} // namespace

TEST(Assertion, WhereTextNamesLineLastTwoPathComponentsAndFunction)
{
    for (const WhereCase& c : whereCases) {
        char whereText[whereTextSize];
        EXPECT_STREQ(formatWhereString(c.path, c.function, whereText, c.line), c.expected) << c.path;
    }
}

TEST(Assertion, WhereTextOfLongPathsAndNamesStaysInsideItsBuffer)
{
    // Uncut, the text would have 720 characters: 18 up to the function name, 700 of the name and
    // the closing parentheses. The length check below therefore needs whereTextSize to be at most
    // 721.
    const std::string path = std::string(600, 'p') + "/io/xml";
    const std::string function(700, 'f');
    // One character more than the formatter is told about. The '#' in it changes if anything is
    // written past the end, and the cast gives the call an array of exactly whereTextSize.
    char whereText[whereTextSize + 1];
    whereText[whereTextSize] = '#';
    char(&exact)[whereTextSize] = reinterpret_cast<char(&)[whereTextSize]>(whereText);
    formatWhereString(path.c_str(), function.c_str(), exact, 1);
    EXPECT_EQ(std::strlen(whereText), whereTextSize - 1);
    EXPECT_EQ(whereText[whereTextSize], '#');
}

TEST(Assertion, QualifiedFunctionNameIsTakenFromTheSignature)
{
    for (const SignatureCase& c : signatureCases) {
        char name[64];
        EXPECT_STREQ(Assertion::qualifiedFunctionName(c.signature, name, sizeof name), c.expected)
            << c.signature;
    }
    // Five bytes hold four characters and the terminator: "main" just fits, while "longer" is cut
    // to "long".
    char small[5];
    EXPECT_STREQ(Assertion::qualifiedFunctionName("int main()", small, sizeof small), "main");
    EXPECT_STREQ(Assertion::qualifiedFunctionName("void longer()", small, sizeof small), "long");
}

TEST(Assertion, ReportCutsTheMessageTo1999Characters)
{
    // The cut applies to the message alone. The report text still closes its quote, so here it
    // needs 19 + 18 + 2 + 1999 + 1 = 2039 characters and a terminator.
    const std::string message(2500, 'm');
    FatalReport report;
    formatFatalException("line 1 of a/b::f()", message.c_str(), report);
    EXPECT_STREQ(report.whereText, "line 1 of a/b::f()");
    EXPECT_EQ(std::string(report.message), message.substr(0, 1999));
    EXPECT_EQ(std::string(report.reportText),
              "Fatal exception in line 1 of a/b::f()\n\"" + message.substr(0, 1999) + "\"");
}

TEST(Assertion, ReportTextKeepsPercentSignsOfTheMessage)
{
    FatalReport report;
    // Both texts must be inserted as data. Used as a format, "%s" would read an argument that was
    // not passed and "%n" would write through one.
    formatFatalException("w%s", "100%s %n done", report);
    EXPECT_STREQ(report.reportText, "Fatal exception in w%s\n\"100%s %n done\"");
    // Null texts count as empty, and the reused record keeps nothing of the earlier report.
    formatFatalException(nullptr, nullptr, report);
    EXPECT_STREQ(report.reportText, "Fatal exception in \n\"\"");
}

TEST(Assertion, ErrorBoxGoesThroughTheMessageBoxCallback)
{
    // Static, so that the lambda can reach it without a capture.
    static std::string shown;
    const MessageBoxCallback previous = setMessageBoxCallback(
        [](const char* caption, const char* text) { shown = std::string(caption) + "|" + text; });
    showErrorBox("codec failed");
    EXPECT_EQ(shown, "error|codec failed");
    // Restoring the earlier callback is also the set-up for the second half, where the box text
    // goes to standard error behind its caption.
    setMessageBoxCallback(previous);

    testing::internal::CaptureStderr();
    showErrorBox("codec failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: codec failed\n");
}

TEST(AssertionDeathTest, FailedAssertionReportsWhereAndWhatOnStandardError)
{
    // The line number is matched by a pattern, so moving failingFunction does not break the test.
    // The file part must stay "general/assertion_test.cpp", the last two components of this file's
    // path.
    EXPECT_DEATH(failingFunction(), "Fatal Error: Fatal exception in line [0-9]+ of "
                                    "general/assertion_test.cpp::\\{anonymous\\}::failingFunction\\(\\)\n"
                                    "\"\\[1 \\+ 1 == 3\\] evaluates to false\"");
}

TEST(AssertionDeathTest, EveryMessageFormNamesTheExpression)
{
    // The variable names are part of the test, because the messages quote the expression as it is
    // written in the macro.
    int* const nothing = nullptr;
    int value = 0;
    int* const something = &value;
    EXPECT_DEATH(VESTREL_ASSERT_NOT_NULL(nothing), "\"\\[nothing\\] evaluates to NULL\"");
    EXPECT_DEATH(VESTREL_ASSERT_NULL(something), "\"\\[something\\] evaluates to not NULL\"");
    EXPECT_DEATH(VESTREL_FATAL("passing NULL is invalid here"), "\"passing NULL is invalid here\"");
}

TEST(AssertionDeathTest, HoldingConditionsDoNothing)
{
    // The conditions run in a child process that must reach its own exit call. Reading
    // fatalReported there also rules out a report that was recorded without ending the process.
    EXPECT_EXIT(
        {
            int value = 0;
            int* const something = &value;
            int* const nothing = nullptr;
            VESTREL_ASSERT(value == 0);
            VESTREL_ASSERT_NOT_NULL(something);
            VESTREL_ASSERT_NULL(nothing);
            std::exit(System::fatalReported ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AssertionDeathTest, ALongMessageIsReportedWithItsFirst1999Characters)
{
    // The 2000th character is the first 'y', so a closing quote straight after 1999 'x' shows that
    // none of the tail got through.
    const std::string message = std::string(1999, 'x') + std::string(501, 'y');
    EXPECT_DEATH(VESTREL_FATAL(message.c_str()), "\"x{1999}\"");
}

TEST(AssertionDeathTest, GateAdmitsOneReportAndPassesOverLaterFailures)
{
    // The order matters: the first enterFatalReport takes the gate, so VESTREL_FATAL returns
    // instead of ending the process. Leaving does not open the gate again, which is why the third
    // attempt is refused too.
    EXPECT_EXIT(
        {
            const bool first = enterFatalReport();
            const bool again = enterFatalReport();
            VESTREL_FATAL("passed over");
            leaveFatalReport();
            const bool afterRelease = enterFatalReport();
            std::exit(first && !again && !afterRelease && System::fatalReported ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AssertionDeathTest, ReportWithoutHoldingTheGateReturnsAtOnce)
{
    // Nothing calls enterFatalReport first, so the call has to return. An exit code of 0 can only
    // come from the line after it.
    EXPECT_EXIT(
        {
            reportFatalAssertion("not admitted", "line 1 of a/b::f()");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AssertionDeathTest, AFailureInsideTheCallbackIsPassedOverAndTheProcessStillEnds)
{
    // The outer failure holds the gate while the callback runs, so the inner one returns and the
    // next line prints. The anchors in the pattern show that the callback replaces the standard
    // error report, and the death shows that returning from it does not save the process.
    EXPECT_DEATH(
        {
            setFatalErrorCallback([](const FatalReport& report) {
                VESTREL_FATAL("inside the callback");
                std::fprintf(stderr, "callback ran on after: %s\n", report.message);
            });
            VESTREL_FATAL("outer failure");
        },
        "^callback ran on after: outer failure\n$");
}

namespace {

// Counters at namespace scope, shared by both failing threads and the callback, which captures
// nothing. They change only in the child process of the death test.
std::atomic<int> reports{0};
std::atomic<int> passedOver{0};
std::atomic<int> arrived{0};

void failTogether()
{
    // A meeting point: neither thread goes on until both have arrived. Without it the first
    // failure could end the process before the second thread had failed at all.
    ++arrived;
    while (arrived.load() < 2)
        std::this_thread::yield();
    VESTREL_FATAL("failing at the same moment");
    // Reached only by a thread whose failure was passed over, since an admitted report does not
    // return.
    ++passedOver;
}

} // namespace

TEST(AssertionDeathTest, TwoThreadsFailingTogetherMakeExactlyOneReport)
{
    EXPECT_DEATH(
        {
            setFatalErrorCallback([](const FatalReport&) {
                ++reports;
                // The other thread's failure is passed over and its code runs on meanwhile.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                // Holds the reporting thread until the other has run on, so that the printed
                // counts are settled. The deadline keeps the test from hanging if no failure is
                // passed over.
                while (passedOver.load() == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                std::fprintf(stderr, "reports %d, passed over %d\n", reports.load(), passedOver.load());
            });
            std::thread first(failTogether);
            std::thread second(failTogether);
            first.join();
            second.join();
        },
        "^reports 1, passed over 1\n$");
}

TEST(Assertion, ValueTextsOfComparedValues)
{
    enum class Kind
    {
        first = 7
    };
    int value = 0;
    // The text is a std::string because each ValueText is a temporary, gone once the array is
    // built, and c_str() must be copied before that. An unsigned char prints as a number, an
    // enumerator as its value, and a pointer as upper-case hexadecimal padded to eight digits, so
    // 0x40ABCD becomes 0040ABCD.
    const struct
    {
        std::string text;
        const char* expected;
    } cases[] = {
        {Assertion::ValueText(-42).c_str(), "-42"},
        {Assertion::ValueText(4294967295u).c_str(), "4294967295"},
        {Assertion::ValueText(static_cast<unsigned char>(200)).c_str(), "200"},
        {Assertion::ValueText(-9223372036854775807LL - 1).c_str(), "-9223372036854775808"},
        {Assertion::ValueText(true).c_str(), "true"},
        {Assertion::ValueText(Kind::first).c_str(), "7"},
        {Assertion::ValueText(2.5f).c_str(), "2.5"},
        {Assertion::ValueText(-0.125).c_str(), "-0.125"},
        {Assertion::ValueText("abc").c_str(), "abc"},
        {Assertion::ValueText(static_cast<const char*>(nullptr)).c_str(), "NULL"},
        {Assertion::ValueText(nullptr).c_str(), "00000000"},
        {Assertion::ValueText(reinterpret_cast<int*>(0x40ABCD)).c_str(), "0040ABCD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
    // A real address may need more than eight digits, so only the minimum width is checked.
    EXPECT_EQ(std::strlen(Assertion::ValueText(&value).c_str()) >= 8, true);
}

TEST(AssertionDeathTest, ComparisonFormNamesBothExpressionsAndValues)
{
    const unsigned index = 5;
    const unsigned count = 3;
    // Each operand appears twice, once as its source text and once as its value.
    EXPECT_DEATH(VESTREL_ASSERT_COMPARE(index, <, count),
                 "\"\\(index\\)<\\(count\\) \\(with index='5' and count='3'\\) evaluates to false\"");
    // The macro must evaluate each operand once. A second evaluation, for instance to print the
    // value, would leave the counter at 2 and make the exit code 1.
    EXPECT_EXIT(
        {
            int evaluations = 0;
            VESTREL_ASSERT_COMPARE(++evaluations, ==, 1);
            std::exit(evaluations == 1 && !System::fatalReported ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
