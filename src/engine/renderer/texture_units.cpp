// Fixed-function texture unit state shared by the renderer's single textures and its materials.
#include "engine/renderer/texture_units.h"

namespace Engine {

void clearTextureTargets(std::initializer_list<GLenum> targets)
{
    for (GLenum target : targets) {
        glDisable(target);
        glBindTexture(target, 0);
    }
}

void clearTextureTargetsExcept(GLenum kept)
{
    for (GLenum target : textureTargets)
        if (target != kept)
            clearTextureTargets({target});
}

void clearAllTextureTargets()
{
    // 0 equals none of the entries in textureTargets, so the comparison skips nothing and all four
    // are cleared.
    clearTextureTargetsExcept(0);
}

GLint textureWrapMode(bool clamp)
{
    return clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
}

void loadTextureMatrix(const float* matrix)
{
    glMatrixMode(GL_TEXTURE);
    if (matrix != nullptr)
        glLoadMatrixf(matrix);
    else
        glLoadIdentity();
    // The matrix mode is context state: left on GL_TEXTURE, later matrix calls meant for the model
    // view would change the texture matrix.
    glMatrixMode(GL_MODELVIEW);
}

} // namespace Engine
