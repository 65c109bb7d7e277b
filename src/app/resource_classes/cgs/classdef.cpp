// Class definitions of CGS documents: the bounded variables, the "classdef" folder with one typed
// variable per attribute, the Class menu, and the class values stored in the geometry's XML text and
// exported to files.
#include "app/resource_classes/cgs/classdef.h"

#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/whole_edits.h"
#include "general/assertion.h"
#include "general/exception.h"
#include "string/convert.h"
#include "string/string_buffer.h"
#include "string/string_list.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

namespace App {

namespace {

// The key of menu entries whose attachment is a class definition.
const int classDefTag = 0;

StringTemplate<char> boundText(float value)
{
    return StringTemplate<char>(value);
}

StringTemplate<char> boundText(int value)
{
    return StringTemplate<char>(value);
}

// The general template has no body, so a bounded variable over a type other than float or int does
// not build until a word for that type is added here.
template <typename T> const char* typeWord();
template <> const char* typeWord<float>()
{
    return "float";
}
template <> const char* typeWord<int>()
{
    return "int";
}

// The help text of an attribute: its description on one line, blanks collapsed, and its default.
StringTemplate<char> helpText(const StringTemplate<char>& description,
                              const StringTemplate<char>& defaultText)
{
    // A missing or blank description gives an empty text, and setupClassDefVariable then sets no
    // help, even where the attribute has a default.
    const StringTemplate<char> trimmed = description.trimmed();
    if (!trimmed.length())
        return {};
    StringTemplate<char> text;
    // Newlines and tabs count as blanks, and a blank that follows a blank is dropped, so "top",
    // newline, tab, "speed" becomes "top speed".
    bool blank = false;
    for (unsigned i = 0; i < trimmed.length(); ++i) {
        const char c = trimmed[i] == '\n' || trimmed[i] == '\t' ? ' ' : trimmed[i];
        if (c == ' ' && blank)
            continue;
        blank = c == ' ';
        text += StringTemplate<char>(1, &c);
    }
    // The default is quoted as the definition spells it, not as the variable holds it after
    // conversion, truncation or a fallback.
    return text + "\nDefault value is '" + defaultText + "'";
}

// The message of an exception of the system's family, else its what().
StringTemplate<char> reason(const std::exception& exception)
{
    if (const auto* own = dynamic_cast<const Except::Exception*>(&exception))
        return own->message();
    return exception.what();
}

} // namespace

// ---- bounded variables ------------------------------------------------------------------------------

template <typename T>
CGSConstraintVariable<T>::CGSConstraintVariable(const StringTemplate<char>& name, T minimum, T maximum,
                                                T value)
    : CLI::SimpleVariable<T>(StringTemplate<char>("Bounded ") + typeWord<T>() + " (" + boundText(minimum) +
                                 ", " + boundText(maximum) + ")",
                             name, value, CLI::Protection::noUnset),
      minimum(minimum), maximum(maximum)
{
}

// The text is converted into a local first, so refused input leaves the old value in place. Both
// bounds are allowed values. The range test is written as a negated "inside" test because
// comparisons with NaN are false: a NaN fails it and is refused, where "below minimum or above
// maximum" would let it through.
template <typename T> bool CGSConstraintVariable<T>::set(const StringTemplate<char>& text)
{
    T number{};
    if (!convert(text.c_str(), number))
        return false;
    if (!(number >= minimum && number <= maximum))
        return false;
    this->value = number;
    return true;
}

// The members are defined in this source file, so other sources can link only against the two
// instantiations made here.
template class CGSConstraintVariable<float>;
template class CGSConstraintVariable<int>;

// Accepts an ASCII subset of XML names: a letter or '_' first, then also digits, '-' and '.'. So
// "max-speed2" passes, while "2nd" fails at its first character. The same name serves as folder or
// variable name, as a step of a console path and as element name on export; blanks and '/' would
// break these uses.
bool isXmlName(const StringTemplate<char>& text)
{
    if (!text.length())
        return false;
    for (unsigned i = 0; i < text.length(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && (i == 0 || !later))
            return false;
    }
    return true;
}

// Converting a float outside the range of int is undefined behaviour, so the value is clamped
// first: 1e10 gives 2147483647, and -2.7 gives -2. The clamp works in double because float cannot
// represent the largest int exactly. NaN is handled before it, since fmin and fmax ignore a NaN
// operand and would turn it into the largest int.
int truncatedInt(float value)
{
    if (std::isnan(value))
        return 0;
    const double clamped = std::fmax(double(std::numeric_limits<int>::min()),
                                     std::fmin(double(value), double(std::numeric_limits<int>::max())));
    return static_cast<int>(clamped);
}

// ---- the "classdef" folder --------------------------------------------------------------------------

CLI::Folder* CGSFile::setupClassDef()
{
    if (!tree_folder)
        return nullptr;
    CLI::Interpretor& cli = CLI::interpretor();
    // The folder is created below the current focus, so the caller has to put the focus on the
    // document's folder first, as selectClassDef does. The focus then lies in "classdef" until
    // focusParent below, and the definitions in between land there.
    CLI::Folder* folder = cli.createFolder("classdef");
    if (!folder) {
        VESTREL_FATAL(("Unable to enter folder '" + tree_folder->path() + "/classdef'").c_str());
        return nullptr;
    }
    // "current" merely reports the selection; it can be neither assigned nor unset from the
    // console.
    const unsigned fixed = CLI::Protection::noUnset | CLI::Protection::noAssign;
    if (class_def) {
        cli.setString("current", class_def->name, fixed, false);
        setupClassDefGroup(class_def->xml.find("class/attributes"));
        cli.defineCommand(
            "exportTo filename", [this](const StringTemplate<char>& file) { exportClassDefCall(file); },
            CLI::Completion::files);
    } else {
        cli.setString("current", "none", fixed, false);
    }
    cli.focusParent();
    return folder;
}

// Mirrors the definition in the console: an "attrib" becomes a variable in the focus, a "group" a
// folder that is filled by recursion. Elements of other names and groups without a name are passed
// over silently. The focus is the same on return as on entry, because each folder entered is left
// again after its recursion.
void CGSFile::setupClassDefGroup(XML::Node* node)
{
    if (!node) {
        consolePrintAndUpdate("Error: Node NULL");
        return;
    }
    CLI::Interpretor& cli = CLI::interpretor();
    for (XML::Node& child : node->children) {
        if (child.name == "attrib") {
            setupClassDefVariable(&child);
            continue;
        }
        StringTemplate<char> name;
        if (child.name != "group" || !XML::query(&child, "name", name))
            continue;
        // A refused group is skipped with everything below it; exportClassDefGroup applies the
        // same test, so both sides agree on which groups exist.
        if (!isXmlName(name)) {
            consolePrint("Unable to set variable '" + name + "' (not an XML name)");
            continue;
        }
        if (!cli.createFolder(name)) {
            consolePrint("Unable to set variable '" + name + "' (" + cli.errorText + ")");
            continue;
        }
        setupClassDefGroup(&child);
        cli.focusParent();
    }
}

void CGSFile::setupClassDefVariable(XML::Node* attrib)
{
    StringTemplate<char> name, type;
    if (!XML::query(attrib, "name", name) || !XML::query(attrib, "type", type))
        return;
    if (!isXmlName(name)) {
        consolePrint("Unable to set variable '" + name + "' (not an XML name)");
        return;
    }
    type = type.toLowerCase();
    // These limits stand in when there is no range; they then serve just for the starting value,
    // 0.5, and do not bound the variable.
    float minimum = 0, maximum = 1;
    bool bounded = false;
    StringTemplate<char> range;
    if (XML::query(attrib, "range", range)) {
        StringArray parts;
        explode(range.c_str(), ',', parts);
        // Bounds apply when the range has exactly two parts and both convert: "0, 10" bounds the
        // variable to 0 through 10. With other texts the variable is made without bounds.
        if (parts.count() == 2 && convert(parts[0].trimmed().c_str(), minimum))
            bounded = convert(parts[1].trimmed().c_str(), maximum);
    }
    StringTemplate<char> defaultText;
    const bool hasDefault = XML::query(attrib, "default", defaultText);
    // Without a usable default the variable starts in the middle of its range, 5 for "0, 10". The
    // middle is assigned again after a failed conversion, so the result does not depend on what
    // the conversion left in the value.
    float value = (minimum + maximum) / 2;
    if (hasDefault && !convert(defaultText.c_str(), value))
        value = (minimum + maximum) / 2;
    CLI::Variable* variable = nullptr;
    // "float" has to match whole, while "int" and "bool" match as prefixes, so "Integer" and
    // "boolean" work too. An unknown type falls through to a string variable that takes the
    // default text unconverted.
    if (type == "float") {
        if (bounded)
            variable = new CGSConstraintVariable<float>(name, minimum, maximum, value);
        else
            variable = new CLI::FloatVariable(name, value, CLI::Protection::noUnset);
    } else if (type.beginsWith("int")) {
        // Limits and starting value are truncated separately: a range of "0, 5" without a default
        // starts at 2, from 2.5.
        if (bounded)
            variable = new CGSConstraintVariable<int>(name, truncatedInt(minimum), truncatedInt(maximum),
                                                      truncatedInt(value));
        else
            variable = new CLI::IntVariable(name, truncatedInt(value), CLI::Protection::noUnset);
    } else if (type.beginsWith("bool")) {
        bool flag = false;
        if (hasDefault)
            convert(defaultText.c_str(), flag);
        variable = new CLI::BoolVariable(name, flag);
    } else {
        variable = new CLI::StringVariable(name, defaultText, CLI::Protection::noUnset);
    }
    CLI::Interpretor& cli = CLI::interpretor();
    try {
        // Ownership passes to the interpreter here. The bare pointer is used again below for the
        // help text, which is valid only after a successful definition; hence the return in the
        // handler.
        cli.defineVariable(cli.focus, std::unique_ptr<CLI::Variable>(variable));
    } catch (const Except::Exception& exception) {
        consolePrint("Unable to set variable '" + name + "' (" + exception.message() + ")");
        return;
    }
    const StringTemplate<char> help = helpText(attrib->innerText, defaultText);
    if (help.length())
        CLI::setHelpText(variable, help);
}

// ---- selection and the Class menu -------------------------------------------------------------------

void CGSFile::selectClassDef(CGSClassDef* definition, bool moveFocus)
{
    CLI::Interpretor& cli = CLI::interpretor();
    const StringTemplate<char> classdefPath = tree_folder ? "/" + tree_folder->path() + "/classdef" : "";
    // Choosing the selected class again keeps its folder and the values in it. If the folder is
    // missing, the work goes on and builds it.
    if (definition == class_def && tree_folder && cli.lookupFolder(classdefPath))
        return;
    // The menu entry may not exist, so a missing one is passed over and the selection still
    // changes.
    const auto mark = [this](CGSClassDef* entryClass, bool checked) {
        const StringTemplate<char> path = entryClass ? "Class/" + entryClass->name : "Class/None";
        if (Engine::MenuEntry* entry = findMenuEntry(path.c_str())) {
            entry->checked = checked;
            entry->update();
        }
    };
    // The old mark has to go before class_def changes, since the entry is found through the class.
    // For an unchanged class the second call sets the mark again.
    mark(class_def, false);
    class_def = definition;
    mark(class_def, true);
    // Before the tree exists, the selection and the menu marks are all there is to change.
    if (!tree_folder)
        return;
    // Removing the folder discards its values; a caller that needs them stores them first, as
    // classMenuCall does. The focus may have been inside, so it is set to the document's folder,
    // which is also where setupClassDef creates the new one. Without moveFocus it stays there.
    cli.removeFolder(classdefPath);
    cli.focus = tree_folder;
    CLI::Folder* folder = setupClassDef();
    if (moveFocus) {
        if (folder)
            cli.focus = folder;
        refreshFocusDisplay();
    }
}

void CGSFile::classMenuCall(Engine::MenuEntry* entry)
{
    CGSClassDef* definition = nullptr;
    // The tag's address tells entries made by createClassMenu for a definition from others, so the
    // attachment is not read as a class otherwise. "Class/None" carries no tag and leaves the
    // definition null, which selects no class.
    if (entry && entry->attachmentType == &classDefTag)
        definition = dynamic_cast<CGSClassDef*>(entry->attachment);
    CLI::Interpretor& cli = CLI::interpretor();
    // Taken before the selection moves the focus, so that the failure path can return to where the
    // user was.
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    // The values of the class left are stored first, and its entries looked up: where memory runs out for
    // the new class's folder, the document goes back to that class with those values, its whole tree built
    // again once memory is there.
    storeClassValues();
    CGSClassDef* const previous = class_def;
    const auto entryOf = [this](CGSClassDef* entryClass) {
        return findMenuEntry(
            (entryClass ? "Class/" + entryClass->name : StringTemplate<char>("Class/None")).c_str());
    };
    Engine::MenuEntry* const previousEntry = entryOf(previous);
    Engine::MenuEntry* const chosenEntry = entryOf(definition);
    try {
        selectClassDef(definition, true);
    } catch (const std::bad_alloc&) {
        // The handler runs with memory short: the partly built folder is found by comparing names
        // in place instead of composing a path, and the menu entries were looked up beforehand.
        // The loop ends right after the erase, because the list it walks has changed.
        class_def = previous;
        if (tree_folder)
            for (CLI::Folder* folder : tree_folder->folders)
                if (std::string_view(folder->name) == "classdef") {
                    CLI::Folder::erase(folder);
                    break;
                }
        holdAtPath(focusPath);
        // The chosen entry is cleared before the previous one is set, so when both are the same
        // entry it ends up checked.
        for (auto [marked, checked] : {std::pair{chosenEntry, false}, std::pair{previousEntry, true}})
            if (marked) {
                marked->checked = checked;
                showBestEffort([marked] { marked->update(); });
            }
        throw;
    }
}

void CGSFile::createClassMenu()
{
    const auto add = [this](const StringTemplate<char>& path, CGSClassDef* definition) {
        Engine::MenuEntry* entry = addMenuEntryCommand(path.c_str(), &CGSFile::classMenuCall);
        if (!entry)
            return;
        // The entries act as one radio group with "Class/None", and the entry of the current
        // selection starts checked. The attachment is a bare pointer, so the definition has to
        // outlive its menu entry.
        entry->radio = true;
        entry->checked = definition == class_def;
        if (definition) {
            entry->attachmentType = &classDefTag;
            entry->attachment = definition;
        }
        entry->update();
    };
    add("Class/None", nullptr);
    CGSClass* owner = dynamic_cast<CGSClass*>(resourceClass);
    if (!owner)
        return;
    for (unsigned i = 0; i < owner->class_defs.count(); ++i)
        add("Class/" + owner->class_defs.at(i)->name, owner->class_defs.at(i));
}

// ---- class values -----------------------------------------------------------------------------------

void CGSFile::importClassDef()
{
    if (!tree_folder)
        return;
    try {
        class_xml.loadFromMemory(geometry.xml);
    } catch (const std::bad_alloc&) {
        // No fault of the text: the document cannot be built without the memory.
        throw;
    } catch (const std::exception& exception) {
        consolePrint("Failed to parse info XML content: " + reason(exception));
        return;
    }
    // The root element's name is the id of the class, as composeClassDefXML writes it. An id the
    // owner does not know leaves the selection as it was.
    const StringTemplate<char> id = class_xml.root.name;
    CGSClass* owner = dynamic_cast<CGSClass*>(resourceClass);
    CGSClassDef* definition = nullptr;
    if (!owner || !owner->class_by_id.query(id, definition) || !definition) {
        consolePrintAndUpdate("Unable to find requested cgs class '" + id + "'");
        return;
    }
    // The folder has to exist with its defaults before the values are read, since
    // importClassDefValues fills existing variables and creates none.
    selectClassDef(definition, false);
    if (!class_def)
        return;
    const StringTemplate<char> path = "/" + tree_folder->path() + "/classdef";
    for (XML::Node& child : class_xml.root.children)
        importClassDefValues(path + "/" + child.name, child);
    consolePrint("ClassDef imported from geometry");
}

// An element with children is treated as a group, and its name extends the path; a leaf names a
// variable. A leaf without a matching variable is ignored, so a text written for a differing
// definition still restores the values that match.
void CGSFile::importClassDefValues(const StringTemplate<char>& folderPath, XML::Node& element)
{
    if (!element.children.empty()) {
        for (XML::Node& child : element.children)
            importClassDefValues(folderPath + "/" + child.name, child);
        return;
    }
    CLI::Variable* variable = CLI::interpretor().lookupVariable(folderPath);
    if (!variable)
        return;
    StringTemplate<char> value;
    // The counterpart of exportClassDefAttribute, which writes strings as inner text and other
    // types as a "value" attribute.
    if (!XML::query(&element, "value", value))
        value = element.innerText;
    // The result is not checked: a bounded variable refuses a number outside its limits and keeps
    // the value it had, here usually the default.
    variable->set(value);
}

// The walk follows the definition, not the console folders, so "current" is never written and the
// elements keep the definition's order. The folder path and the target node descend together:
// group "engine" is read from ".../classdef/engine" and written into the element "engine".
void CGSFile::exportClassDefGroup(const StringTemplate<char>& folderPath, XML::Node& definition,
                                  XML::Node& target)
{
    for (XML::Node& child : definition.children) {
        if (child.name == "attrib") {
            exportClassDefAttribute(target, child, folderPath);
            continue;
        }
        StringTemplate<char> name;
        if (child.name != "group" || !XML::query(&child, "name", name) || !isXmlName(name))
            continue;
        XML::Node* group = target.append(name);
        exportClassDefGroup(folderPath + "/" + name, child, *group);
    }
}

void CGSFile::exportClassDefAttribute(XML::Node& target, XML::Node& attrib,
                                      const StringTemplate<char>& folderPath)
{
    StringTemplate<char> name, type;
    if (!XML::query(&attrib, "name", name) || !XML::query(&attrib, "type", type)) {
        consolePrintAndUpdate("Warning: Node '" + attrib.name + "' does not provide the required features");
        return;
    }
    if (!isXmlName(name))
        return;
    XML::Node* element = target.append(name);
    CLI::Variable* variable = CLI::interpretor().lookupVariable(folderPath + "/" + name);
    if (!variable) {
        consolePrintAndUpdate("Warning: Unable to locate variable '" + folderPath + "/" + name + "'");
        return;
    }
    try {
        const StringTemplate<char> text = variable->toString();
        // A String's text loses its first and last character, the pair that encloses the value:
        // five characters yield the inner three. A text shorter than two characters gives an empty
        // value.
        if (variable->type == "String")
            element->innerText = text.length() >= 2
                                     ? StringTemplate<char>(text.length() - 2, text.c_str() + 1)
                                     : StringTemplate<char>();
        else
            element->set("value", text);
    } catch (const std::bad_alloc&) {
        // No fault of the value: what is written without it would leave it out.
        throw;
    } catch (const std::exception& exception) {
        consolePrintAndUpdate("Warning: Unable to create attribute '" + name + "': " + reason(exception));
    }
}

StringTemplate<char> CGSFile::composeClassDefXML()
{
    if (!class_def || !tree_folder)
        return {};
    // class_xml is shared with importClassDef, whose loop walks its nodes, so this must not run
    // during an import. The id becomes the root name, by which a later import finds the class
    // again.
    class_xml.clear();
    class_xml.root.name = class_def->id;
    if (XML::Node* attributes = class_def->xml.find("class/attributes"))
        exportClassDefGroup("/" + tree_folder->path() + "/classdef", *attributes, class_xml.root);
    StringBuffer buffer;
    XML::Node::writeTo(buffer, class_xml.root, XML::Compact, 0);
    return buffer.toString();
}

void CGSFile::exportClassDefCall(const StringTemplate<char>& filename)
{
    // Memory that runs out anywhere fails the export as a failed write does, the old file whole; once
    // the file is written, the line says so.
    StringTemplate<char> file;
    bool written = false;
    try {
        file = filename;
        // The extension is compared without regard to case: "car" becomes "car.xml", while
        // "car.XML" stays as typed.
        if (!endsWith(file.toLowerCase(), ".xml"))
            file += ".xml";
        if (!class_def || !tree_folder) {
            consolePrintAndUpdate("This geometry has no class definition");
            return;
        }
        // A separate container is filled here, so an export leaves class_xml and the geometry's
        // text untouched.
        XML::Container document;
        document.root.name = class_def->id;
        if (XML::Node* attributes = class_def->xml.find("class/attributes"))
            exportClassDefGroup("/" + tree_folder->path() + "/classdef", *attributes, document.root);
        int folderError = 0;
        try {
            folderError = document.saveToFile(file);
        } catch (const std::exception& exception) {
            consolePrintAndUpdate("Failed to write to '" + file + "': " + reason(exception));
            consolePrintReason(exception, consolePrintAndUpdate);
            return;
        }
        written = true;
        consolePrintUnsyncedFolder(file, folderError, consolePrintAndUpdate);
        consolePrintAndUpdate("Class definition successfully exported to '" + file + "'");
    } catch (const std::bad_alloc& failure) {
        if (written) {
            consolePrintAndUpdate("Class definition successfully exported to '" + file + "'");
            return;
        }
        // The name is still empty if copying it was what failed; the caller's text is shown then.
        consolePrintAndUpdate("Failed to write to '" + (file.length() ? file : filename) +
                              "': " + reason(failure));
        consolePrintReason(failure, consolePrintAndUpdate);
    }
}

void CGSFile::storeClassValues()
{
    // Without the folder there are no variables to read, so the geometry's text is left alone.
    // With the folder but no class selected, the composed text is empty and replaces what the
    // geometry held.
    if (tree_folder && CLI::interpretor().lookupFolder("/" + tree_folder->path() + "/classdef"))
        geometry.xml = composeClassDefXML();
}

} // namespace App
