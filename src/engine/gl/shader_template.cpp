// The shader-template preprocessor: sections, comments, inclusion with its process-wide cache,
// conditional blocks and light loops, the block tree and the text generation per configuration.
#include "engine/gl/shader_expression.h"

#include "general/system.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace Engine::GLShader {

namespace {

// A directive in a line of depth 16 is logged and blanked instead of expanded, so a file that
// includes itself still comes to an end. Lines of the section text have depth 0, lines of a file
// they name have depth 1, and so on.
constexpr unsigned maximumInclusionDepth = 16;
// Blocks are generated and deleted recursively: a bound depth keeps the stack bounded.
constexpr unsigned maximumBlockDepth = 256;

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The 0-based position of the first occurrence of the characters at or after `from`, or -1.
long find(const StringTemplate<char>& text, const char* what, unsigned from)
{
    // A start equal to the length is allowed and points at the terminator, so a search from the
    // end of the text returns -1 instead of reading past it.
    if (from > text.length())
        return -1;
    const char* found = std::strstr(text.c_str() + from, what);
    return found != nullptr ? found - text.c_str() : -1;
}

// Text with n line breaks gives n + 1 lines: "a\nb\n" becomes "a", "b" and "". Empty text gives
// one empty line, so the result is never empty; fail and buildTree rely on that when they compute
// lines.size() - 1.
std::vector<StringTemplate<char>> splitLines(const StringTemplate<char>& text)
{
    std::vector<StringTemplate<char>> lines;
    unsigned start = 0;
    for (unsigned i = 0; i < text.length(); ++i) {
        if (text[i] == '\n') {
            lines.emplace_back(i - start, text.c_str() + start);
            start = i + 1;
        }
    }
    lines.emplace_back(text.length() - start, text.c_str() + start);
    return lines;
}

// ---- inclusion --------------------------------------------------------------------------------------

std::filesystem::path& folderPath()
{
    // The working folder is read once, at the first call. Later changes of the process's working
    // folder have no effect here; setShaderFolder replaces the value through the returned
    // reference.
    static std::filesystem::path folder = [] {
        std::error_code error;
        const std::filesystem::path working = std::filesystem::current_path(error);
        return error ? std::filesystem::path() : working.lexically_normal();
    }();
    return folder;
}

// Keyed by the resolved path, so same-named files of two folders never mix; never emptied.
HashContainer<StringTemplate<char>>& includeCache()
{
    static HashContainer<StringTemplate<char>> cache;
    return cache;
}

bool insideShaderFolder(const std::filesystem::path& path)
{
    // No folder (the working folder was gone when it was asked for) holds nothing.
    const std::filesystem::path& folder = folderPath();
    if (folder.empty())
        return false;
    // Compares whole path components, not characters: with the folder /a/shaders, the path
    // /a/shaders2/x fails at the second component, where a string prefix test would accept it. The
    // path must already be normalized, because a ".." in it would be compared like any other name.
    auto inner = path.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++inner) {
        if (part->empty() && std::next(part) == folder.end())
            break; // the trailing separator of a folder path
        if (inner == path.end() || *inner != *part)
            return false;
    }
    return true;
}

