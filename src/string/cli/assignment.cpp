// Variables entering and leaving the tree: the programmatic setters of the editors, the console's
// assignment with its inference of the kind from the value text, and removal under protection.
#include "string/cli/interpretor.h"

#include "general/exception.h"
#include "string/convert.h"
#include "string/number_text.h"

#include <memory>

namespace CLI {

namespace {

// The new variable that the value text fits first: integer, float, vector of three, vector of four,
// string.
std::unique_ptr<Variable> inferVariable(const StringTemplate<char>& name, const StringTemplate<char>& value)
{
    // The order decides the kind: a text that both the integer and the float conversion would take
    // becomes an integer, and each later kind is tried only once the earlier ones have refused the
    // text.
    int integer = 0;
    if (convert(value.c_str(), integer))
        return std::make_unique<IntVariable>(name, integer, 0);
    float number = 0;
    if (convert(value.c_str(), number))
        return std::make_unique<FloatVariable>(name, number, 0);
    // A vector is its own parser, so it has to exist before the text can be tried; one that
    // refuses the text is freed on return and never reaches the tree.
    auto three = std::make_unique<VectorVariable<3>>(name);
    if (three->set(value))
        return three;
    auto four = std::make_unique<VectorVariable<4>>(name);
    if (four->set(value))
        return four;
    // Any text is accepted here, so inference always yields a variable. Protection 0 sets no bits,
    // which leaves it open to later assignment and removal.
    return std::make_unique<StringVariable>(name, value, 0);
}

// Inserts a variable that lookupPath has cleared; the folder then owns it.
Variable* insertVariable(Folder* folder, std::unique_ptr<Variable> variable)
{
    // Inserting comes before releasing, so that the variable is still freed if the insertion
    // throws.
    folder->variables.insert(variable.get());
    return variable.release();
}

} // namespace

// Creates or overwrites without the protection test that assign makes. lookupPath leaves what it
// found in lookup and the split path in pathTokens, which the rest of the method reads.
Variable* Interpretor::setString(const StringTemplate<char>& path, const StringTemplate<char>& value,
                                 unsigned protection, bool overwrite)
{
    if (!lookupPath(path, overwrite))
        return nullptr;
    // Refers into pathTokens, so it holds only until another lookup replaces the tokens.
    const StringTemplate<char>& name = pathTokens.last();
    if (lookup.command != nullptr) {
        errorText = "A command of that name ('" + name + "') already exists";
        return nullptr;
    }
    // The protection argument reaches only a new variable; it is not applied to an existing one.
    if (lookup.variable == nullptr)
        return insertVariable(lookup.folder, std::make_unique<StringVariable>(name, value, protection));
    // Whatever its kind and protection; errorText stays as it was when the variable refuses the text.
    return lookup.variable->set(value) ? lookup.variable : nullptr;
}

// Only creates: the lookup is made without overwriting, and the assertions hold it to having found
// neither a variable nor a command of that name. The new variable gets protection 1, unlike the 0
// given to an inferred number.
Variable* Interpretor::setFloat(const StringTemplate<char>& path, float value)
{
    if (!lookupPath(path, false))
        return nullptr;
    VESTREL_ASSERT_NULL(lookup.variable);
    VESTREL_ASSERT_NULL(lookup.command);
    return insertVariable(lookup.folder, std::make_unique<FloatVariable>(pathTokens.last(), value, 1));
}

Variable* Interpretor::setInt(const StringTemplate<char>& path, int value)
{
    if (!lookupPath(path, false))
        return nullptr;
    VESTREL_ASSERT_NULL(lookup.variable);
    VESTREL_ASSERT_NULL(lookup.command);
    return insertVariable(lookup.folder, std::make_unique<IntVariable>(pathTokens.last(), value, 1));
}

// Creates like setFloat, but passes no protection, so the constructor of BoolVariable decides it.
Variable* Interpretor::setBool(const StringTemplate<char>& path, bool value)
{
    if (!lookupPath(path, false))
        return nullptr;
    VESTREL_ASSERT_NULL(lookup.variable);
    VESTREL_ASSERT_NULL(lookup.command);
    return insertVariable(lookup.folder, std::make_unique<BoolVariable>(pathTokens.last(), value));
}

// Works on a folder already at hand, without lookupPath, and reports by exception instead of
// errorText. Both checks precede the insertion, so after a throw the folder is unchanged and the
// variable still belongs to the caller.
Variable* Interpretor::defineVariable(Folder* folder, Variable* variable)
{
    const StringTemplate<char>& name = variable->name;
    for (unsigned i = 0; i < name.length(); ++i) {
        const char c = name[i];
        if (!isNameCharacter(c)) {
            // The cast keeps bytes above 0x7F positive: where char is signed, 0xE4 would otherwise
            // be passed on as -28 instead of 228.
            throw Except::Program::ParameterFault(
                "Character 0x" + toHexString(static_cast<unsigned char>(c), 2) + " ('" +
                StringTemplate<char>(c) + "') of variable '" + name + "' not allowed");
        }
    }
    if (folder->variables.find(name) != nullptr) {
        throw Except::Program::UniquenessViolation("Variable '" + name + "' already defined in context '" +
                                                   folder->path() + "'");
    }
    folder->variables.insert(variable);
    return variable;
}

Variable* Interpretor::assign(const StringTemplate<char>& path, const StringTemplate<char>& value)
{
    if (!lookupPath(path, true))
        return nullptr;
    const StringTemplate<char> name = pathTokens.last();
    // Global commands are searched by the last token alone, so their names are refused for
    // variables in every folder.
    if (lookup.command != nullptr || globalCommands.find(name) != nullptr) {
        errorText = "The requested variable name ('" + name + "') is already assigned to a command";
        return nullptr;
    }
    if (Variable* variable = lookup.variable) {
        // Tested here because set itself does not heed protection.
        if (variable->protection & Protection::noAssign) {
            errorText = "Variable '" + path + "' is write-protected";
            return nullptr;
        }
        // An existing variable keeps its kind: a text that does not fit it fails.
        if (!variable->set(value)) {
            errorText = "Assigment failed"; // the system's own spelling (intended)
            return nullptr;
        }
        return variable;
    }
    // Only the first assignment infers a kind: "5" makes an integer variable, and later texts must
    // then fit an integer.
    return insertVariable(lookup.folder, inferVariable(name, value));
}

bool Interpretor::unset(const StringTemplate<char>& path)
{
    if (!lookupPath(path, true))
        return false;
    Variable* variable = lookup.variable;
    if (variable == nullptr) {
        errorText = "Variable not defined: '" + pathTokens.last() + "'";
        return false;
    }
    // A separate bit from noAssign: a variable may be closed to assignment and still be removable,
    // or the reverse.
    if (variable->protection & Protection::noUnset) {
        errorText = "Variable '" + path + "' is protected";
        return false;
    }
    // lookup outlives this call, so it must not keep pointing at a variable that is about to leave
    // the tree.
    lookup.variable = nullptr;
    if (!lookup.folder->variables.erase(variable->name.c_str())) [[unlikely]] {
        VESTREL_FATAL("[index>0] evaluates to false");
        return false;
    }
    return true;
}

// Removal for callers that hold the variable and its folder instead of a path; membership is
// checked by looking the name up in the folder. Null arguments fail with an error text, as the
// tests stop before either pointer is used.
bool Interpretor::eraseVariable(Variable* variable, Folder* folder)
{
    if (variable == nullptr || folder == nullptr ||
        folder->variables.find(variable->name.c_str()) == nullptr) {
        errorText = "Parameters invalid";
        return false;
    }
    if (variable->protection & Protection::noUnset) {
        errorText = "'" + variable->name + "' is protected";
        return false;
    }
    folder->variables.erase(variable->name.c_str());
    return true;
}

} // namespace CLI
