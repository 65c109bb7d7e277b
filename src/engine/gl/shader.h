// The material shader wrapper: writes the shader-template text of a material configuration and
// loads it into the template that compiles one program per lighting and fog configuration.
#pragma once

#include "engine/gl/container.h"
#include "string/str_class.h"

namespace Engine {

class MaterialConfiguration;
class MaterialLayer;

namespace GLShader {
class Template;
}

struct TExtShaderConfiguration
{
    // The program reads per-vertex tangents (a tangent-space normal map is present).
    bool readsTangents = false;
};

namespace GL {

// A material's shader code, the result of compose.
struct ShaderComposition
{
    bool usesTangentSpace = false;
    StringTemplate<char> text;
    // The configuration's layer count.
    unsigned layerCount = 0;
    // Layers from 8 on, which the text does not use: GLSL's gl_MultiTexCoord and gl_TexCoord end at 7.
    unsigned refusedLayers = 0;
    // A tangent-space map was written as an object-space one: no coordinate set was left for the tangent.
    bool tangentRefused = false;
};

// The GLSL expression that samples layer i's texture of the given type.
StringTemplate<char> sampleTexture(unsigned i, unsigned type, const MaterialLayer& layer);

class Shader : public Container<GLShader::Template*>, public TExtShaderConfiguration
{
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    static bool compose(const MaterialConfiguration& configuration, ShaderComposition& composition);
    // Loads the text into the template, made on the first call; false when it does not load.
    bool create(const ShaderComposition& composition);
    // The template's log, which reading empties; "No Handle set" without a template.
    StringTemplate<char> report();
    // Deletes the template with its compiled programs.
    void release() override;
    void reset() override;
};

} // namespace GL
} // namespace Engine
