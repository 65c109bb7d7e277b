// The editor's own data files, drawn by program: the console background in "archive.mta", the
// images under "resources/", the window icon "vestrel.ico", the sample buggy and trailer under "samples/",
// the class definition "classes/vehicle.xml" and the export folder "exported/" with a note in it.
#pragma once

#include <string>
#include <vector>

namespace App {

// The file names relative to the data folder, in the order writeDataFiles writes them.
const std::vector<std::string>& dataFileNames();
// Writes every data file into the folder (which must exist); false with the reason in error.
bool writeDataFiles(const std::string& folder, std::string& error);

} // namespace App
