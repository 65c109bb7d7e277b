// Fixed-function texture unit state shared by the renderer's single textures and its materials:
// clearing the targets of the active unit, wrap modes and the texture matrix.
#pragma once

#include "engine/gl/extensions.h"

#include <initializer_list>

namespace Engine {

inline constexpr GLenum textureTargets[4] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D,
                                             GL_TEXTURE_CUBE_MAP};

// Disables and unbinds the given targets on the active unit.
void clearTextureTargets(std::initializer_list<GLenum> targets);

// Disables and unbinds the 1D, 2D, 3D and cube map targets, except the kept one (0 keeps none).
void clearTextureTargetsExcept(GLenum kept);

void clearAllTextureTargets();

GLint textureWrapMode(bool clamp);

// Loads the active unit's texture matrix (the identity for nullptr) and returns to the model view.
void loadTextureMatrix(const float* matrix);

} // namespace Engine
