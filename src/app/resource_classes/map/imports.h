// What map imports are made of: the geometry of a graph-mesh variant or of a CGS file in a tile, and
// the texture pool through which that geometry finds its textures.
#pragma once

#include "geometry/cgs.h"
#include "geometry/cgs_track_segment.h"
#include "string/str_class.h"

#include <filesystem>
#include <memory>
#include <unordered_map>

class GraphMesh;

namespace App {

namespace XTrack {

// The textures of imported and bent geometry: first the pool's own copies, then the graph texture
// registry, then the textures of the geometry being read (copied into the pool under their name, so
// the first texture found under a name is the one every later geometry gets).
class TexturePool : public CGS::TextureResource
{
public:
    unsigned count() const override { return unsigned(cache.size()); }
    CGS::TextureA* find(CGS::Name64 name) override;
    // Listing is not offered.
    CGS::TextureA* get(unsigned) override { return nullptr; }

    // The geometry being read; set only while it is.
    CGS::Geometry<CGS::StdDef>* fallback = nullptr;

private:
    std::unordered_map<CGS::Name64, std::unique_ptr<CGS::TextureA>> cache;
};

// The one pool of the process.
TexturePool& texturePool();

} // namespace XTrack

// The geometry of one graph-mesh variant (0 plain, 1 split, 2 ramp) into the tile, with the track
// textures of the graph texture registry (defined on first use; a missing image is a warning). Faults
// of the generation leave as exceptions.
void buildGraphMeshGeometry(const GraphMesh& mesh, CGS::Tile& tile, unsigned mode,
                            const StringTemplate<char>& path);
// The regular file, canonical, that an import of the path reads: absolute as it is, else below the
// folder, else below the current folder; empty when there is none.
std::filesystem::path locateFile(const std::filesystem::path* folder, const StringTemplate<char>& path);
// Reads the CGS file into the tile; FileOpenFault when it cannot be opened, FileFormatFault when it
// holds no geometry.
void loadCGSGeometry(const StringTemplate<char>& path, CGS::Tile& tile);

} // namespace App
