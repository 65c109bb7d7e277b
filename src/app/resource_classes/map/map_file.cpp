// The map file: reading and writing the XML document, the save commands, and the export with the run of
// the external program.
#include "app/editor.h"
#include "app/resource_classes/map/map_class.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "string/number_text.h"
#include "string/quoted_bytes.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

namespace App {

using namespace MapComponents;

namespace {

// Gives the path in the platform's own spelling, for messages and file calls. What goes into the
// XML takes relativeText() instead, which writes forward slashes.
StringTemplate<char> text(const std::filesystem::path& path)
{
    return StringTemplate<char>(path.string().c_str());
}

} // namespace

// Backslashes become slashes first, since outside Windows a backslash is a plain character of a
// file name: "tiles\road.cgs" would be one component there, and parent_path() and joining would
// miss the folder. Empty text gives an empty path, which callers test for.
std::filesystem::path pathOf(const StringTemplate<char>& text)
{
    std::string value(text.c_str());
    std::replace(value.begin(), value.end(), '\\', '/');
    return std::filesystem::path(value);
}

// An empty result means that no path was given or that it could not be made absolute. The file
// itself need not exist.
std::filesystem::path reachedFile(const std::filesystem::path& folder, const StringTemplate<char>& path)
{
    const std::filesystem::path given = pathOf(path);
    if (given.empty())
        return {};
    std::error_code error;
    // Joining drops the folder when the given path is absolute, so absolute references pass
    // through unchanged. With an empty folder the path counts from the working folder.
    const std::filesystem::path file = std::filesystem::absolute(folder / given, error);
    if (error)
        return {};
    // Where a folder on the way cannot be looked at, the path is taken as spelled, lexically normalised.
    const std::filesystem::path reached = std::filesystem::weakly_canonical(file, error);
    // weakly_canonical resolves links in the leading part that exists and normalises the rest by
    // spelling, so a missing file still gets a usable path.
    return error ? file.lexically_normal() : reached;
}

// Example: source /maps/tiles/a.cgs seen from folder /maps/tracks gives "../tiles/a.cgs". A source
// that is itself relative is resolved against the working folder, not against the folder passed
// in, so callers hand over absolute sources where that matters.
StringTemplate<char> relativeText(const StringTemplate<char>& path, const std::filesystem::path& folder)
{
    const std::filesystem::path source = pathOf(path);
    std::error_code error;
    std::filesystem::path relative = std::filesystem::relative(source, folder, error);
    // Between two different roots, such as two drives, there is no relative path and the result is
    // empty; the source is then written as it was given.
    if (error || relative.empty())
        relative = source;
    return StringTemplate<char>(relative.generic_string().c_str());
}

// The folder that relative import sources count from. sourceFolder, set by readXML() and saveAs(),
// goes before the folder of fileName; with neither, the result is empty.
std::filesystem::path MapFile::fileFolder() const
{
    if (!sourceFolder.empty())
        return sourceFolder;
    if (fileName.length())
        return pathOf(fileName).parent_path();
    return {};
}

// ---- kept references ---------------------------------------------------------------------------------

StringTemplate<char> MapFile::keptPath(const StringTemplate<char>& path,
                                       const std::filesystem::path& savedIn) const
{
    const std::filesystem::path given = pathOf(path);
    // These are returned untouched: without a keptFolder there is nothing to count from, and an
    // absolute path means the same from any folder.
    if (keptFolder.empty() || given.empty() || given.is_absolute())
        return path;
    std::error_code error;
    // Saving into the folder of the load keeps the reference exactly as it was spelled. The
    // comparison by spelling comes first and needs no disk access; equivalent() then catches one
    // folder reached by two names, such as through a link. If it fails, the folders count as
    // different.
    if (keptFolder.lexically_normal() == savedIn.lexically_normal() ||
        (std::filesystem::equivalent(keptFolder, savedIn, error) && !error))
        return path;
    // Example: "tiles/a.cgs" read in /maps/old and saved into /maps/new becomes
    // "../old/tiles/a.cgs", so it still names the same file.
    return relativeText(text(keptFolder / given), savedIn);
}

// Adds up what the load could not resolve: imports, geometries that hold on to their source, stubs
// at road nodes, and connections. readXML() reports the sum once everything is read.
unsigned MapFile::keptReferenceCount() const
{
    std::size_t count = keptImports.size();
    for (const auto& geometry : geometries)
        count += geometry->keepsSource() ? 1 : 0;
    for (const XTrack::Track* track : roadTracks) {
        for (const XTrack::Node* node : track->nodes)
            for (const auto& stub : node->keptStub)
                count += stub ? 1 : 0;
        // One connection can count twice, once for its kept tile and once for waiting.
        for (const XTrack::Connection* connection : track->connections)
            count += (connection->keptTile ? 1 : 0) + (connection->waits() ? 1 : 0);
    }
    return unsigned(count);
}

// ---- reading -----------------------------------------------------------------------------------------

bool MapFile::load(const StringTemplate<char>& path)
{
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(pathOf(path), error);
    // A folder or other non-regular file is refused here, with the same message as a missing one.
    if (error || !std::filesystem::is_regular_file(file, error)) {
        consolePrint("File not found: '" + path + "'");
        return false;
    }
    // The path handed on is absolute, so the sourceFolder that readXML() takes from it stays right
    // when the working folder changes later.
    return readXML(file.lexically_normal());
}

bool MapFile::readXML(const std::filesystem::path& file)
{
    try {
        XML::Container document;
        // A file that is no map is refused before anything changes, so no save can overwrite it with
        // an empty map; a file without any element is an empty map.
        const auto refuse = [&file](const StringTemplate<char>& reason) {
            consolePrint("Unable to read '" + text(file) + "' as a map: " + reason);
            return false;
        };
        XML::Content content = XML::Content::Nothing;
        try {
            // Only a format fault is turned into a refusal here. Other exceptions from the loading
            // go to the outer handlers; the map is still unchanged at that point.
            content = document.loadFromFile(text(file));
        } catch (const Except::IO::DriveAccess::FileFormatFault& fault) {
            return refuse(fault.what());
        }
        if (content == XML::Content::StrayText)
            return refuse("it holds no XML element");
        // Content::Nothing passes both checks, which is how a file without elements loads as an
        // empty map. The root name is only looked at when there are elements.
        if (content == XML::Content::Elements && !document.root.name.equals("map"))
            return refuse("its root element is '" + escapedBytes(document.root.name) + "'");
        // From here on the old map is given up: the returns above leave it as it was, while a
        // fault below does not bring it back.
        reset();
        // Both folders are set before any import is read, because fileFolder() supplies
        // sourceFolder to the loop over map/data. They start out equal but part later: saveAs()
        // moves sourceFolder to the new file, while keptFolder stays where the kept references
        // were read, as keptPath() needs it.
        sourceFolder = file.parent_path();
        keptFolder = sourceFolder;

        XML::Node* infoElement = document.find("map/info");
        if (!infoElement)
            consolePrint("warning: XML@map/info not found");
        else {
            if (XML::Node* element = infoElement->find("identity"))
                info.identity = element->innerText;
            if (XML::Node* element = infoElement->find("artist"))
                info.artist = element->innerText;
            if (XML::Node* element = infoElement->find("abstract"))
                info.abstract = element->innerText;
            if (XML::Node* history = infoElement->find("history"))
                for (const XML::Node& entry : history->children) {
                    // Other elements inside the history are skipped, and as they are not stored, a
                    // later save does not write them.
                    if (!entry.name.equals("entry"))
                        continue;
                    Stamp& stamp = info.history.emplace_back();
                    XML::query(&entry, "user", stamp.user);
                    XML::query(&entry, "software", stamp.software);
                    XML::query(&entry, "date", stamp.date);
                    XML::query(&entry, "time", stamp.time);
                    XML::query(&entry, "version", stamp.version);
                    stamp.message = entry.innerText;
                }
        }

        if (XML::Node* env = document.find("map/environment")) {
            StringTemplate<char> cube;
            // The position is treated as counting from one, with zero for no colon. In
            // "pack.cgs:sky" the colon is the ninth character, so the archive takes the first 8
            // characters and the path starts at offset 9. Without a colon both fields stay as they
            // are.
            if (XML::query(env, "cube", cube))
                if (const unsigned colon = cube.indexOf(':')) {
                    environment.cubeArchive = cube.subString(0, colon - 1);
                    environment.cubePath = cube.subString(colon);
                }
            queryVector(*env, "gravity", environment.globalGravity);
            queryFloat(*env, "atmosphere_density", environment.atmosphereDensity);
            queryVector(*env, "color", environment.color);
            readChildren(env, "light", environment.lights, *this);
            readChildren(env, "gravity_center", environment.gravityCenters, *this);
        }

        if (XML::Node* data = document.find("map/data"))
            for (XML::Node& child : data->children) {
                if (!child.name.equals("import"))
                    continue;
                StringTemplate<char> name, source;
                XML::query(&child, "name", name);
                XML::query(&child, "src", source);
                const std::filesystem::path folder = fileFolder();
                // Taken before the attempt, since importing can lengthen the list. The number
                // tells buildDocument() where a failed import stood: with one entry in imports so
                // far it is 1, and the kept element is written after imports[0] and ahead of
                // imports[1].
                const std::size_t before = imports.size();
                if (!importReported(&folder, 0, source, name))
                    keepImport(child, source, name, before);
            }

        // Geometries follow the imports because a geometry refers to one; where its import is
        // unresolved it keeps the source name instead, which keptReferenceCount() picks up.
        readChildren(document.find("map/geometries"), "geometry", geometries, *this);
        // Each track belongs to roadTracks before it is parsed, so the map already owns it while
        // its nodes and connections are being read.
        if (XML::Node* list = document.find("map/xtracks"))
            for (const XML::Node& child : list->children)
                if (child.name.equals("track"))
                    roadTracks.append(std::make_unique<XTrack::Track>(*this))->parse(&child);
        readChildren(document.find("map/tracks"), "track", tracks, *this);
        readChildren(document.find("map/effects"), "volume", volumes, *this);
        // Only the plain tracks get their active one here; the active road track is chosen in
        // buildRoadTrackMenus().
        if (!tracks.empty())
            activeTrack = tracks.front().get();
        if (const unsigned kept = keptReferenceCount())
            consolePrint(
                kept == 1
                    ? StringTemplate<char>("1 unresolved reference is kept and will be saved as it was read.")
                    : StringTemplate<char>(kept) +
                          " unresolved references are kept and will be saved as they were read.");
    } catch (const std::bad_alloc&) {
        // No fault of the file: the load fails for lack of memory, and its caller says so.
        throw;
    } catch (const std::exception& fault) {
        // The clause for bad_alloc has to stay above this one: it is a std::exception too and
        // would otherwise be reported as a fault of the file, with false returned instead of the
        // exception reaching the caller.
        consolePrint(fault.what());
        return false;
    }
    return true;
}

// ---- writing -----------------------------------------------------------------------------------------

void MapFile::buildDocument(XML::Container& document, const std::filesystem::path* savedIn)
{
    // The pointer chooses between two documents. With a folder this is a save: info and imports
    // are written and sources are spelled relative to that folder. With null it is the export,
    // which leaves out both and lets geometries and road tracks write themselves through
    // exportTo(). For the export, exportFiles must still be set during this call, since road
    // tracks can write bent tiles while the document is built.
    document.clear();
    document.root.name = "map";
    XML::Node& root = document.root;
    if (savedIn) {
        XML::Node* infoElement = root.append("info");
        infoElement->append("identity")->innerText = info.identity;
        infoElement->append("artist")->innerText = info.artist;
        infoElement->append("abstract")->innerText = info.abstract;
        XML::Node* history = infoElement->append("history");
        for (const Stamp& stamp : info.history) {
            XML::Node* entry = history->append("entry");
            entry->set("user", stamp.user);
            entry->set("software", stamp.software);
            entry->set("date", stamp.date);
            entry->set("time", stamp.time);
            entry->set("version", stamp.version);
            entry->innerText = stamp.message;
        }
    }
    XML::Node* env = root.append("environment");
    // Joined by the colon that readXML() splits at. With both parts empty the attribute is a lone
    // ":".
    env->set("cube", environment.cubeArchive + ":" + environment.cubePath);
    env->set("color", roundedText(environment.color, 3, ","));
    env->set("gravity", roundedText(environment.globalGravity, 3, ","));
    env->set("atmosphere_density", roundedText(environment.atmosphereDensity));
    for (const auto& light : environment.lights)
        light->writeTo(env->append("light"));
    for (const auto& center : environment.gravityCenters)
        center->writeTo(env->append("gravity_center"));
    if (savedIn && (!imports.empty() || !keptImports.empty())) {
        // One element per imported file, under the name of its plain (or only) variant; the elements
        // kept from the load in their places among them.
        XML::Node* data = root.append("data");
        auto kept = keptImports.begin();
        // Runs one step past the last import, so that elements kept from behind it are written
        // too. An empty imports list still gets that one step.
        for (std::size_t i = 0; i <= imports.size(); ++i) {
            // Writes the kept elements that belong ahead of imports[i]. The walk stops at the
            // first larger position, so keptImports has to stay sorted by before, with no value
            // above imports.size(). Elements with the same position keep their order.
            for (; kept != keptImports.end() && kept->before <= i; ++kept) {
                XML::Node* element = data->append("import");
                // All attributes read are written back, and only src is adapted, since it alone
                // depends on the folder of the document.
                for (const auto& [name, value] : kept->attributes)
                    element->set(name, name.equals("src") ? keptPath(value, *savedIn) : value);
            }
            // The size test must come first, as on the extra step there is no imports[i] to look
            // at. A mode other than 0 marks a further variant of a file, which gets no element of
            // its own.
            if (i == imports.size() || imports[i]->mode != 0)
                continue;
            XML::Node* element = data->append("import");
            element->set("name", imports[i]->name);
            element->set("src", relativeText(imports[i]->tile.source, *savedIn));
        }
    }
    if (!geometries.empty()) {
        XML::Node* list = root.append("geometries");
        // A save writes every geometry, resolved or not. An export can only place one that has an
        // import; one with just a kept source is reported and left out, and one with neither is
        // passed over without a message.
        for (const auto& geometry : geometries)
            if (savedIn)
                geometry->writeTo(list->append("geometry"), *savedIn);
            else if (geometry->import)
                geometry->exportTo(list->append("geometry"), mapSettings().exportFolder);
            else if (geometry->keepsSource())
                consolePrint("Not exported: object '" + escapedBytes(geometry->name) + "' (its import '" +
                             escapedBytes(geometry->sourceName) + "' is unresolved)");
    }
    if (!tracks.empty()) {
        XML::Node* list = root.append("tracks");
        for (const auto& track : tracks)
            track->writeTo(list->append("track"));
    }
    if (roadTracks.count()) {
        XML::Node* list = root.append("xtracks");
        for (XTrack::Track* track : roadTracks)
            if (savedIn)
                track->writeTo(list->append("track"), *savedIn);
            else
                track->exportTo(list->append("track"), mapSettings().exportFolder);
    }
    if (!volumes.empty()) {
        XML::Node* list = root.append("effects");
        for (const auto& volume : volumes)
            volume->writeTo(list->append("volume"));
    }
}

bool MapFile::writeXML(const StringTemplate<char>& path)
{
    std::error_code error;
    consolePrint("Attempting to save to '" + path + "' in folder '" +
                 text(std::filesystem::current_path(error)) + "'");
    try {
        // Import sources are written relative to the folder of the target, not to the folder the
        // map came from, so a map saved elsewhere still finds its tiles.
        const std::filesystem::path folder = std::filesystem::absolute(pathOf(path), error).parent_path();
        XML::Container document;
        // The document is complete before the file is touched, so a fault while building it leaves
        // the old file alone.
        buildDocument(document, &folder);
        // A failed write throws. The number returned concerns only the folder, with the file
        // already in place, so it leads to a message and not to a failed save.
        consolePrintUnsyncedFolder(path, document.saveToFile(path));
    } catch (const Except::Exception& fault) {
        // bad_alloc is not caught here; it goes on to save() or saveAs(), which word the failure.
        consolePrint(StringTemplate<char>(fault.typeName()) + ": '" + fault.message() + "'");
        consolePrintReason(fault.systemError());
        return false;
    }
    return true;
}

void MapFile::save()
{
    // Memory that runs out anywhere fails the save as a failed write does, the old file whole; once the
    // file is written, the line says so.
    bool written = false;
    try {
        if (!fileName.length()) {
            consolePrint("Filename not specified. Please use 'saveAs <target>' instead.");
            return;
        }
        if (!writeXML(fileName)) {
            consolePrint("Failed to save map to '" + fileName + "'.");
            return;
        }
        // Set before the message is printed: printing can itself run out of memory, and the
        // handler must then not call a written file a failure.
        written = true;
        consolePrint("Map successfully saved to '" + fileName + "'.");
    } catch (const std::bad_alloc&) {
        if (written) {
            consolePrint("Map successfully saved to '" + fileName + "'.");
            return;
        }
        consolePrint("Failed to save map to '" + fileName + "'.");
        consolePrintReason(ENOMEM);
    }
}

void MapFile::saveAs(const StringTemplate<char>& argument)
{
    // Memory that runs out before the file is written fails the save, the old file whole; once it is
    // written, the map either takes the file as its own or keeps its old one, and the lines say which.
    StringTemplate<char> target;
    bool written = false;
    try {
        if (!argument.length()) {
            consolePrint("Error: Target not specified.");
            return;
        }
        std::error_code error;
        // Made absolute and normalised because the result becomes the map's file name and the key
        // for the lookup below: "a/../b.map" and "b.map" have to lead to the same entry.
        const std::filesystem::path resolved =
            std::filesystem::absolute(pathOf(argument), error).lexically_normal();
        if (error) {
            consolePrint(workingFolderGone(error));
            consolePrint("Failed to save map to '" + argument + "'.");
            return;
        }
        // "track.xml" stays as it is, "track" becomes "track.map" and "track.XML" becomes
        // "track.XML.map".
        StringTemplate<char> named = text(resolved);
        // Intended: only these two endings count, in lower case.
        if (!named.endsWith(".xml") && !named.endsWith(".map"))
            named += ".map";
        // Until this line target is empty, and the handler at the end uses that to fall back to
        // the argument in its message.
        target = std::move(named);
        Resource* holder = nullptr;
        // Who holds the file makes no difference: whichever resource is registered under the
        // target, the save is refused before anything is written.
        if (resourceByFile.query(target, holder)) {
            consolePrint("The target resource is currently loaded.");
            consolePrint("Please unload this resource, then try again.");
            return;
        }
        // Named before the file is written: once it is, only taking the file may fail for memory.
        std::filesystem::path folder = pathOf(target).parent_path();
        if (!writeXML(target)) {
            consolePrint("Failed to save map to '" + target + "'.");
            return;
        }
        written = true;
        // The map takes the file and its folder together.
        setFileName(target);
        // A move of the path prepared above, so this step asks for no memory once the file name is
        // taken. fileFolder() looks at sourceFolder first; if it were left behind, imports would
        // be resolved against the old folder. keptFolder is deliberately not moved, as kept
        // references still count from the folder of the load.
        sourceFolder = std::move(folder);
        announceSavedAs(target);
    } catch (const std::bad_alloc&) {
        // Three outcomes are told apart: nothing written, written but setFileName() did not get
        // through, and written and taken, where only the announcement was cut short and is made
        // again.
        if (!written) {
            consolePrint("Failed to save map to '" + (target.length() ? target : argument) + "'.");
            consolePrintReason(ENOMEM);
        } else if (fileName != target) {
            consolePrint("Saved '" + target +
                         "', but the map could not take it as its file: " + System::errorText(ENOMEM));
        } else {
            announceSavedAs(target);
        }
    }
}

// Can run twice for one save, the second time from the handler in saveAs(), so its steps must bear
// repeating. Save becomes available because the map now has a file name.
void MapFile::announceSavedAs(const StringTemplate<char>& target)
{
    Engine::MenuEntry::setEnabled(findMenuEntry("Main/Save"), true);
    // The message's spelling is the system's own (intended).
    consolePrint("Map successfuly saved to '" + target + "'.");
}

// ---- export ------------------------------------------------------------------------------------------

namespace {

// A file stem that stays inside the export folder: separators, NUL and control characters and a
// leading '.' become '_'; empty gives "import"; at most 200 bytes.
std::string exportStem(const StringTemplate<char>& name)
{
    // Built with the length, so that a NUL inside the name reaches the loop and is replaced
    // instead of cutting the name short. Example: "../a\b" becomes ".._a_b" and then "_._a_b".
    std::string stem(name.c_str(), name.length());
    for (char& c : stem)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127)
            c = '_';
    if (!stem.empty() && stem[0] == '.')
        stem[0] = '_';
    if (stem.empty())
        stem = "import";
    // Leaves room for a number and ".cgs" within the 255 bytes common for file names. Names that
    // agree in their first 200 bytes now meet; claimExportFile() separates them.
    if (stem.size() > 200)
        stem.resize(200);
    return stem;
}

} // namespace

