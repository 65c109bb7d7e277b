// The shader-template text composed for a material configuration, byte for byte, and the notes the
// wrapper leaves where a configuration asks for more than GLSL's eight coordinate sets.
#include "engine/gl/shader.h"
#include "engine/gl/shader_template.h"
#include "engine/renderer/material.h"

#include "engine/material_support.h"
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using MaterialSupport::configuration;
using MaterialSupport::layer;

using Engine::MaterialConfiguration;
using Engine::MaterialLayer;
using Engine::GL::Shader;
using Engine::GL::ShaderComposition;

// Checks the shader-template text composed from material configurations against hand-assembled
// expected strings, then checks what a shader reports after loading such text. The constants hold
// the pieces that recur in the expected texts, and two helpers write the per-layer pieces. Each
// table entry joins them in the order of the template: shared declarations, vertex section,
// fragment section. A second table passes compositions through create, report and release, and a
// death test covers the mismatches that end the process.
const std::string head = "[shared]\n";
const std::string varyings = "varying vec3 frag_normal;\nvarying vec3 frag_position, frag_direction;\n";
// Opens the vertex main and leaves it open: coordinate and tangent lines follow, and the brace
// that closes it comes with the fog piece. The commented-out normalize inside the shader text is
// part of the compared bytes.
const std::string vertexStart = "[vertex]\nvoid main()\n{\ngl_Position = ftransform();\n"
                                "frag_normal = gl_NormalMatrix*gl_Normal;\n"
                                "frag_position =(gl_ModelViewMatrix*gl_Vertex).xyz;\n"
                                "frag_direction = /*normalize*/(frag_position);\n";
// The factor is 1 where fog has no effect and 0 from the fog end outwards. With an end of 20, a
// scale of 0.1 and a depth of -15 it is (20 - 15) * 0.1 = 0.5. The condition stays in the composed
// text as a template directive. The last brace closes the vertex main.
const std::string vertexFog = "#if fog\ngl_FogFragCoord = clamp((gl_Fog.end - "
                              "abs(frag_position.z))*gl_Fog.scale,0.0,1.0);\n#endif\n}\n";
const std::string fragmentStart = "[fragment]\nvoid main()\n{\n";
// Used where no layer supplies a normal. Configurations with a normal or tangent map declare the
// same variable from a texture sample instead.
const std::string plainNormal = "vec3 normal = normalize(frag_normal);\n";
// Must come after the normal is declared, since both lines read it, and before the texture colour
// is multiplied into the colour.
const std::string shadeLines = "vec3 reflected = normalize(reflect(frag_direction,normal));\n"
                               "vec4 color = shade(frag_position, normal, reflected);\n";
// The mix takes the fog colour at factor 0 and the shaded colour at factor 1, matching the factor
// written by the vertex section.
const std::string fragmentEnd =
    "#if fog\ncolor.rgb = mix(gl_Fog.color.rgb,color.rgb,gl_FogFragCoord);\n#endif\ngl_FragColor = "
    "color;\n}\n";

// Expected line for a layer without a texture matrix; for 1 it reads gl_TexCoord[1] =
// gl_MultiTexCoord1. A layer with a matrix needs its line written out in the table.
std::string coordinates(unsigned i)
{
    const std::string n = std::to_string(i);
    return "gl_TexCoord[" + n + "] = gl_MultiTexCoord" + n + ";\n";
}

// Sampler and coordinate set share the layer's index, so refused colour layers cannot shift the
// numbers of the others. The result has no semicolon because it is also used inside larger
// expressions.
std::string sample2D(unsigned i)
{
    return "texture2D(sampler" + std::to_string(i) + ",gl_TexCoord[" + std::to_string(i) + "].xy)";
}

struct TComposeCase
{
    const char* name;
    MaterialConfiguration configuration;
    std::string text;
    // True just where the text builds the tangent_space matrix, not wherever a tangent map is
    // present: with eight layers the map is still sampled but the matrix is missing.
    bool tangentSpace;
};