// The text of the named file, looked up beside its includer first, then in the shader folder; null
// when neither finds a readable file inside the shader folder. `resolved` receives the file's path.
const StringTemplate<char>* includedText(const StringTemplate<char>& name,
                                         const std::filesystem::path& includer,
                                         std::filesystem::path& resolved)
{
    // Backslashes become slashes so that names written with either separator resolve alike on
    // platforms where a backslash is an ordinary file name character.
    std::string written(name.c_str(), name.length());
    for (char& c : written)
        if (c == '\\')
            c = '/';
    const std::filesystem::path relative(written);
    // Joining with an absolute name yields that name alone, so such a name reaches the folder
    // check below without either prefix.
    const std::filesystem::path candidates[2] = {includer / relative, folderPath() / relative};
    for (const std::filesystem::path& candidate : candidates) {
        // Normalizing comes before the folder check so that ".." is already resolved: with the
        // shader folder /s and an includer in /s/a, "../b" becomes /s/b and passes, while
        // "../../b" becomes /b and is skipped.
        const std::filesystem::path path = candidate.lexically_normal();
        if (!insideShaderFolder(path))
            continue;
        const StringTemplate<char> key(path.string().c_str());
        // A hit returns the stored text without touching the disk, so a file changed after its
        // first inclusion keeps its old text for the rest of the process. Failed lookups are not
        // stored and are tried again next time.
        StringTemplate<char>* cached = nullptr;
        if (includeCache().query(key, cached)) {
            resolved = path;
            return cached;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue;
        std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The string class counts its length in an unsigned, so a file whose size would not fit is
        // passed over like an unreadable one.
        if (file.bad() || contents.size() >= 0xFFFFFFFFu)
            continue;
        auto text =
            std::make_unique<StringTemplate<char>>(static_cast<unsigned>(contents.size()), contents.data());
        // Assigned while the unique_ptr still owns the text, so an exception from the path copy
        // frees it; only then is the pointer released to the cache.
        resolved = path;
        return includeCache().insert(key, text.release());
    }
    return nullptr;
}

// ---- preprocessing ----------------------------------------------------------------------------------

// Where a line of a section came from: the folder of the file that held it and the inclusion depth.
struct TOrigin
{
    // Becomes the includer folder for an #include in that line, which is how a nested include
    // finds files beside the file that names it.
    std::filesystem::path folder;
    unsigned depth = 0;
};

// Strips comments; the block-comment state carries from line to line.
void removeComments(StringTemplate<char>& line, bool& blockOpen)
{
    unsigned position = 0;
    // Stays 0 when the line begins inside a block comment, so everything from the start of the
    // line up to the closing mark is erased.
    unsigned commentStart = 0;
    for (;;) {
        if (blockOpen) {
            const long close = find(line, "*/", position);
            if (close < 0) {
                line.erase(commentStart, line.length());
                return;
            }
            line.erase(commentStart, static_cast<unsigned>(close) + 2 - commentStart);
            position = commentStart;
            blockOpen = false;
        }
        const long slash = find(line, "/", position);
        if (slash < 0)
            return;
        const unsigned at = static_cast<unsigned>(slash);
        const char next = at + 1 < line.length() ? line[at + 1] : '\0';
        if (next == '/') {
            line.erase(at, line.length());
            return;
        }
        if (next == '*') {
            blockOpen = true;
            commentStart = at;
            position = at + 1;
        } else {
            position = at + 1;
        }
    }
}

// Turns one section's text into the block tree below the root in two passes: the first flattens
// all inclusions into one line list, the second reads the directives from that list. Because the
// tree is built from the flat list, a block may open in one file and close in another. It keeps
// references to its arguments, so it must not outlive them; RootBlock::parse uses it as a
// temporary.
class SectionParser
{
public:
    SectionParser(Template::RootBlock& root, unsigned& lineOffset, Template::VariableMap& map,
                  StringBuffer& log)
        : root(root), lineOffset(lineOffset), map(map), log(log)
    {
    }

    bool run(const StringTemplate<char>& text)
    {
        lines = splitLines(text);
        origins.assign(lines.size(), TOrigin{folderPath(), 0});
        return removeCommentsAndInclude() && buildTree();
    }

private:
    bool removeCommentsAndInclude()
    {
        // One state serves the whole flattened list, so a block comment may span lines and also
        // the border between an included file and its includer.
        bool blockOpen = false;
        for (std::size_t k = 0; k < lines.size();) {
            StringTemplate<char>& line = lines[k];
            // Comments go before the directive test, so an #include that is commented out is not
            // followed.
            removeComments(line, blockOpen);
            line.trimThis();
            if (line.length() < 8 || !line.beginsWith("#include")) {
                ++k;
                continue;
            }
            StringTemplate<char> name = line.subString(8).trimmed();
            const StringTemplate<char> number(static_cast<unsigned>(k + 1));
            if (name.isEmpty())
                return fail("#include directive broken in line " + number, k);
            // Quotes and angle brackets are treated alike, and a name without either is accepted
            // as written. The lookup order does not depend on the form.
            if (name.length() >= 2 && ((name[0] == '"' && name[name.length() - 1] == '"') ||
                                       (name[0] == '<' && name[name.length() - 1] == '>')))
                name = name.subString(1, name.length() - 2).trimmed();
            // Going too deep is not an error: the message goes to the log, the directive becomes
            // an empty line and parsing continues. Blanking instead of erasing keeps lines and
            // origins the same length.
            if (origins[k].depth >= maximumInclusionDepth) {
                log.append("inclusion depth exceeded in line " + number);
                log.newLine();
                line = StringTemplate<char>();
                ++k;
                continue;
            }
            std::filesystem::path resolved;
            const StringTemplate<char>* included = includedText(name, origins[k].folder, resolved);
            if (included == nullptr)
                return fail("Unable to find '" + name + "' for inclusion in line " + number, k);
            std::vector<StringTemplate<char>> inserted = splitLines(*included);
            // Built before the erase below, which drops origins[k]. The reference `line` is
            // invalid after that erase too, so nothing from here on may use it.
            const TOrigin origin{resolved.parent_path(), origins[k].depth + 1};
            lines.erase(lines.begin() + std::ptrdiff_t(k));
            origins.erase(origins.begin() + std::ptrdiff_t(k));
            // Both vectors get the same edit, so that origins[i] keeps describing lines[i]: 5
            // lines with an include of 3 lines at index 2 become 4, then 7. k does not advance, so
            // the inserted lines are visited next and have their own comments and includes
            // handled.
            lines.insert(lines.begin() + std::ptrdiff_t(k), inserted.begin(), inserted.end());
            origins.insert(origins.begin() + std::ptrdiff_t(k), inserted.size(), origin);
        }
        return true;
    }

    // Keeps `current` at the innermost open block and collects plain lines between directives. #if
    // and light loops add a child and descend, #elif and #else move to a new sibling, and the end
    // directives go back to the parent. A failure leaves the tree partly built.
    bool buildTree()
    {
        Template::Block* current = &root;
        unsigned depth = 0;
        std::size_t textStart = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const StringTemplate<char>& line = lines[k];
            unsigned at = 0;
            while (at < line.length() && isWhitespace(line[at]))
                ++at;
            if (at >= line.length() || line[at] != '#')
                continue;
            ++at;
            while (at < line.length() && isWhitespace(line[at]))
                ++at;
            unsigned wordEnd = at;
            while (wordEnd < line.length() && !isWhitespace(line[wordEnd]))
                ++wordEnd;
            const StringTemplate<char> word = line.subString(at, wordEnd - at);
            // These lines are for the GLSL compiler, so they stay in the text as ordinary lines
            // and do not end the run being collected.
            if (word == "version" || word == "extension" || word == "include")
                continue;
            const StringTemplate<char> argument =
                wordEnd + 1 < line.length() ? line.subString(wordEnd + 1) : StringTemplate<char>();
            // The lines collected so far belong to the block that was open before this directive,
            // so they must be stored before `current` changes. Two directives in a row give a
            // count of 0, which storeLines ignores.
            current->storeLines(lines.data() + textStart, static_cast<unsigned>(k - textStart));
            textStart = k + 1;
            // Counts in the text after inclusion and continues across sections through lineOffset,
            // so included lines shift the numbers reported below them.
            const StringTemplate<char> number(static_cast<unsigned>(lineOffset + k + 1));
            // Relies on If, Elif and Else having adjacent values in the enumeration, with Root and
            // LightLoop outside that range.
            const bool conditional =
                current->kind >= Template::Block::If && current->kind <= Template::Block::Else;
            const bool opens = word == "if" || (word.length() >= 5 && word.beginsWith("light"));
            // Only opening directives count. #elif and #else replace the current branch at the
            // same level, so a long chain uses up one level; the 257th nested opening fails.
            if (opens && ++depth > maximumBlockDepth)
                return fail("blocks nested too deeply in line " + number, k);
            if (word == "endlight") {
                if (current->parent == nullptr || current->kind != Template::Block::LightLoop)
                    return fail("misplaced #endlight in line " + number, k,
                                conditional ? "    (expected #endif)" : nullptr);
                current = current->parent;
                --depth;
            } else if (word == "endif") {
                if (current->parent == nullptr || !conditional)
                    return fail("misplaced #endif in line " + number, k,
                                current->kind == Template::Block::LightLoop ? "    (expected #endlight)"
                                                                            : nullptr);
                current = current->parent;
                --depth;
            } else if (word == "if") {
                // The child takes over the enclosing variable, so lines inside an #if within a
                // light loop are still cut at the loop's variable.
                Template::Block* child = addChild(*current, Template::Block::If, current->variable);
                current = child;
                if (!setCondition(*child, argument, number, k))
                    return false;
            } else if (word == "elif" || word == "else") {
                // An Else is not accepted as the current block, so a second #else or an #elif
                // after #else is reported as misplaced.
                if (current->parent == nullptr ||
                    (current->kind != Template::Block::If && current->kind != Template::Block::Elif))
                    return fail("misplaced #" + word + " in line " + number, k);
                Template::Block& parent = *current->parent;
                const bool isElif = word == "elif";
                // Added to the parent, beside the If and not inside it, because generate walks the
                // branches of a chain as consecutive children.
                Template::Block* child =
                    addChild(parent, isElif ? Template::Block::Elif : Template::Block::Else, parent.variable);
                current = child;
                if (isElif && !setCondition(*child, argument, number, k))
                    return false;
            } else if (word.length() >= 5 && word.beginsWith("light")) {
                // The angle brackets remain part of the variable: after a loop with <i>, lines are
                // cut at "<i>", so a plain i in the shader code is left alone.
                const StringTemplate<char> variable = argument.trimmed();
                if (!variable.beginsWith("<") || !variable.endsWith(">"))
                    return fail("illformatted lightloop variable '" + variable + "' found in line " + number +
                                    ". Variables must be formatted '<NAME>'.",
                                k);
                current = addChild(*current, Template::Block::LightLoop, variable);
            } else {
                return fail("unsupported precompiler directive '#" + word + "' found in line " + number, k);
            }
        }
        if (current != &root)
            return fail("missing #endif directive at line " +
                            StringTemplate<char>(static_cast<unsigned>(lines.size())),
                        lines.size() - 1);
        root.storeLines(lines.data() + textStart, static_cast<unsigned>(lines.size() - textStart));
        // The line count less one, because a text cut at a marker shares the marker's line with
        // its neighbour. After a first section of 10 lines the offset is 9, so the next section's
        // first line is reported as 10, the number of this section's last line.
        lineOffset += static_cast<unsigned>(lines.size()) - 1;
        return true;
    }

    // The parser and the tree keep raw pointers to blocks while more are appended, so a block must
    // stay at its address once it has been added.
    static Template::Block* addChild(Template::Block& parent, unsigned kind,
                                     const StringTemplate<char>& variable)
    {
        Template::Block* child = parent.children.appendNew();
        child->kind = kind;
        child->variable = variable;
        child->parent = &parent;
        return child;
    }

    bool setCondition(Template::Block& block, const StringTemplate<char>& argument,
                      const StringTemplate<char>& number, std::size_t k)
    {
        StringTemplate<char> error;
        block.condition.reset(parseCondition(argument, map, error));
        if (block.condition)
            return true;
        return fail("Condition parse error '" + error + "' in line " + number, k);
    }

    // The message, then the lines around line k with k marked.
    bool fail(const StringTemplate<char>& message, std::size_t k, const char* further = nullptr)
    {
        log.append(message);
        log.newLine();
        if (further != nullptr) {
            log.append(further);
            log.newLine();
        }
        log.newLine();
        // Shows up to two lines on either side, clamped to the list: k = 5 of 20 lines shows 3 to
        // 7 with an ellipsis at both ends, while k = 0 shows 0 to 2 with one only after them.
        const std::size_t first = k >= 2 ? k - 2 : 0;
        const std::size_t last = std::min(k + 2, lines.size() - 1);
        if (first > 0) {
            log.append("     ...");
            log.newLine();
        }
        for (std::size_t i = first; i <= last; ++i) {
            log.append(i == k ? " >>> " : "     ");
            log.append(lines[i]);
            log.newLine();
        }
        if (last + 1 < lines.size()) {
            log.append("     ...");
            log.newLine();
        }
        // The constant result lets callers report and leave in one statement.
        return false;
    }

    Template::RootBlock& root;
    unsigned& lineOffset;
    Template::VariableMap& map;
    StringBuffer& log;
    std::vector<StringTemplate<char>> lines;
    std::vector<TOrigin> origins;
};

} // namespace