bool MapFile::exportTo()
{
    // Memory that runs out before the map is written fails the export, the run with it; the files
    // written until then stay. Once the map is written, the export is done.
    std::filesystem::path target;
    // Target and written are passed by reference so that the handler can see how far the export
    // got when memory ran out.
    bool written = false;
    try {
        return exportFilesAndMap(target, written);
    } catch (const std::bad_alloc&) {
        // exportFiles points to a local of exportFilesAndMap(), which is gone once the exception
        // arrives here.
        exportFiles = nullptr;
        if (written)
            return true;
        // An empty target means that the export folder was not resolved yet, so the message names
        // the folder as configured.
        consolePrint("Error: Unable to write '" +
                     (target.empty() ? mapSettings().exportFolder : text(target)) + "'");
        consolePrintReason(ENOMEM);
        return false;
    }
}

// The order matters: the geometries of used imports are written first and give each import its
// exportPath, then the document is built, and map.xml comes last. A failure on the way therefore
// leaves map.xml unwritten.
bool MapFile::exportFilesAndMap(std::filesystem::path& target, bool& written)
{
    const StringTemplate<char> configured = mapSettings().exportFolder;
    std::error_code error;
    // canonical() also requires the folder to exist. The resolved form is what claimExportFile()
    // builds on and writeExportGeometry() compares with.
    const std::filesystem::path folder = std::filesystem::canonical(pathOf(configured), error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        consolePrint("Error: Unable to export. '" + configured + "' is no folder.");
        return false;
    }
    target = folder / "map.xml";
    consolePrint("Attempting to save to '" + text(target) + "' in folder '" + text(folder) + "'");

    TExportFiles files;
    files.folder = folder;
    files.written["map.xml"] = "map";
    // Shares the local record with claimExportFile() and writeExportGeometry(). Each way out of
    // this function has to set the pointer back to null, or it would outlive files.
    exportFiles = &files;
    // The paths inside the XML start with the folder as configured, not with its resolved form.
    // With "out\demo" and the stem "road", exportPath becomes "out/demo/road.cgs".
    std::string prefix(configured.c_str(), configured.length());
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
    for (const auto& item : imports) {
        if (item->useCount == 0)
            continue;
        const std::filesystem::path file = claimExportFile(item->name, item->name);
        // A failure does not end the loop: the remaining imports are still written, each failure
        // gets its message, and files.failed stops the export afterwards.
        if (writeExportGeometry(item->tile.geometry, file))
            item->exportPath = StringTemplate<char>(prefix.c_str()) + "/" + file.filename().string().c_str();
    }
    const bool failed = files.failed;
    if (failed) {
        exportFiles = nullptr;
        return false;
    }

    try {
        XML::Container document;
        buildDocument(document, nullptr);
        // Cleared only after buildDocument(), because road tracks may still claim and write files
        // during it.
        exportFiles = nullptr;
        // A bent tile that could not be written fails the export once the others are written.
        if (files.failed)
            return false;
        const int folderError = document.saveToFile(text(target), System::Links::replace);
        // Set before the next message, so that memory running out while printing no longer turns a
        // finished export into a failed one.
        written = true;
        consolePrintUnsyncedFolder(text(target), folderError);
    } catch (const Except::Exception& fault) {
        exportFiles = nullptr;
        consolePrint(StringTemplate<char>(fault.typeName()) + ": '" + fault.message() + "'");
        consolePrintReason(fault.systemError());
        return false;
    }
    return true;
}