TEST(ShaderComposition, ComposesTheTemplateTextByteForByte)
{
    // Expected pieces for the nine-layer entry. They hold eight lines each, because the ninth
    // layer gets no sampler, no coordinates and no colour line.
    std::string nineSamplers, nineCoordinates, nineColours;
    for (unsigned i = 0; i < 8; ++i) {
        nineSamplers += "uniform sampler2D sampler" + std::to_string(i) + ";\n";
        nineCoordinates += coordinates(i);
        // The first colour layer declares texture_color and the later ones multiply into it, so
        // the order of these lines matters.
        nineColours += i == 0 ? "vec4 texture_color = " + sample2D(0) + ";\n"
                              : "texture_color *= " + sample2D(i) + ";\n";
    }
    // Carries its own section heading, so the entry that uses it does not start with the shared
    // head constant.
    std::string eightWithTangent = "[shared]\n";
    std::string eightCoordinates;
    for (unsigned i = 0; i < 8; ++i) {
        eightWithTangent += "uniform sampler2D sampler" + std::to_string(i) + ";\n";
        eightCoordinates += coordinates(i);
    }
    // The tangent travels in the coordinate set after the last layer: two layers use sets 0 and 1,
    // so it is read from gl_MultiTexCoord2. Eight layers use sets 0 to 7 and leave none, so that
    // entry transforms the sampled normal with gl_NormalMatrix instead. Several normal maps are
    // summed and then normalized. A layer of dimension 0 gets neither a sampler nor a coordinate
    // line, and without a colour layer the texture_color lines are absent.
    const TComposeCase cases[] = {
        {"one colour layer", configuration({layer(2)}),
         head + "uniform sampler2D sampler0;\n" + varyings + vertexStart + coordinates(0) + vertexFog +
             fragmentStart + plainNormal + shadeLines + "vec4 texture_color = " + sample2D(0) +
             ";\ncolor *= texture_color;\n" + fragmentEnd,
         false},
        {"no layers", configuration({}),
         head + varyings + vertexStart + vertexFog + fragmentStart + plainNormal + shadeLines + fragmentEnd,
         false},
        {"tangent map on layer 1 of 2", configuration({layer(2), layer(2, 3)}),
         head + "uniform sampler2D sampler0;\nuniform sampler2D sampler1;\n" + varyings +
             "varying mat3 tangent_space;\nvarying vec3 tangent,input_normal;\n" + vertexStart +
             coordinates(0) + coordinates(1) +
             "tangent_space[0] = gl_NormalMatrix*gl_MultiTexCoord2.xyz;\n"
             "tangent_space[1] = normalize(cross(frag_normal,tangent_space[0]));\n"
             "tangent_space[2] = normalize(cross(tangent_space[0],tangent_space[1]));\n"
             "tangent = gl_MultiTexCoord2.xyz;\n" +
             vertexFog + fragmentStart + "vec3 normal = tangent_space * (" + sample2D(1) +
             ".rgb*2.0-1.0);\n" + shadeLines + "vec4 texture_color = " + sample2D(0) +
             ";\ncolor *= texture_color;\n" + fragmentEnd,
         true},
        {"two normal maps", configuration({layer(2, 2), layer(4, 2, GL_MODULATE, 2)}),
         head + "uniform sampler2D sampler0;\nuniform samplerCube sampler1;\n" + varyings + vertexStart +
             coordinates(0) + coordinates(1) + vertexFog + fragmentStart +
             "vec3 normal = gl_NormalMatrix * (" + sample2D(0) +
             ".rgb*2.0-1.0);\nnormal += gl_NormalMatrix * (textureCube(sampler1,gl_TexCoord[1].xyz)" +
             ".rgb*2.0-1.0);\nnormal = normalize(normal);\n" + shadeLines + fragmentEnd,
         false},
        {"replace, decal, blend and matrix layers",
         configuration(
             {layer(1), layer(2, 1, GL_REPLACE), layer(3, 1, GL_DECAL, 3), layer(2, 1, GL_BLEND), layer(0)}),
         head +
             "uniform sampler1D sampler0;\nuniform sampler2D sampler1;\nuniform sampler3D sampler2;\n"
             "uniform sampler2D sampler3;\n" +
             varyings + vertexStart + coordinates(0) + coordinates(1) +
             "gl_TexCoord[2] = gl_TextureMatrix[2] * gl_MultiTexCoord2;\n" + coordinates(3) + vertexFog +
             fragmentStart + plainNormal + shadeLines +
             "vec4 texture_color = texture1D(sampler0,gl_TexCoord[0].x);\n"
             "{\nvec4 sampled = texture3D(sampler2,gl_TexCoord[2].xyz);\n"
             "texture_color = mix(texture_color,sampled,sampled.w);\n}\n"
             "{\nvec4 sampled = " +
             sample2D(3) +
             ";\ntexture_color = vec4(1.0)-((vec4(1.0)-texture_color)*(vec4(1.0)-sampled));\n}\n"
             "color *= texture_color;\n" +
             fragmentEnd,
         false},
        {"nine layers",
         configuration(
             {layer(2), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2)}),
         head + nineSamplers + varyings + vertexStart + nineCoordinates + vertexFog + fragmentStart +
             plainNormal + shadeLines + nineColours + "color *= texture_color;\n" + fragmentEnd,
         false},
        {"eight layers with a tangent map",
         configuration({layer(2), layer(2, 3), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2)}),
         eightWithTangent + varyings + vertexStart + eightCoordinates + vertexFog + fragmentStart +
             "vec3 normal = gl_NormalMatrix * (" + sample2D(1) + ".rgb*2.0-1.0);\n" + shadeLines +
             "vec4 texture_color = " + sample2D(0) + ";\ntexture_color *= " + sample2D(2) +
             ";\ntexture_color *= " + sample2D(3) + ";\ntexture_color *= " + sample2D(4) +
             ";\ntexture_color *= " + sample2D(5) + ";\ntexture_color *= " + sample2D(6) +
             ";\ntexture_color *= " + sample2D(7) + ";\ncolor *= texture_color;\n" + fragmentEnd,
         false},
    };
    for (const TComposeCase& item : cases) {
        SCOPED_TRACE(item.name);
        ShaderComposition composition;
        // Composing succeeds even where layers are refused or the tangent finds no coordinate set;
        // those entries differ in their text, not in the answer.
        EXPECT_TRUE(Shader::compose(item.configuration, composition));
        EXPECT_EQ(composition.text.c_str(), item.text);
        EXPECT_EQ(composition.usesTangentSpace, item.tangentSpace);
        // Counts the configured layers, not the ones that reached the text: nine layers give 9
        // although eight samplers are declared, and the layer of dimension 0 counts too.
        EXPECT_EQ(composition.layerCount, item.configuration.layers.count());
    }
}

