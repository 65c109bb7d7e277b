// Composing the shader-template text of a material and loading it into the material's template.
#include "engine/gl/shader.h"

#include "engine/gl/shader_template.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"
#include "general/assertion.h"

#include <GL/gl.h>

namespace Engine::GL {

namespace {

// Gives the concatenations a string operand: a literal plus a bare unsigned would be pointer
// arithmetic.
StringTemplate<char> number(unsigned value)
{
    return StringTemplate<char>(value);
}

// Indexed by a layer's dimension. Entry 0 is null, so an index has to be checked to lie in 1 to 4
// first.
const char* const samplerTypes[] = {nullptr, "sampler1D", "sampler2D", "sampler3D", "samplerCube"};

} // namespace

// The sampler and the coordinate set share the layer's index: for i = 2 and type 2 the result is
// texture2D(sampler2,gl_TexCoord[2].xy). The names must match the uniforms and coordinates that
// compose writes.
StringTemplate<char> sampleTexture(unsigned i, unsigned type, const MaterialLayer& layer)
{
    if (type != layer.dimension) {
        VESTREL_FATAL(("(type)==(layer.texture_dimension) (with type='" + number(type) +
                       "' and layer.texture_dimension='" + number(layer.dimension) + "') evaluates to false")
                          .c_str());
    }
    const StringTemplate<char> coordinate = "gl_TexCoord[" + number(i) + "]";
    const StringTemplate<char> sampler = "sampler" + number(i) + ",";
    if (layer.dimension == 4)
        return "textureCube(" + sampler + coordinate + ".xyz)";
    switch (type) {
    case 1:
        return "texture1D(" + sampler + coordinate + ".x)";
    case 2:
        return "texture2D(" + sampler + coordinate + ".xy)";
    case 3:
        return "texture3D(" + sampler + coordinate + ".xyz)";
    default:
        VESTREL_FATAL(("Unexpected texture type encountered: #" + number(type)).c_str());
        return StringTemplate<char>();
    }
}

// Collects the uniforms, varyings, vertex statements and fragment statements in separate strings
// and joins them into sections at the end. Layers or tangents that do not fit are recorded in the
// composition and do not make it return false.
bool Shader::compose(const MaterialConfiguration& configuration, ShaderComposition& composition)
{
    composition.usesTangentSpace = false;
    const unsigned layerCount = configuration.layers.count();
    // Ten layers give used = 8 and refusedLayers = 2; the loops below stop at used, while
    // layerCount keeps the 10 for the message in create.
    const unsigned used = std::min(layerCount, fixedFunctionUnits);
    composition.layerCount = layerCount;
    composition.refusedLayers = layerCount - used;
    composition.tangentRefused = false;
    // The tangent arrives as coordinate set layerCount, which exists only below 8.
    const bool tangentSetLeft = layerCount < fixedFunctionUnits;

    StringTemplate<char> shared;
    for (unsigned i = 0; i < used; ++i) {
        const unsigned dimension = configuration.layers[i].dimension;
        if (dimension >= 1 && dimension <= 4)
            shared +=
                "uniform " + StringTemplate<char>(samplerTypes[dimension]) + " sampler" + number(i) + ";\n";
    }
    StringTemplate<char> varyings =
        "varying vec3 frag_normal;\nvarying vec3 frag_position, frag_direction;\n";
    StringTemplate<char> vertex = "frag_normal = gl_NormalMatrix*gl_Normal;\n"
                                  "frag_position =(gl_ModelViewMatrix*gl_Vertex).xyz;\n"
                                  "frag_direction = /*normalize*/(frag_position);\n";
    StringTemplate<char> normals;
    unsigned normalMaps = 0;
    for (unsigned i = 0; i < used; ++i) {
        const MaterialLayer& layer = configuration.layers[i];
        if (layer.dimension == 0)
            continue;
        const StringTemplate<char> index = number(i);
        // Source 3 sends the coordinates through the unit's texture matrix; any other source
        // passes them on unchanged.
        if (layer.coordinateSource == 3)
            vertex += "gl_TexCoord[" + index + "] = gl_TextureMatrix[" + index + "] * gl_MultiTexCoord" +
                      index + ";\n";
        else
            vertex += "gl_TexCoord[" + index + "] = gl_MultiTexCoord" + index + ";\n";
        if (layer.role == 1)
            continue;
        // The first map declares normal and later ones add to it, so the counter must rise once
        // for each layer that gets here.
        normals += normalMaps++ == 0 ? "vec3 normal = " : "normal += ";
        if (layer.role == 3 && tangentSetLeft) {
            normals += "tangent_space * (";
            composition.usesTangentSpace = true;
        } else {
            if (layer.role == 3)
                composition.tangentRefused = true;
            normals += "gl_NormalMatrix * (";
        }
        // Texture values run from 0 to 1 and normal components from -1 to 1: 0.5 becomes 0 and 1.0
        // stays 1.
        normals += sampleTexture(i, layer.dimension, layer) + ".rgb*2.0-1.0);\n";
    }
    // The layers use sets 0 to layerCount - 1, so with three layers the tangent is read from
    // gl_MultiTexCoord3. These lines read frag_normal and must follow its assignment, which opens
    // the vertex text. A normal (0,0,1) with tangent (1,0,0) gives the second axis (0,1,0) and the
    // third (0,0,1).
    if (composition.usesTangentSpace) {
        const StringTemplate<char> set = number(layerCount);
        varyings += "varying mat3 tangent_space;\nvarying vec3 tangent,input_normal;\n";
        vertex += "tangent_space[0] = gl_NormalMatrix*gl_MultiTexCoord" + set +
                  ".xyz;\ntangent_space[1] = normalize(cross(frag_normal,tangent_space[0]));\n"
                  "tangent_space[2] = normalize(cross(tangent_space[0],tangent_space[1]));\ntangent = "
                  "gl_MultiTexCoord" +
                  set + ".xyz;\n";
    }
    StringTemplate<char> fragment;
    // Without a map the interpolated vertex normal is used. A sum of several maps is brought back
    // to unit length; the result of one map stays as computed.
    if (normalMaps == 0)
        fragment = "vec3 normal = normalize(frag_normal);\n";
    else if (normalMaps >= 2)
        normals += "normal = normalize(normal);\n";
    // normal has to be declared before the reflect and shade lines that read it. The shade
    // function itself is generated with the lighting when the template builds a program.
    fragment += normals;
    fragment += "vec3 reflected = normalize(reflect(frag_direction,normal));\n"
                "vec4 color = shade(frag_position, normal, reflected);\n";
    bool colourLayer = false;
    for (unsigned i = 0; i < used; ++i) {
        const MaterialLayer& layer = configuration.layers[i];
        if (layer.dimension == 0 || layer.role != 1)
            continue;
        const StringTemplate<char> sample = sampleTexture(i, layer.dimension, layer);
        // The first colour layer starts texture_color, so its combine mode is not looked at.
        if (!colourLayer) {
            fragment += "vec4 texture_color = " + sample + ";\n";
            colourLayer = true;
            continue;
        }
        switch (layer.combine) {
        case GL_MODULATE:
            fragment += "texture_color *= " + sample + ";\n";
            break;
        // The sample's alpha is its share: alpha 0.25 keeps three quarters of the colour so far.
        case GL_DECAL:
            fragment += "{\nvec4 sampled = " + sample +
                        ";\ntexture_color = mix(texture_color,sampled,sampled.w);\n}\n";
            break;
        // Multiplies the inverted colours and inverts the product, which only brightens colours in
        // 0 to 1: 0.5 with 0.5 gives 0.75.
        case GL_BLEND:
            fragment += "{\nvec4 sampled = " + sample +
                        ";\ntexture_color = vec4(1.0)-((vec4(1.0)-texture_color)*(vec4(1.0)-sampled));\n}\n";
            break;
        default:
            break;
        }
    }
    if (colourLayer)
        fragment += "color *= texture_color;\n";
    // The factor is 1 without fog and 0 in full fog. With a start of 50 and an end of 100 the
    // scale is 0.02, so depth 75 gives 0.5.
    vertex += "#if fog\ngl_FogFragCoord = clamp((gl_Fog.end - "
              "abs(frag_position.z))*gl_Fog.scale,0.0,1.0);\n#endif\n";
    fragment += "#if fog\ncolor.rgb = mix(gl_Fog.color.rgb,color.rgb,gl_FogFragCoord);\n#endif\n"
                "gl_FragColor = color;\n";
    composition.text = "[shared]\n" + shared + varyings +
                       "[vertex]\nvoid main()\n{\ngl_Position = ftransform();\n" + vertex +
                       "}\n[fragment]\nvoid main()\n{\n" + fragment + "}\n";
    return true;
}

bool Shader::create(const ShaderComposition& composition)
{
    if (handle == nullptr)
        handle = new GLShader::Template;
    GLShader::Template& shader = *handle;
    // Map and configuration are switched to the global ones before the text is loaded. The forced
    // setMap also resizes the value array when the template already uses the global map and that
    // map has changed its size.
    shader.setActiveMap(&GLShader::Template::globalMap());
    GLShader::Template::UserConfiguration::setMap(shader.getActiveConfiguration()->user,
                                                  &GLShader::Template::globalMap(), true);
    shader.setActiveConfiguration(&GLShader::Template::globalConfiguration());
    readsTangents = composition.usesTangentSpace;
    if (!shader.load(GLShader::Template::splitSections(composition.text)))
        return false;
    if (composition.refusedLayers != 0)
        shader.appendLog(
            ("only 8 texture units: layers 8 to " + number(composition.layerCount - 1) + " refused").c_str());
    if (composition.tangentRefused)
        shader.appendLog("no texture-coordinate set left for the tangent");
    const unsigned samplers = std::min(composition.layerCount, fixedFunctionUnits);
    // Binds sampler i to texture unit i. Template::instance applies these values when it links a
    // program and skips names the program lacks, such as those of layers with dimension 0, which
    // declare no sampler.
    for (unsigned i = 0; i < samplers; ++i)
        shader.addUniformInit("sampler" + number(i), static_cast<int>(i));
    return true;
}

StringTemplate<char> Shader::report()
{
    if (handle == nullptr)
        return "No Handle set";
    return handle->takeLog();
}

void Shader::release()
{
    delete handle;
    reset();
}

// Only forgets the pointer; release deletes the template before it calls this.
void Shader::reset()
{
    handle = nullptr;
    readsTangents = false;
}

} // namespace Engine::GL