// The text is rebuilt on each call because the folder can change. The reference refers to one
// shared string, so a caller who needs the old value across a later call must copy it.
const StringTemplate<char>& shaderFolder()
{
    static StringTemplate<char> text;
    text = folderPath().string().c_str();
    return text;
}

// A relative folder is resolved against the working folder at the time of the call. If that fails
// the folder becomes empty, and insideShaderFolder then refuses every path. The include cache is
// kept, but its entries are reached only after the check against the new folder.
void setShaderFolder(const StringTemplate<char>& folder)
{
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(folder.c_str()), error);
    folderPath() = error ? std::filesystem::path() : absolute.lexically_normal();
}

// Returns the 1-based position, which leaves 0 free for "not found". The character after a match
// must not be a letter or digit: "shade" is passed over in "shader" and found in "shade(".
unsigned locateWord(const StringTemplate<char>& text, const char* word)
{
    const unsigned length = static_cast<unsigned>(std::strlen(word));
    unsigned from = 0;
    for (;;) {
        const long found = find(text, word, from);
        if (found < 0)
            return 0;
        const unsigned end = static_cast<unsigned>(found) + length;
        if (end >= text.length() || !isLetterOrDigit(text[end]))
            return static_cast<unsigned>(found) + 1;
        from = end;
    }
}