TEST(ShaderComposition, CreateLoadsTheTextAndNotesRefusedLayersAndTangents)
{
    struct TCase
    {
        const char* name;
        MaterialConfiguration configuration;
        // Null where no note is expected. Layer numbers in the notes start at 0, so the ninth
        // layer is reported as layers 8 to 8.
        const char* note;
        bool readsTangents;
    };
    const TCase cases[] = {
        {"two layers", configuration({layer(2), layer(2, 3)}), nullptr, true},
        {"nine layers",
         configuration(
             {layer(2), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2)}),
         "only 8 texture units: layers 8 to 8 refused\n", false},
        {"eight layers with a tangent map",
         configuration({layer(2), layer(2, 3), layer(2), layer(2), layer(2), layer(2), layer(2), layer(2)}),
         "no texture-coordinate set left for the tangent\n", false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.name);
        ShaderComposition composition;
        Shader::compose(item.configuration, composition);
        Shader shader;
        // Before create there is no handle, and the report says so instead of being empty.
        EXPECT_STREQ(shader.report().c_str(), "No Handle set");
        // Stops the test on failure, because the handle is dereferenced further down.
        ASSERT_TRUE(shader.create(composition));
        EXPECT_EQ(shader.readsTangents, item.readsTangents);
        // Copied into a string at once: the report is a temporary, and a second read below expects
        // it to be empty.
        const std::string report = shader.report().c_str();
        EXPECT_NE(report.find("  loading process finished gracefully.\n"), std::string::npos);
        // The guard is needed because searching a string for a null pointer is undefined.
        if (item.note != nullptr) {
            EXPECT_NE(report.find(item.note), std::string::npos) << report;
        }
        EXPECT_TRUE(shader.handle->usesLighting());
        // The load messages were handed over by the earlier read, so nothing is left to report
        // while the handle still exists.
        EXPECT_TRUE(shader.report().isEmpty());
        // Release drops the handle and also resets the tangent flag, so a released shader does not
        // keep the answer of its last composition.
        shader.release();
        EXPECT_EQ(shader.handle, nullptr);
        EXPECT_FALSE(shader.readsTangents);
    }
}

TEST(ShaderCompositionDeathTest, SamplingAnotherTypeThanTheLayersIsFatal)
{
    const MaterialLayer cube = layer(4);
    // The matching call comes first, showing that the cube layer itself is accepted and that the
    // index picks both the sampler and the coordinate set.
    EXPECT_STREQ(Engine::GL::sampleTexture(3, 4, cube).c_str(), "textureCube(sampler3,gl_TexCoord[3].xyz)");
    // The expected message is a regular expression, hence the escaped parentheses. EXPECT_DEATH
    // runs the call in a child process, so the test goes on afterwards.
    EXPECT_DEATH(
        Engine::GL::sampleTexture(0, 2, cube),
        "\\(type\\)==\\(layer.texture_dimension\\) \\(with type='2' and layer.texture_dimension='4'\\) "
        "evaluates to false");
    // Type and layer agree here, so the call gets past the comparison above and ends at the
    // unknown type itself.
    EXPECT_DEATH(Engine::GL::sampleTexture(0, 5, layer(5)), "Unexpected texture type encountered: #5");
}

} // namespace
