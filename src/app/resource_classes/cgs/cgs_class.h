// The resource class of CGS geometry: it opens ".cgs" files and imports ".obj" models as geometry
// documents, holds the class definitions read from the folder "classes", and shows the progress of
// OBJ imports on the console.
#pragma once

#include "app/shell.h"
#include "container/object_list.h"
#include "geometry/converter/converter.h"
#include "io/xml.h"
#include "string/string_tables.h"

#include <filesystem>

namespace App {

// One class-definition file; the Class menu's entries carry it.
class CGSClassDef : public Engine::MenuEntry::Attachment
{
public:
    XML::Container xml;
    // The file's base name, shown in the Class menu.
    StringTemplate<char> name;
    // The root element "class"'s attribute "id", else the base name in lower case.
    StringTemplate<char> id;
};

class CGSClass : public ResourceClass, public Converter::ProgressCallback
{
public:
    // Reads the definitions of the folder: every file ending in "xml" but "None.xml", sorted by name.
    // A folder that cannot be entered gives none; a file that does not parse is reported and left out.
    explicit CGSClass(const std::filesystem::path& classFolder);
    ~CGSClass() override = default;

    // Loads a ".cgs" file or imports an ".obj" file (both suffixes exact); null with errorText().
    Resource* create(const StringTemplate<char>& path) override;
    StringTemplate<char> errorText() override { return error; }

    // ---- the OBJ importer's progress, shown on the console ----
    void message(const StringTemplate<char>& text) override;
    void progress(float fraction) override;
    void finish() override;
    void dropLastLine() override;

    StringTemplate<char> error;
    List::Vector<CGSClassDef> class_defs;
    // Of two definitions with one id, the later one.
    HashTable<CGSClassDef*> class_by_id;
};

// The one CGS class, built at its first use from the folder "classes" below the current folder.
CGSClass& cgsClass();

// Whether the text ends in exactly the suffix (case-sensitive) and is at least as long as it.
bool endsWith(const StringTemplate<char>& text, const char* suffix);

} // namespace App