// Finds a free file name and reserves it. If "road.cgs" is taken, "road0.cgs" is tried, then
// "road1.cgs", until one is free. Must be called while exportFiles is set.
std::filesystem::path MapFile::claimExportFile(const StringTemplate<char>& wanted,
                                               const StringTemplate<char>& owner)
{
    VESTREL_ASSERT_NOT_NULL(exportFiles);
    std::map<std::string, StringTemplate<char>>& written = exportFiles->written;
    const std::string first = exportStem(wanted);
    std::string stem = first;
    // Each numbered name is checked as well, since an import may really be called "road0".
    for (unsigned suffix = 0; written.count(stem + ".cgs"); ++suffix)
        stem = first + std::to_string(suffix);
    if (stem != first)
        consolePrint("Imports '" + escapedBytes(written[first + ".cgs"]) + "' and '" + escapedBytes(owner) +
                     "' meet at '" + escapedBytes(first + ".cgs") + "'; '" + escapedBytes(owner) +
                     "' is written to '" + escapedBytes(stem + ".cgs") + "'");
    // Reserved before anything is written, so the name stays taken even if the write fails.
    written[stem + ".cgs"] = owner;
    return exportFiles->folder / (stem + ".cgs");
}

bool MapFile::writeExportGeometry(CGS::Geometry<CGS::StdDef>& geometry, const std::filesystem::path& file)
{
    VESTREL_ASSERT_NOT_NULL(exportFiles);
    int systemError = 0;
    bool written = false;
    // A geometry that memory runs out for fails as one that cannot be compressed: the export goes on to
    // the other files and then fails.
    try {
        // A file that does not lie directly in the export folder is refused without an attempt to
        // write it; systemError then stays 0.
        written = file.parent_path() == exportFiles->folder &&
                  geometry.saveToFile(file.c_str(), System::Links::replace, &systemError);
    } catch (const std::bad_alloc&) {
        systemError = ENOMEM;
    }
    if (!written) {
        consolePrint("Error: Unable to write '" + text(file) + "'");
        consolePrintReason(systemError);
        exportFiles->failed = true;
        return false;
    }
    // After a successful write the number no longer stands for a failed file, only for the folder,
    // so it is reported and the result stays true.
    consolePrintUnsyncedFolder(text(file), systemError);
    return true;
}