// ---- lines and blocks --------------------------------------------------------------------------------

void Template::Line::cut(const StringTemplate<char>& text, const StringTemplate<char>& variable)
{
    // Outside a light loop there is no variable and the line stays whole; even an empty one is
    // kept as a single empty piece, so write still ends it with a line break.
    if (variable.isEmpty()) {
        this->setSize(1);
        (*this)[0] = text;
        return;
    }
    // Inside a light loop an empty line gets no pieces at all, and write then emits nothing, not
    // even a line break.
    if (text.isEmpty()) {
        this->setSize(0);
        return;
    }
    std::vector<unsigned> cuts;
    // n occurrences give n + 1 pieces: "a[<i>]+b[<i>]" cut at "<i>" becomes "a[", "]+b[" and "]",
    // which write joins with index 2 to "a[2]+b[2]". The variable is not empty here, so every step
    // moves forward and the loop ends.
    for (long at = find(text, variable.c_str(), 0); at >= 0;
         at = find(text, variable.c_str(), static_cast<unsigned>(at) + variable.length()))
        cuts.push_back(static_cast<unsigned>(at));
    this->setSize(static_cast<unsigned>(cuts.size()) + 1);
    unsigned start = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        (*this)[static_cast<unsigned>(i)] = text.subString(start, cuts[i] - start);
        start = cuts[i] + variable.length();
    }
    (*this)[static_cast<unsigned>(cuts.size())] =
        start < text.length() ? text.subString(start) : StringTemplate<char>();
}

