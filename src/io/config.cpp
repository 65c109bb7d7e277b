// The configuration file's parse and look-up. Every problem of a line becomes one message in the log
// and the parse goes on with the next line, so one bad line never hides the settings after it.
#include "io/config.h"

#include "io/file.h"
#include "string/string_list.h"

#include <memory>
#include <string>
#include <vector>

namespace Config {

namespace {

// No separators: a line splits only at operators, so names and values may hold blanks.
struct LineConfiguration : Tokenizer::Configuration
{
    LineConfiguration()
    {
        setSeparators("");
        setTrimmed(" \t");
        setQuotes("\"'");
        escape = '\\';
        setBrackets("([{", ")]}");
        operators.addItems("= := += -= *= /=");
    }
};

// Built on first use, so it never depends on the order of static initialisation.
const Tokenizer::Configuration& lineConfiguration()
{
    static const LineConfiguration configuration;
    return configuration;
}

// A blank counts 1 and a TAB 4 up to the first other character; four make a level.
unsigned indentationLevel(const StringTemplate<char>& line)
{
    unsigned width = 0;
    for (unsigned index = 0; index < line.length(); ++index) {
        if (line[index] == ' ')
            width += 1;
        else if (line[index] == '\t')
            width += 4;
        else
            break;
    }
    // The division drops the remainder: a TAB and two blanks count 6 and give level 1, while three
    // blanks still give level 0.
    return width / 4;
}

StringTemplate<char> number(unsigned value)
{
    return StringTemplate<char>(value);
}

} // namespace

// These are the same six operators at which lineConfiguration splits. One added only there would
// split a line and then be reported as an invalid operator.
bool isAssignmentOperator(const StringTemplate<char>& token)
{
    for (const char* assignment : {"=", ":=", "+=", "-=", "*=", "/="})
        if (token == assignment)
            return true;
    return false;
}

// ---- Context --------------------------------------------------------------------------------------

Context::Context(const StringTemplate<char>& name, bool isMode) : modeFlag(isMode), contextName(name) {}

void Context::clear()
{
    // The tables hold the same pointers as the lists. Emptying them first means that no name still
    // leads to an entry whose list has already dropped it.
    childTable.clear();
    attributeTable.clear();
    modeTable.clear();
    childList.clear();
    attributeList.clear();
    modeList.clear();
}

// Walks the names downwards and tries the mode at each level before descending, so an outer mode
// wins over an inner one. For the names a, b and mode m it tries m/a/b, then a/m/b, then a/b/m.
// Inside a mode the rest is resolved with an empty mode name.
const Context* Context::resolve(const StringTemplate<char>* names, unsigned count,
                                const StringTemplate<char>& modeName) const
{
    if (!modeName.isEmpty()) {
        if (const Context* modeContext = mode(modeName))
            if (const Context* found = modeContext->resolve(names, count, StringTemplate<char>()))
                return found;
    }
    // When the names run out with the mode still unmatched, the result is null; there is no
    // fallback to the context outside the mode.
    if (count == 0)
        return modeName.isEmpty() ? this : nullptr;
    const Context* next = child(names[0]);
    return next != nullptr ? next->resolve(names + 1, count - 1, modeName) : nullptr;
}

// Does not look for an existing child, unlike obtainMode: a section name that occurs twice adds a
// second context to the list.
Context* Context::createChild(const StringTemplate<char>& name)
{
    auto created = std::make_unique<Context>(name);
    childList.append(created.get());
    childTable.set(name, created.get());
    // The pointer is released only after both the list and the table have been given it.
    return created.release();
}

// A mode that is opened again under the same parent continues the existing context, so its
// settings accumulate.
Context* Context::obtainMode(const StringTemplate<char>& name)
{
    if (Context* existing = mode(name))
        return existing;
    auto created = std::make_unique<Context>(name, true);
    modeList.append(created.get());
    modeTable.set(name, created.get());
    return created.release();
}

// A repeated name yields the existing attribute, which keeps its place in the list; the caller
// then overwrites its fields.
Context::Attribute* Context::obtainAttribute(const StringTemplate<char>& name)
{
    if (Attribute* existing = attribute(name))
        return existing;
    auto created = std::make_unique<Attribute>();
    created->name = name;
    attributeList.append(created.get());
    attributeTable.set(name, created.get());
    return created.release();
}

Context* Context::child(const StringTemplate<char>& name) const
{
    Context* found = nullptr;
    return childTable.query(name, found) ? found : nullptr;
}

Context* Context::mode(const StringTemplate<char>& name) const
{
    Context* found = nullptr;
    return modeTable.query(name, found) ? found : nullptr;
}

Context::Attribute* Context::attribute(const StringTemplate<char>& name) const
{
    Attribute* found = nullptr;
    return attributeTable.query(name, found) ? found : nullptr;
}

// ---- Container ------------------------------------------------------------------------------------

void Container::clear()
{
    Context::clear();
    messages = "";
}

bool Container::loadFromFile(const char* path)
{
    // Clearing comes before the file is opened, so a failed open leaves an empty tree and just the
    // one message.
    clear();
    StringFile file(path, StringFile::StripLineComments | StringFile::StripBlockComments |
                              StringFile::CollectComments);
    if (!file.isOpened()) {
        messages = "File not found: " + StringTemplate<char>(path);
        return false;
    }
    // The messages are collected in a block that grows geometrically, so many of them cost linear time.
    std::string log;
    const auto note = [&log](const StringTemplate<char>& message) {
        log.append(message.c_str(), message.length());
    };
    // The open contexts: index L holds the context that lines at level L belong to.
    std::vector<Context*> stack{this};
    bool failed = false;
    StringTemplate<char> line;
    while (file.readLine(line)) {
        const unsigned lineNumber = file.lineCounter();
        const StringTemplate<char> trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const unsigned level = indentationLevel(line);
        StringTemplate<char> name = extractBetween(line.c_str(), "[", "]").trimmed();
        // A line may lie at most one level below the last opened context. After a section at level
        // 0 the stack holds two contexts, so levels 0 and 1 are accepted and level 2 is refused.
        // The stack stays unchanged for the next line.
        if (level >= stack.size()) {
            note("\nRecursive depth of line " + number(lineNumber) + " exceeds stack depth (" +
                 number(unsigned(stack.size())) + "):\n " + line);
            failed = true;
            continue;
        }
        // Only ever shrinks, since level is below the size here. It closes the contexts deeper
        // than this line and leaves the line's own parent on top.
        stack.resize(level + 1);
        Context* parent = stack.back();

        StringTemplate<char> modeName;
        // Any line that ends with a colon opens a mode, even 'name = value:' (intended).
        if (trimmed[trimmed.length() - 1] == ':') {
            name = "";
            modeName = trimmed.subString(0, trimmed.length() - 1);
        }
        // The position is used as one-based, with 0 for no colon. In "night:lamp" it is 6, so the
        // mode is the first 5 characters and the name starts at index 6.
        if (const unsigned colon = name.indexOf(':')) {
            modeName = name.subString(0, colon - 1).trimmed();
            name = name.subString(colon).trimmed();
        }
        if (!modeName.isEmpty()) {
            bool insideMode = false;
            for (const Context* open : stack)
                insideMode = insideMode || open->isMode();
            if (insideMode) {
                // The only message without a leading line break (intended: the log is shown as written).
                note("Mode in mode detected: '" + modeName + "' in line " + number(lineNumber) + ":\n " +
                     line);
                // The parent stays as it was, so a bracketed section is still created directly in
                // it. A bare mode line opens nothing, and lines indented below it then fail the
                // depth check.
                failed = true;
            } else {
                Context* modeContext = parent->obtainMode(modeName);
                // For a line with both mode and section only the section is pushed, below. One
                // push per line keeps the stack index equal to the level.
                if (name.isEmpty())
                    stack.push_back(modeContext);
                parent = modeContext;
            }
        }
        if (!name.isEmpty()) {
            stack.push_back(parent->createChild(name));
            continue;
        }
        if (!modeName.isEmpty())
            continue;

        StringList tokens;
        Tokenizer::tokenize(line, tokens, lineConfiguration());
        if (tokens.count() == 0)
            continue;
        // Tested apart from the token count, so that the message blames the operator only when the
        // second token is not an assignment.
        const bool assignment = isAssignmentOperator(tokens.get(1));
        if (tokens.count() != 3 || !assignment) {
            note("\nSyntax error in line " + number(lineNumber) + (assignment ? "" : " (invalid operator)") +
                 ":\n " + line);
            failed = true;
            continue;
        }
        Attribute* attribute = parent->obtainAttribute(tokens.get(0));
        // A second definition is reported and makes the load fail, yet its value still replaces
        // the first. An attribute whose value is empty does not count as defined.
        if (!attribute->value.isEmpty()) {
            note("\nRedefining attribute '" + attribute->name + "' to '" + tokens.get(2) + "' in line " +
                 number(lineNumber) + ":\n " + line);
            failed = true;
        }
        attribute->assignmentOperator = tokens.get(1);
        // Uses the configuration that split the line, so the same quotes and escape character
        // apply.
        attribute->value = Tokenizer::dequote(tokens.get(2), lineConfiguration());
        attribute->comment = file.comments().trimmed();
    }
    // Settings that parsed are kept even when the result is false; the messages tell which lines
    // had problems.
    messages.assignRange(log.data(), static_cast<unsigned>(log.size()));
    return !failed;
}

const Context::Attribute* Container::findAttribute(const StringTemplate<char>& path) const
{
    // Every "/" separates, a trailing one too: "display/" names no attribute.
    std::vector<StringTemplate<char>> components;
    unsigned start = 0;
    // Runs one step past the last character to store the final component. Even an empty path
    // therefore yields one component, which the front() calls below rely on.
    for (unsigned index = 0; index <= path.length(); ++index) {
        if (index == path.length() || path[index] == '/') {
            components.push_back(path.subString(start, index - start));
            start = index + 1;
        }
    }
    StringTemplate<char> modeName;
    // Only the first component can carry a mode. "night:lamp/color" looks for lamp in mode night,
    // while "night:/color" leaves an empty first component, which is removed so that color is
    // sought in the mode itself.
    if (const unsigned colon = components.front().indexOf(':')) {
        modeName = components.front().subString(0, colon - 1);
        components.front() = components.front().subString(colon).trimmed();
        if (components.front().isEmpty())
            components.erase(components.begin());
    }
    // A path such as "night:" has no component left after the removal, so this test must come
    // before the size is reduced by one below.
    if (components.empty() || components.back().isEmpty())
        return nullptr;
    // All components but the last name contexts; the last names the attribute.
    const Context* context = components.size() == 1 && modeName.isEmpty()
                                 ? this
                                 : resolve(components.data(), unsigned(components.size() - 1), modeName);
    return context != nullptr ? context->attribute(components.back()) : nullptr;
}

} // namespace Config