void MapFile::exportMenu()
{
    if (!exportTo())
        printExportFailed();
}

void MapFile::printExportFailed()
{
    consolePrintAndUpdate("Error: Map export failed. Unable to perform the requested operation.");
}

void MapFile::exportAndRun()
{
    ExternalThread& worker = externalThread();
    // Asked before the export, so that a busy worker costs no export and leaves the exported files
    // untouched. start() can still refuse below, with the same message.
    if (worker.isBusy()) {
        consolePrint("An external application is already running.");
        return;
    }
    if (!exportTo()) {
        printExportFailed();
        return;
    }
    const StringTemplate<char>& command = mapSettings().runCommand;
    // Checked after the export, so without a command the map is exported all the same and only the
    // run is left out.
    if (!command.length()) {
        consolePrint("No simulation executable specified. Don't know what to run.");
        return;
    }
    // Memory that runs out between the export and the start of the program leaves it unstarted.
    try {
        consolePrintAndUpdate(command);
        // Has to be set before start(), which takes no command as an argument.
        worker.configuredCommand = command;
        if (!worker.start())
            consolePrint("An external application is already running.");
    } catch (const std::bad_alloc&) {
        consolePrint("External program '" + command + "' could not be started: " + System::errorText(ENOMEM));
    }
}

} // namespace App