void Template::Line::write(StringBuffer& output, unsigned index) const
{
    if (this->count() == 0)
        return;
    for (unsigned i = 0; i < this->count(); ++i) {
        if (i > 0)
            output.appendNumber(index);
        output.append((*this)[i]);
    }
    output.newLine();
}

Template::Block::Block() = default;

Template::Block::~Block() = default;

void Template::Block::clear()
{
    kind = Root;
    condition.reset();
    variable = StringTemplate<char>();
    lines.setSize(0);
    trailingLines.setSize(0);
    children.clear();
}

// Text lines before the block's first child are its own; later ones follow its last child.
void Template::Block::storeLines(const StringTemplate<char>* text, unsigned count)
{
    if (count == 0)
        return;
    // Text after a child has closed belongs to this block and is kept at the child only to
    // preserve the order. It is therefore cut at this block's variable, and generate writes it
    // with this block's index.
    Lines& target = children.count() == 0 ? lines : children.at(children.count() - 1)->trailingLines;
    Lines added(count);
    for (unsigned i = 0; i < count; ++i)
        added[i].cut(text[i], variable);
    target.insert(target.count(), added);
}

bool Template::Block::containsLightLoop() const
{
    for (const Block* child : children)
        if (child->kind == LightLoop || child->containsLightLoop())
            return true;
    return false;
}

