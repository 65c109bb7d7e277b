// Shared by the display tests that run the editor inside the test's own process, so that an allocation of
// it can be made to fail: the editor of tests/app/drawing_editor.h with the geometry class over the class
// definitions the editor ships and the sample trailer in the test's folder, loaded and edited, and saved;
// and the shared display lists forgotten.
#pragma once

#include "app/drawing_editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "engine/interface/console.h"
#include "support/temporary_folder.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace AppTesting {

// The vehicle class's definition copied into the editor's folder's "classes", and the CGS class reading it.
inline std::unique_ptr<App::CGSClass> vehicleClass(const InProcessEditor& editor)
{
    namespace fs = std::filesystem;
    fs::create_directories(editor.folder / "classes");
    fs::copy_file(fs::path(VESTREL_DATA) / "classes" / "vehicle.xml", editor.folder / "classes" / "vehicle.xml");
    return std::make_unique<App::CGSClass>(editor.folder / "classes");
}

class DrawingEditor : public InProcessEditor
{
public:
    // The editor started in a new folder named for the tag, holding the trailer sample, with its console;
    // the working folder is that folder until close.
    void open(const std::string& tag)
    {
        namespace fs = std::filesystem;
        prepare(tag);
        fs::copy_file(fs::path(VESTREL_DATA) / "samples" / "trailer.cgs", folder / "trailer.cgs");
        cgs = vehicleClass(*this);
        start({cgs.get()});
    }
    void close()
    {
        InProcessEditor::close();
        cgs.reset();
    }

    // Loads the trailer copy as "/load" does and returns its document, shown.
    App::CGSFile* loadTrailer()
    {
        App::loadResource((folder / "trailer.cgs").c_str());
        return loaded("trailer");
    }
    // The trailer loaded and edited by the user as the console edits, what the edits queued done; the
    // lines printed meanwhile go. Null when it did not load or has no window.
    App::CGSFile* loadEditedTrailer(std::initializer_list<const char*> userEdits)
    {
        return loadEdited<App::CGSFile>(folder / "trailer.cgs", "trailer", userEdits);
    }
    static App::CGSFile* loaded(const char* name)
    {
        return dynamic_cast<App::CGSFile*>(InProcessEditor::loaded(name));
    }

    // The document's file as "saveAs" writes it under the name.
    std::string save(const std::string& document, const std::string& name) const
    {
        App::executeLine(("/" + document + "/saveAs " + name).c_str());
        return TemporaryFolder::readFile((folder / (name + ".cgs")).string());
    }
    // The same under a name no save took before; the lines of the save go.
    std::string saveAnew(const std::string& document)
    {
        const std::string saved = save(document, document + "_" + std::to_string(++saves));
        said();
        return saved;
    }

private:
    std::unique_ptr<App::CGSClass> cgs;
    unsigned saves = 0;
};

// The display lists the views and the markers share, deleted in the console's context and forgotten, as in
// a session before its first view: the next draw of a view makes them.
inline void forgetSharedLists()
{
    Engine::ConsoleWindow& console = Engine::console();
    if (console.created)
        console.callInContext([] {
            for (const unsigned list :
                 {App::viewLists.handle, App::viewLists.sphere, App::viewLists.cylinder,
                  App::viewLists.selectionBox, App::markerLists().cylinder, App::markerLists().wedge})
                glDeleteLists(list, 1);
        });
    App::viewLists = {};
    App::markerLists() = {};
}

} // namespace AppTesting
