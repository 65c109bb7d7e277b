// The CGS resource class: the scan of class definitions, opening and importing geometry, and the
// console side of the importer's progress.
#include "app/resource_classes/cgs/cgs_class.h"

#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/classdef.h"
#include "engine/interface/console.h"
#include "engine/scenery/scenery_trace.h"
#include "general/exception.h"
#include "general/log_file.h"
#include "general/timer.h"
#include "geometry/cgs_file.h"
#include "geometry/converter/obj_converter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace App {

bool endsWith(const StringTemplate<char>& text, const char* suffix)
{
    const unsigned length = unsigned(std::char_traits<char>::length(suffix));
    return text.length() >= length &&
           std::char_traits<char>::compare(text.c_str() + text.length() - length, suffix, length) == 0;
}

namespace {

// The names of the regular files of the folder that end in "xml", sorted; none when it cannot be read.
std::vector<std::string> definitionFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name[0] == '.' || entry->is_directory(error))
            continue;
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "xml") == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Seconds since the tick count.
float secondsSince(int64_t start)
{
    return System::ticksToSeconds(System::ticks() - start);
}

} // namespace

CGSClass::CGSClass(const std::filesystem::path& classFolder)
    : ResourceClass("Compiled Geometrical Structure compatible", "cgs obj", false)
{
    for (const std::string& file : definitionFiles(classFolder)) {
        const StringTemplate<char> base = baseNameOf(file.c_str());
        if (base == "None")
            continue;
        CGSClassDef* definition = class_defs.append(new CGSClassDef);
        try {
            definition->xml.loadFromFile((classFolder / file).string().c_str());
            definition->name = base;
            StringTemplate<char> id;
            XML::Node* root = definition->xml.find("class");
            definition->id = root && XML::query(root, "id", id) ? id : base.toLowerCase();
            if (!isXmlName(definition->id))
                throw Except::Program::ParameterFault("Class id '" + definition->id + "' of '" + base +
                                                      "' is not an XML name");
            class_by_id.set(definition->id, definition);
        } catch (const Except::Exception& exception) {
            consolePrint(exception.what());
            class_defs.erase(definition);
        }
    }
}

Resource* CGSClass::create(const StringTemplate<char>& path)
{
    Engine::sceneryLog = &cgsLog;
    const StringTemplate<char> name = uniqueResourceName(baseNameOf(path));
    if (endsWith(path, ".cgs") && path.length() >= 4) {
        const int64_t start = System::ticks();
        CGS::Geometry<CGS::StdDef> loaded;
        StringTemplate<char> report;
        if (!CGS::loadFromFile(loaded, path.c_str(), &report)) {
            // The report's lines end in line breaks; the error is one line of its own.
            error = report.trimmedRight();
            return nullptr;
        }
        const float seconds = secondsSince(start);
        // Owned here until it is handed over: any step may fail for lack of memory.
        auto document = std::make_unique<CGSFile>(name, this);
        document->geometry.adopt(loaded);
        consolePrintLines(report);
        consolePrint("CGS data loaded in " + StringTemplate<char>(seconds) + " seconds");
        document->createInstance();
        return document.release();
    }
    if (endsWith(path, ".obj")) {
        CGS::Geometry<CGS::StdDef> imported;
        const int64_t start = System::ticks();
        Converter::ObjConverter& converter = Converter::objConverter();
        converter.log = &cgsLog;
        if (!Converter::Root::timedRead(this, converter, imported, path)) {
            error = converter.errorText();
            return nullptr;
        }
        const float seconds = secondsSince(start);
        // The converter fills no name tables; without them the move below would lose every render
        // object's link to its object, as a geometry read from a file has them built by its loader.
        imported.remap(-2);
        auto document = std::make_unique<CGSFile>(name, this);
        document->imported = true;
        document->geometry.adopt(imported);
        consolePrint("OBJ data imported in " + StringTemplate<char>(seconds) + " seconds");
        document->createInstance();
        return document.release();
    }
    error = "Extension not supported";
    return nullptr;
}

void CGSClass::message(const StringTemplate<char>& text)
{
    finish();
    consolePrintAndUpdate(text);
}

void CGSClass::progress(float fraction)
{
    Engine::console().setProgress(fraction);
}

void CGSClass::finish()
{
    Engine::ConsoleWindow& console = Engine::console();
    console.scroll = 0;
    console.showProgress = false;
    console.needsRedraw = true;
}

void CGSClass::dropLastLine()
{
    Engine::ConsoleWindow& console = Engine::console();
    if (console.history.count())
        console.history.erase(console.history.count() - 1);
}

namespace {

// "classes" in the working folder; none without a working folder (removed, say).
std::filesystem::path classFolder()
{
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : working / "classes";
}

} // namespace

CGSClass& cgsClass()
{
    static CGSClass instance(classFolder());
    return instance;
}

} // namespace App