// Writes the block's own lines, then each child that applies, followed by the lines trailing that
// child. j is the number written at the cuts and t is handed to the conditions; a light loop
// supplies new values of both for its body, and other blocks pass theirs on.
void Template::Block::generate(StringBuffer& output, const IntArray& values, const LightTypes& lightTypes,
                               unsigned t, unsigned j) const
{
    for (unsigned i = 0; i < lines.count(); ++i)
        lines[i].write(output, j);
    // True while a chain has had no branch taken. If the #if fails and the #elif holds, the #elif
    // clears it, so the following #else is skipped. An #elif is evaluated only while it is set.
    bool pending = false;
    for (const Block* child : children) {
        bool taken = false;
        switch (child->kind) {
        case If:
            taken = child->condition && child->condition->evaluate(values, t) != 0;
            pending = !taken;
            break;
        case Elif:
            taken = pending && child->condition && child->condition->evaluate(values, t) != 0;
            pending = pending && !taken;
            break;
        case Else:
            taken = pending;
            pending = false;
            break;
        default:
            taken = true;
            pending = false;
            break;
        }
        if (taken) {
            if (child->kind == LightLoop) {
                // Zero entries are skipped but the index is not compacted: for the entries 1, 0, 3
                // the body is written twice, with index 0 and type 1, then with index 2 and type
                // 3.
                for (unsigned k = 0; k < lightTypes.count(); ++k)
                    if (lightTypes.begin()[k] != 0)
                        child->generate(output, values, lightTypes,
                                        static_cast<unsigned>(lightTypes.begin()[k]), k);
            } else {
                child->generate(output, values, lightTypes, t, j);
            }
        }
        // Written whether or not the child was taken, since these lines stand after its end
        // directive.
        for (unsigned i = 0; i < child->trailingLines.count(); ++i)
            child->trailingLines[i].write(output, j);
    }
}

void Template::RootBlock::clear()
{
    Block::clear();
    usesShade = usesCustomShade = usesSpotLight = usesOmniLight = usesDirectLight = false;
}

bool Template::RootBlock::parse(unsigned& lineOffset, const StringTemplate<char>& text, VariableMap& map,
                                StringBuffer& log)
{
    usesShade = locateWord(text, "shade") != 0;
    usesCustomShade = locateWord(text, "customShade") != 0;
    usesSpotLight = locateWord(text, "spotLight") != 0;
    usesOmniLight = locateWord(text, "omniLight") != 0;
    usesDirectLight = locateWord(text, "directLight") != 0;
    // The base version is called on purpose: RootBlock::clear would also reset the five flags just
    // set.
    Block::clear();
    return SectionParser(*this, lineOffset, map, log).run(text);
}

// ---- the template ------------------------------------------------------------------------------------

