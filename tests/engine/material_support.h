// Material layers and configurations for the shader and binding tests.
#pragma once

#include "engine/renderer/material.h"

#include <GL/gl.h>

#include <vector>

namespace MaterialSupport {

// Four fields are set and the others keep MaterialLayer's own defaults. layer(2), for instance,
// gives dimension 2, role 1, GL_MODULATE and coordinate source 1.
inline Engine::MaterialLayer layer(unsigned dimension, unsigned role = 1, unsigned combine = GL_MODULATE,
                                   unsigned source = 1)
{
    Engine::MaterialLayer result;
    result.dimension = dimension;
    result.role = role;
    result.combine = combine;
    result.coordinateSource = source;
    return result;
}

inline Engine::MaterialConfiguration configuration(const std::vector<Engine::MaterialLayer>& layers)
{
    Engine::MaterialConfiguration result;
    // The size is set first because the loop writes by index and does not append; an empty vector
    // gives a configuration without layers.
    result.layers.setSize(static_cast<unsigned>(layers.size()));
    for (unsigned i = 0; i < layers.size(); ++i)
        result.layers[i] = layers[i];
    return result;
}

} // namespace MaterialSupport
