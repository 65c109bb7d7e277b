// The program vestrel_make_data: writes the editor's data files into the folder it is given.
#include "app/data_files.h"
#include "general/standard_streams.h"

int main(int argc, char** argv)
{
    System::secureStandardStreams();
    if (argc != 2) {
        System::writeToStandardError({"usage: ", argv[0], " <data folder>"});
        return 2;
    }
    std::string error;
    if (!App::writeDataFiles(argv[1], error)) {
        System::writeToStandardError({error});
        return 1;
    }
    return 0;
}
