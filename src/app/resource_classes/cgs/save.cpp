// Saving a CGS document to its file or to another ".cgs" file, and the OBJ export.
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"

#include "general/exception.h"
#include "geometry/cgs_file.h"
#include "geometry/converter/obj_converter.h"

#include <sys/stat.h>

#include <cerrno>

namespace App {

namespace {

// The name with the suffix appended unless it already ends in exactly it.
StringTemplate<char> withSuffix(const StringTemplate<char>& name, const char* suffix)
{
    return endsWith(name, suffix) ? name : name + suffix;
}

// The lines of a save that wrote nothing: the target, then the system's reason.
void printUnableToSave(const StringTemplate<char>& path, int systemError)
{
    consolePrint("Unable to save file to '" + path + "'");
    consolePrintReason(systemError);
}

// The line after a failed save of the document's own file.
void printTrySaveAs()
{
    consolePrint("Maybe the location is no longer available. Try 'saveAs filename'");
}

} // namespace

void CGSFile::saveCall()
{
    // Memory that runs out anywhere in the save fails it as a failed write does, the old file whole.
    bool written = false;
    try {
        if (!endsWith(fileName, ".cgs")) {
            consolePrint("This Geometry has been imported. Please use 'saveTo filename' instead");
            return;
        }
        storeClassValues();
        int systemError = 0;
        if (geometry.saveToFile(fileName.c_str(), System::Links::follow, &systemError)) {
            written = true;
            consolePrintUnsyncedFolder(fileName, systemError);
            consolePrint("Geometry saved successfuly");
            return;
        }
        printUnableToSave(fileName, systemError);
        printTrySaveAs();
    } catch (const std::bad_alloc&) {
        if (written) {
            consolePrint("Geometry saved successfuly");
            return;
        }
        printUnableToSave(fileName, ENOMEM);
        printTrySaveAs();
    }
}

void CGSFile::saveAsCall(const StringTemplate<char>& filename)
{
    // Memory that runs out before the file is written fails the save, the old file whole; once it is
    // written, the document either takes the file's name or keeps its own, and the line says which:
    // a line that cannot be printed changes neither.
    StringTemplate<char> path;
    bool written = false;
    bool refused = false; // the file is another document's
    bool announced = false;
    try {
        path = canonicalPath(withSuffix(filename, ".cgs"));
        Resource* holder = nullptr;
        if (resourceByFile.query(path, holder)) {
            consolePrint("The target resource is currently loaded.");
            consolePrint("Please unload this resource then try again.");
            return;
        }
        storeClassValues();
        int systemError = 0;
        if (!geometry.saveToFile(path.c_str(), System::Links::follow, &systemError)) {
            printUnableToSave(path, systemError);
            return;
        }
        written = true;
        consolePrintUnsyncedFolder(path, systemError);
        // Looked for without an allocation: only taking the name may need memory from here on.
        struct stat found;
        if (::stat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
            return;
        // The document takes the file before the lines say so, so that a line that finds no memory
        // leaves it taken.
        try {
            setFileName(path);
        } catch (const Except::Exception&) {
            refused = true;
        }
        consolePrint("Geometry saved successfuly");
        announced = true;
        if (refused) {
            consolePrint("Data Consistency Error: Unable to set recent filename to '" + path + "'");
            return;
        }
        consolePrint("This geometry is now '" + path + "'");
    } catch (const std::bad_alloc&) {
        if (!written) {
            printUnableToSave(path.length() ? path : filename, ENOMEM);
            return;
        }
        if (!announced)
            consolePrint("Geometry saved successfuly");
        if (fileName != path) {
            consolePrint("Data Consistency Error: Unable to set recent filename to '" + path + "'");
            if (!refused)
                consolePrintReason(ENOMEM);
        } else {
            consolePrint("This geometry is now '" + path + "'");
        }
    }
}

void CGSFile::exportToCall(const StringTemplate<char>& filename)
{
    // The instance takes its systems back however the export ends, memory that runs out included.
    struct Relink
    {
        CGSFile& document;
        ~Relink()
        {
            if (document.instance)
                document.instance->link();
        }
    };
    try {
        const StringTemplate<char> path = canonicalPath(withSuffix(filename, ".obj"));
        bool written = false;
        {
            const Relink relink{*this};
            geometry.relinkSystems();
            written = Converter::Root::timedWrite(dynamic_cast<CGSClass*>(resourceClass), geometry, path);
        }
        Converter::ObjConverter& converter = Converter::objConverter();
        if (written)
            consolePrint(" Geometry exported to '" + path + "'. Process needed " +
                         StringTemplate<char>(converter.elapsedSeconds()) + " seconds");
        else
            consolePrint(" Failed to export geometry (" + converter.errorText() + ")");
    } catch (const std::bad_alloc&) {
        consolePrint(" Failed to export geometry (" + StringTemplate<char>(System::errorText(ENOMEM)) + ")");
    }
}

} // namespace App
