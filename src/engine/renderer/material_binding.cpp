// Binding a material: its program for the current lights and fog, and the fixed-function state the
// program reads (colours, alpha test or blending, per unit texture, wrap, mode and matrix).
#include "engine/gl/extensions.h"
#include "engine/gl/shader.h"
#include "engine/gl/shader_template.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"
#include "general/assertion.h"

namespace Engine {

namespace {

// Disables and unbinds the targets.
void clearTargets(std::initializer_list<GLenum> targets)
{
    for (GLenum target : targets) {
        glDisable(target);
        glBindTexture(target, 0);
    }
}

void clearAllTargets()
{
    clearTargets({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP});
}

GLint wrapMode(bool clamp)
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
    glMatrixMode(GL_MODELVIEW);
}

bool isZeroMatrix(const float* matrix)
{
    if (matrix == nullptr)
        return true;
    for (unsigned i = 0; i < 16; ++i)
        if (matrix[i] != 0.0f)
            return false;
    return true;
}

} // namespace

void OpenGL::bindMaterial(const MaterialConfiguration& configuration, GL::Shader& shader,
                          const TextureReferences* textures)
{
    GLShader::Template::globalRenderConfiguration().capture();
    GLShader::Instance* instance = shader.handle != nullptr ? shader.handle->instance() : nullptr;
    if (shader.handle != nullptr && instance == nullptr)
        VESTREL_FATAL(("shader.isEmpty() || instance!=NULL (with shader.report()='" + shader.report() +
                       "') evaluates to false")
                          .c_str());
    genericBindMaterial(configuration, textures);
    programBound = GLShader::Instance::bind(instance);
}

void OpenGL::genericBindMaterial(const MaterialConfiguration& configuration,
                                 const TextureReferences* textures)
{
    if (shared.materialUnits == 0) {
        if (glActiveTexture != nullptr)
            glActiveTexture(GL_TEXTURE0);
        clearAllTargets();
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &configuration.ambient.x);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &configuration.diffuse.x);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &configuration.specular.x);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &configuration.emission.x);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, configuration.shininess);
    if (configuration.alphaTest != 0) {
        glDisable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, configuration.alphaThreshold);
    } else {
        glEnable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
    // Fixed-function texture state ends at unit 7, whatever the image-unit limit says.
    unsigned count = configuration.layers.count();
    if (glActiveTexture == nullptr)
        count = std::min(count, 1u);
    count = std::min(
        {count, static_cast<unsigned>(std::max(Extension::max_texture_units, 0)), fixedFunctionUnits});

    for (unsigned i = 0; i < count; ++i) {
        const MaterialLayer& layer = configuration.layers[i];
        const TextureReference* reference =
            textures != nullptr && i < textures->count() ? &(*textures)[i] : nullptr;
        if (glActiveTexture != nullptr)
            glActiveTexture(GL_TEXTURE0 + i);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(layer.combine));
        if (!layer.enabled) {
            clearAllTargets();
            continue;
        }
        switch (layer.coordinateSource) {
        case 1:
            if (shared.unitMatrix[i] != 1)
                loadTextureMatrix(nullptr);
            break;
        case 2:
            if (shared.unitMatrix[i] != 2) {
                glMatrixMode(GL_TEXTURE);
                glLoadMatrixf(shared.cameraRotation);
                glScalef(-1, -1, -1);
                glMatrixMode(GL_MODELVIEW);
            }
            break;
        case 3:
            if (isZeroMatrix(layer.textureMatrix))
                VESTREL_FATAL(("trying to bind zero matrix to layer " + StringTemplate<char>(i) +
                               " of material '" + configuration.name + "'")
                                  .c_str());
            loadTextureMatrix(layer.textureMatrix);
            break;
        default:
            break;
        }
        shared.unitMatrix[i] = layer.coordinateSource;

        if (layer.dimension == 4) {
            if (textures == nullptr)
                VESTREL_FATAL(("expected cube-texture for binding but got type #" +
                               StringTemplate<char>(layer.dimension))
                                  .c_str());
            clearTargets({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D});
            if (reference != nullptr && reference->hasTexture()) {
                glEnable(GL_TEXTURE_CUBE_MAP);
                glBindTexture(GL_TEXTURE_CUBE_MAP, reference->handle);
            } else {
                glDisable(GL_TEXTURE_CUBE_MAP);
            }
            continue;
        }
        glDisable(GL_TEXTURE_CUBE_MAP);
        if (reference == nullptr || !reference->hasTexture()) {
            clearTargets({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D});
            continue;
        }
        switch (layer.dimension) {
        case 1:
            clearTargets({GL_TEXTURE_2D, GL_TEXTURE_3D});
            glEnable(GL_TEXTURE_1D);
            glBindTexture(GL_TEXTURE_1D, reference->handle);
            glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, wrapMode(layer.clampS));
            break;
        case 2:
            clearTargets({GL_TEXTURE_1D, GL_TEXTURE_3D});
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, reference->handle);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode(layer.clampS));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode(layer.clampT));
            break;
        case 3:
            clearTargets({GL_TEXTURE_1D, GL_TEXTURE_2D});
            glEnable(GL_TEXTURE_3D);
            glBindTexture(GL_TEXTURE_3D, reference->handle);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, wrapMode(layer.clampS));
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, wrapMode(layer.clampT));
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, wrapMode(layer.clampR));
            break;
        default:
            break;
        }
    }
    for (unsigned unit = count; unit < shared.materialUnits; ++unit) {
        if (glActiveTexture != nullptr)
            glActiveTexture(GL_TEXTURE0 + unit);
        clearAllTargets();
        if (shared.unitMatrix[unit] != 1) {
            loadTextureMatrix(nullptr);
            shared.unitMatrix[unit] = 1;
        }
    }
    shared.materialUnits = count;
}

} // namespace Engine
