// Binding a material: its program for the current lights and fog, and the fixed-function state the
// program reads (colours, alpha test or blending, per unit texture, wrap, mode and matrix).
#include "engine/gl/extensions.h"
#include "engine/gl/shader.h"
#include "engine/gl/shader_template.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"
#include "engine/renderer/texture_units.h"
#include "general/assertion.h"

namespace Engine {

namespace {

bool isZeroMatrix(const float* matrix)
{
    // A null matrix counts as zero, so the caller's single check covers both. The comparison is
    // exact, and -0.0f also counts as zero.
    if (matrix == nullptr)
        return true;
    for (unsigned i = 0; i < 16; ++i)
        if (matrix[i] != 0.0f)
            return false;
    return true;
}

// Binds a 1D, 2D or 3D texture on the active unit with the layer's wrap modes, the other flat targets
// disabled and unbound.
void bindFlatTexture(const MaterialLayer& layer, unsigned handle)
{
    static constexpr GLenum targets[3] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D};
    static constexpr GLenum axes[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    const bool clamps[3] = {layer.clampS, layer.clampT, layer.clampR};
    // The dimension must be 1 to 3, which the caller checks: 2 picks targets[1], GL_TEXTURE_2D.
    const GLenum target = targets[layer.dimension - 1];
    // When several targets are enabled on a unit, fixed-function OpenGL samples the one of highest
    // dimension, so a leftover 3D target would hide a 2D texture.
    for (GLenum other : targets)
        if (other != target)
            clearTextureTargets({other});
    glEnable(target);
    glBindTexture(target, handle);
    // Wrap modes belong to the texture object, so they are set after the bind and stay with the
    // texture. Only the axes its target has are set: S and T for 2D.
    for (unsigned axis = 0; axis < layer.dimension; ++axis)
        glTexParameteri(target, axes[axis], textureWrapMode(clamps[axis]));
}

} // namespace

void OpenGL::bindMaterial(const MaterialConfiguration& configuration, GL::Shader& shader,
                          const TextureReferences* textures)
{
    // The capture precedes the request for the instance, because the program depends on the
    // current lights and fog.
    GLShader::Template::globalRenderConfiguration().capture();
    // An empty shader passes on a null instance. A shader that has a handle but yields no instance
    // is fatal, with its report in the message.
    GLShader::Instance* instance = shader.handle != nullptr ? shader.handle->instance() : nullptr;
    if (shader.handle != nullptr && instance == nullptr)
        VESTREL_FATAL(("shader.isEmpty() || instance!=NULL (with shader.report()='" + shader.report() +
                       "') evaluates to false")
                          .c_str());
    genericBindMaterial(configuration, textures);
    // resetState takes the program out again only when this flag is set.
    programBound = GLShader::Instance::bind(instance);
}

void OpenGL::genericBindMaterial(const MaterialConfiguration& configuration,
                                 const TextureReferences* textures)
{
    // No material units are in use, so a texture set by useTexture may still be on unit 0; it is
    // removed before the layers are bound.
    if (shared.materialUnits == 0) {
        if (glActiveTexture != nullptr)
            glActiveTexture(GL_TEXTURE0);
        clearAllTextureTargets();
    }
    // Passes the address of x as an array of four floats, so the vector must keep x, y, z and w
    // adjacent.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &configuration.ambient.x);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &configuration.diffuse.x);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &configuration.specular.x);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &configuration.emission.x);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, configuration.shininess);
    // Alpha test and blending exclude each other. With a threshold of 0.5 a fragment of alpha 0.5
    // is kept and one of 0.49 is dropped.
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
    // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
    // count. Ten layers with a limit of 4 bind only the first four.
    count = std::min(
        {count, static_cast<unsigned>(std::max(Extension::max_texture_units, 0)), fixedFunctionUnits});

    for (unsigned i = 0; i < count; ++i) {
        const MaterialLayer& layer = configuration.layers[i];
        // The texture list may be shorter than the layers; a layer past its end gets null and is
        // bound without a texture.
        const TextureReference* reference =
            textures != nullptr && i < textures->count() ? &(*textures)[i] : nullptr;
        if (glActiveTexture != nullptr)
            glActiveTexture(GL_TEXTURE0 + i);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(layer.combine));
        if (!layer.enabled) {
            clearAllTextureTargets();
            continue;
        }
        switch (layer.coordinateSource) {
        case 1:
            // unitMatrix records the coordinate source whose matrix the unit holds, 1 being the
            // identity, so an unchanged unit is not loaded again.
            if (shared.unitMatrix[i] != 1)
                loadTextureMatrix(nullptr);
            break;
        case 2:
            // The scale applies first, so the reflection vector is negated and then turned by
            // cameraRotation. It is loaded only when the unit changes to source 2; resetState puts
            // the record back to 1, after which the current camera's rotation is loaded.
            if (shared.unitMatrix[i] != 2) {
                glMatrixMode(GL_TEXTURE);
                glLoadMatrixf(shared.cameraRotation);
                glScalef(-1, -1, -1);
                // Other code, such as loadCamera, loads its matrix without choosing a mode first,
                // so the modelview mode must be current again.
                glMatrixMode(GL_MODELVIEW);
            }
            break;
        case 3:
            if (isZeroMatrix(layer.textureMatrix))
                VESTREL_FATAL(("trying to bind zero matrix to layer " + StringTemplate<char>(i) +
                               " of material '" + configuration.name + "'")
                                  .c_str());
            // Loaded each time, since the record holds only the source number and two layers of
            // source 3 can have different matrices.
            loadTextureMatrix(layer.textureMatrix);
            break;
        default:
            break;
        }
        shared.unitMatrix[i] = layer.coordinateSource;

        if (layer.dimension == 4) {
            // A missing list is fatal for a cube layer, while a missing entry in the list only
            // switches the cube target off.
            if (textures == nullptr)
                VESTREL_FATAL(("expected cube-texture for binding but got type #" +
                               StringTemplate<char>(layer.dimension))
                                  .c_str());
            clearTextureTargets({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D});
            if (reference != nullptr && reference->hasTexture()) {
                glEnable(GL_TEXTURE_CUBE_MAP);
                glBindTexture(GL_TEXTURE_CUBE_MAP, reference->handle);
            } else {
                glDisable(GL_TEXTURE_CUBE_MAP);
            }
            continue;
        }
        // An enabled cube map takes precedence over the flat targets, so one left by an earlier
        // material has to go first.
        glDisable(GL_TEXTURE_CUBE_MAP);
        if (reference == nullptr || !reference->hasTexture()) {
            clearTextureTargets({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D});
            continue;
        }
        if (layer.dimension >= 1 && layer.dimension <= 3)
            bindFlatTexture(layer, reference->handle);
    }
    // Clears the units that the previous material used and this one does not: going from three
    // layers to one clears units 1 and 2.
    for (unsigned unit = count; unit < shared.materialUnits; ++unit) {
        if (glActiveTexture != nullptr)
            glActiveTexture(GL_TEXTURE0 + unit);
        clearAllTextureTargets();
        if (shared.unitMatrix[unit] != 1) {
            loadTextureMatrix(nullptr);
            shared.unitMatrix[unit] = 1;
        }
    }
    // Tells the next bind and resetState how many units to clean. While it is not 0, useTexture
    // refuses to work.
    shared.materialUnits = count;
}

} // namespace Engine
