// The program vestreledit: the platform layer on the display, then the editor with its document
// classes (in the order the "Main/New/" menu lists them) and the files named on the command line.
#include "app/editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "app/resource_classes/map/map_class.h"
#include "general/standard_streams.h"
#include "platform/core_services.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv)
{
    // Before SDL and the editor open anything.
    System::secureStandardStreams();
    // The editor's files (its configuration, archive and resources) lie in the working folder: without
    // one it does not start.
    std::error_code gone;
    if (std::filesystem::current_path(gone).empty()) {
        System::writeToStandardError({App::workingFolderGone(gone).c_str()});
        return 1;
    }
    Platform::useBackend(Platform::makeSdlBackend());
    Platform::installCoreServices();
    const std::vector<std::string> files(argv + 1, argv + argc);
    const int result = App::runEditor({&App::cgsClass(), &App::mapClass(), &App::graphMeshClass()}, files);
    Platform::shutdown();
    return result;
}
