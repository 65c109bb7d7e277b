// The graph texture registry: the process-wide textures, named by 64-bit names, that generated graph
// meshes refer to (the track colour texture "GraphTex" and its normal map "GraphNrm"). Each name is
// defined once per run; textures are never replaced or removed.
#pragma once

#include "container/hashtable.h"
#include "geometry/cgs.h"

// The texture source of generated geometries: it finds the registry's textures by name only.
class GraphTextureResource : public CGS::TextureResource
{
public:
    using Registry = GenericHashContainer<long long, CGS::TextureA>;

    // Listing is not offered: both raise Except::Program::FunctionalityNotImplemented.
    unsigned count() const override;
    CGS::TextureA* get(unsigned index) override;
    // The registry's texture of that name, or NULL.
    CGS::TextureA* find(CGS::Name64 name) override;

    // Owns its textures; deletes them at exit.
    Registry graphTextureRegistry;
};

// Built during static initialisation, released at exit.
extern GraphTextureResource graphTextureResource;