Template::TSections Template::splitSections(const StringTemplate<char>& text)
{
    // Same order as targets below, which is indexed with the marker found. The null entry for
    // [object] makes its text be dropped, like any text before the first marker.
    static const char* const markers[] = {"[object]", "[shared]", "[fragment]", "[vertex]", "[geometry]"};
    TSections sections;
    StringTemplate<char>* const targets[] = {nullptr, &sections.shared, &sections.fragment, &sections.vertex,
                                             &sections.geometry};
    StringTemplate<char>* previous = nullptr;
    unsigned position = 0;
    // Each pass finds the nearest marker, which ends the section before it. For
    // "[shared]A[vertex]B" the first pass moves to 8, the second stores "A" as shared and moves to
    // 17, and the third finds no marker and stores "B" as vertex. A section without a marker stays
    // empty, and a repeated marker replaces the earlier text.
    for (;;) {
        long nearest = -1;
        unsigned marker = 0;
        for (unsigned m = 0; m < 5; ++m) {
            const long at = find(text, markers[m], position);
            if (at >= 0 && (nearest < 0 || at < nearest)) {
                nearest = at;
                marker = m;
            }
        }
        const unsigned end = nearest >= 0 ? static_cast<unsigned>(nearest) : text.length();
        if (previous != nullptr)
            *previous = text.subString(position, end - position);
        if (nearest < 0)
            return sections;
        previous = targets[marker];
        position = end + static_cast<unsigned>(std::strlen(markers[marker]));
    }
}

const Template::RootBlock& Template::section(unsigned index) const
{
    // The index must be 0 to 3 and is not checked. The order is shared, vertex, fragment,
    // geometry, unlike the lists used for clearing and for the lighting test.
    const RootBlock* const roots[] = {&shared, &vertex, &fragment, &geometry};
    return *roots[index];
}

void Template::clear()
{
    ownMap.reset();
    UserConfiguration::setMap(&ownUser, activeMap, false);
    lighting = false;
    for (RootBlock* root : {&shared, &vertex, &geometry, &fragment})
        root->clear();
    cache.clear();
    loaded = false;
    uniformInits.clear();
}

// Clears the previous template, parses the sections in a fixed order with one running line offset
// and stops at the first failure. The log is not reset, so its messages follow whatever has not
// been taken yet.
bool Template::load(const TSections& sections)
{
    clear();
    loaded = true;
    unsigned lineOffset = 0;
    struct TStep
    {
        const char* banner;
        RootBlock* root;
        const StringTemplate<char>* text;
    };
    const TStep steps[] = {
        {"-------- scanning shared source --------", &shared, &sections.shared},
        {"-------- scanning vertex shader --------", &vertex, &sections.vertex},
        {"-------- scanning fragment shader --------", &fragment, &sections.fragment},
        {"-------- scanning geometry shader --------", &geometry, &sections.geometry},
    };
    for (const TStep& step : steps) {
        log->append(step.banner);
        log->newLine();
        loaded = step.root->parse(lineOffset, *step.text, *activeMap, *log);
        if (!loaded) {
            log->append("  failed.");
            log->newLine();
            break;
        }
    }
    // From here on the steps run after a failed parse too, so the configuration and the defaults
    // below are set whatever the result.
    UserConfiguration::setMap(activeConfiguration->user, activeMap, false);
    activeMap->updateConfigurations();
    inputPrimitive = 4;
    outputPrimitive = 5;
    verticesOut = 12;
    lighting = false;
    // A light loop at any depth or one of the two shade words in any section turns lighting on;
    // the spot, omni and direct light flags do not by themselves.
    for (const RootBlock* root : {&shared, &vertex, &geometry, &fragment})
        lighting = lighting || root->usesShade || root->usesCustomShade || root->containsLightLoop();
    if (loaded) {
        log->append("  loading process finished gracefully.");
        log->newLine();
    }
    return loaded;
}

// Taking the log also empties it, so each message is handed out once.
StringTemplate<char> Template::takeLog()
{
    StringTemplate<char> text = log->toString();
    resetLog();
    return text;
}

void Template::appendLog(const char* text)
{
    log->append(text);
    log->newLine();
}

void Template::resetLog()
{
    log = std::make_unique<StringBuffer>(StringBuffer::defaultCapacity);
}

// Entries are appended without a search for the name, so adding a name twice keeps both. clear,
// and with it load, empties the list, so entries have to be added after loading.
void Template::addUniformInit(const StringTemplate<char>& name, int value)
{
    uniformInits.append(TUniformInit{name, value, 0});
}

} // namespace Engine::GLShader
