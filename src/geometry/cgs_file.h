// CGS geometry files (".cgs"): a RIFF tree holding the version, the info and XML texts and five
// sections (textures, materials, objects, animators, connectors). Files of every version up to 258 are
// read, older chunk forms included; files are written as version 258.
#pragma once

#include "geometry/cgs.h"
#include "io/riff_handler.h"
#include "string/str_class.h"

namespace CGS {

// The version written; files of a later version are refused.
inline constexpr unsigned fileVersion = 258;
// The largest XML text a file may announce; a longer one is read as no text, so none is written.
inline constexpr unsigned maximumXmlLength = 256u << 20;
// How deep objects nest in a file: a top-level object lies at depth 1, inside the RIFF chunk and its
// section's LIST, and the reader enters RiffFile::stackSize levels of chunks. A wheel's animators keep
// their traces in a LIST one level below their object's, so at this depth they hold none.
inline constexpr unsigned maximumObjectDepth = RiffFile::stackSize - 2;

// How many lines of a load a person is shown: past one more, the first ones are shown and one line
// counts the rest by the container and the kind of part each is about ("and 199900 more lines: 199900
// about animators in object "body" (0)").
inline constexpr unsigned shownReportLines = 100;

// Reads the file into a newly constructed geometry and links it. False, with the reason in the report,
// when the file cannot be opened, is not a RIFF file, holds nothing a geometry file holds, or has a
// later version; the geometry is untouched then. Render objects, hull edges and other records that a
// damaged file leaves unusable are dropped or repaired, each with a line in the report (the lines shown,
// unless every line is asked for); the load still succeeds. Bytes the lines quote from the file are
// escaped (quoted_bytes.h). Memory that runs out while it reads, bzip2's own for the XML text among it,
// raises std::bad_alloc: nothing is read without it.
bool loadFromFile(Geometry<StdDef>& geometry, const char* path, StringTemplate<char>* report = nullptr,
                  ReportLines lines = ReportLines::shown);
// Writes the geometry as version 258 through a temporary file that replaces the file only when
// everything was written, then syncs the folder. False when the file could not be written whole (the old
// file is left intact then); the system's error code (errno) of the failure goes to systemError when one
// is given (System::notRegularFile for a device or a pipe, System::nestedTooDeep for objects nested
// deeper than maximumObjectDepth, or holding wheel animator traces at that depth, which no reader could
// read back; for an XML text that cannot be written, ENOMEM when there is no memory to compress it,
// EFBIG when it is longer than maximumXmlLength and System::compressionFailed when bzip2 refuses it
// otherwise; 0 when the failure has none). Once the file is in place the save succeeds, and systemError gets
// the error code of a folder that could not be synced then, for the caller's warning (0 when it was). With
// Links::replace a link at the name is replaced and any other non-regular file refused.
bool saveToFile(const Geometry<StdDef>& geometry, const char* path, ::System::Links links, int* systemError);

// Reads the current level of the reader (the top level of a file the caller opened) into the
// geometry and links it; layers find their textures in the given source, or in the geometry's own
// textures when it is NULL. False, with a line in the report and the geometry untouched, when the
// level holds no chunk of a geometry file. Lines about dropped or repaired parts are appended to the
// report when one is given, as loadFromFile gives them.
bool loadEmbedded(Geometry<StdDef>& geometry, RiffFile& riff, TextureResource* source,
                  StringTemplate<char>* report = nullptr, ReportLines lines = ReportLines::shown);
// Appends the info text, the XML text and the five sections to the chunk. False when the XML text could
// not be written (as saveToFile refuses it); the chunk then misses the text and the sections and must
// not be written.
bool saveEmbedded(const Geometry<StdDef>& geometry, RiffChunk& root);

// Every layer's texture from the source by its name; the cube-map flag tells whether it has six faces.
void linkTextures(MaterialA<StdDef>& material, TextureResource& source);

} // namespace CGS
