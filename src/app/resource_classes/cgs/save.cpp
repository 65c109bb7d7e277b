// Saving a CGS document to its file or to another ".cgs" file, and the OBJ export.
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"

#include "general/exception.h"
#include "geometry/cgs_file.h"
#include "geometry/converter/obj_converter.h"

#include <filesystem>
#include <system_error>

namespace App {

namespace {

// The name with the suffix appended unless it already ends in exactly it.
StringTemplate<char> withSuffix(const StringTemplate<char>& name, const char* suffix)
{
    return endsWith(name, suffix) ? name : name + suffix;
}

} // namespace

void CGSFile::saveCall()
{
    if (!endsWith(fileName, ".cgs")) {
        consolePrint("This Geometry has been imported. Please use 'saveTo filename' instead");
        return;
    }
    storeClassValues();
    int systemError = 0;
    if (geometry.saveToFile(fileName.c_str(), System::Links::follow, &systemError)) {
        consolePrintUnsyncedFolder(fileName, systemError);
        consolePrint("Geometry saved successfuly");
        return;
    }
    consolePrint("Unable to save file to '" + fileName + "'");
    consolePrintReason(systemError);
    consolePrint("Maybe the location is no longer available. Try 'saveAs filename'");
}

void CGSFile::saveAsCall(const StringTemplate<char>& filename)
{
    const StringTemplate<char> path = canonicalPath(withSuffix(filename, ".cgs"));
    Resource* holder = nullptr;
    if (resourceByFile.query(path, holder)) {
        consolePrint("The target resource is currently loaded.");
        consolePrint("Please unload this resource then try again.");
        return;
    }
    storeClassValues();
    int systemError = 0;
    if (!geometry.saveToFile(path.c_str(), System::Links::follow, &systemError)) {
        consolePrint("Unable to save file to '" + path + "'");
        consolePrintReason(systemError);
        return;
    }
    consolePrintUnsyncedFolder(path, systemError);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path.c_str(), error))
        return;
    consolePrint("Geometry saved successfuly");
    try {
        setFileName(path);
    } catch (const Except::Exception&) {
        consolePrint("Data Consistency Error: Unable to set recent filename to '" + path + "'");
        return;
    }
    consolePrint("This geometry is now '" + path + "'");
}

void CGSFile::exportToCall(const StringTemplate<char>& filename)
{
    const StringTemplate<char> path = canonicalPath(withSuffix(filename, ".obj"));
    geometry.relinkSystems();
    const bool written = Converter::Root::timedWrite(dynamic_cast<CGSClass*>(resourceClass), geometry, path);
    if (instance)
        instance->link();
    Converter::ObjConverter& converter = Converter::objConverter();
    if (written)
        consolePrint(" Geometry exported to '" + path + "'. Process needed " +
                     StringTemplate<char>(converter.elapsedSeconds()) + " seconds");
    else
        consolePrint(" Failed to export geometry (" + converter.errorText() + ")");
}

} // namespace App
