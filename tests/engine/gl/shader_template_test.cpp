// The shader-template preprocessor: sections, comments, conditions, light loops, error reports with
// their excerpts, and inclusion with its cache, depth limit and folder rules.
#include "engine/gl/shader_expression.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Engine::GLShader::IntArray;
using Engine::GLShader::Template;

// The banners of a load that reaches its end, in scanning order: shared, vertex, fragment,
// geometry. They are written for absent sections too, so a text with nothing but [vertex] still
// logs all four.
const std::string scanned = "-------- scanning shared source --------\n"
                            "-------- scanning vertex shader --------\n"
                            "-------- scanning fragment shader --------\n"
                            "-------- scanning geometry shader --------\n";
// Closes the log of a successful load; a failed one ends in "  failed." and lacks the banners of
// the sections it did not reach.
const std::string graceful = "  loading process finished gracefully.\n";

// Section 1 is the vertex section. The values are read by the variables' positions: {1, 0}
// switches fog on, and {0, 0, 2} gives detail the value 2. A text that tests a variable therefore
// needs a list that reaches its position.
std::string generated(const Template& shader, unsigned section, std::initializer_list<int> values = {},
                      std::initializer_list<unsigned> lights = {})
{
    IntArray array(static_cast<unsigned>(values.size()));
    unsigned i = 0;
    for (int value : values)
        array[i++] = value;
    // Has room for eight types, GL's fixed number of lights here; a light's place in the list is
    // its index in the generated text.
    Buffer<Engine::Light::Type, 8, Strategy::Primitive> types;
    for (unsigned type : lights)
        types.append(static_cast<Engine::Light::Type>(type));
    StringBuffer output;
    shader.section(section).generate(output, array, types, 0, 0);
    return output.toString().c_str();
}

// Drops load()'s own result, so callers ask isLoaded() or compare the log. Taking the log also
// empties it, which keeps a second load's messages apart from the first's.
std::string load(Template& shader, const std::string& text)
{
    shader.load(Template::splitSections(text.c_str()));
    return shader.takeLog().c_str();
}

TEST(ShaderTemplate, SplitsSectionsAndDropsTextOutsideThem)
{
    // Text before the first tag and text under the unknown tag [object] are lost, and a repeated
    // section replaces the earlier one: vertex is v2, not v1v2.
    const Template::TSections sections =
        Template::splitSections("lost[vertex]v1[object]ignored[fragment]f[vertex]v2[shared]s[geometry]g");
    EXPECT_STREQ(sections.vertex.c_str(), "v2");
    EXPECT_STREQ(sections.fragment.c_str(), "f");
    EXPECT_STREQ(sections.shared.c_str(), "s");
    EXPECT_STREQ(sections.geometry.c_str(), "g");
    const Template::TSections two = Template::splitSections("[vertex]\nv\n[fragment]\nf\n");
    EXPECT_TRUE(two.shared.isEmpty());
    EXPECT_TRUE(two.geometry.isEmpty());
}

TEST(ShaderTemplate, LocateWordChecksOnlyTheCharacterAfter)
{
    // The result counts from 1, which leaves 0 for "not found": nine characters come before shade,
    // so the answer is 10.
    EXPECT_EQ(Engine::GLShader::locateWord("vec4 c = shade(p);", "shade"), 10u);
    EXPECT_EQ(Engine::GLShader::locateWord("myshade(p)", "shade"), 3u);
    // A letter or digit after the word rules it out, an underscore does not: shaded and shade2 are
    // passed over, and shade_x starts at index 14, giving 15.
    EXPECT_EQ(Engine::GLShader::locateWord("shaded shade2 shade_x", "shade"), 15u);
    // Case matters, so the Shade in customShade is no match.
    EXPECT_EQ(Engine::GLShader::locateWord("customShade(p)", "shade"), 0u);
    // The end of the text is as good as a character that cannot belong to the word.
    EXPECT_EQ(Engine::GLShader::locateWord("x shade", "shade"), 3u);
}

struct TGenerationCase
{
    const char* name;
    const char* text;
    // Both lists are views of arrays that live as long as the table itself; a case copied out of
    // it would not keep them alive.
    std::initializer_list<int> values;
    std::initializer_list<unsigned> lights;
    const char* vertex; // the generated vertex section
};

TEST(ShaderTemplate, GeneratesSectionsAsTabled)
{
    const TGenerationCase cases[] = {
        {"plain lines", "[vertex]\nv1\n[fragment]\nf1\n", {}, {}, "\nv1\n\n"},
        {"comments across lines",
         "[vertex]\na /* x\ny */ c\nd // e\nf/g /* h */ i\n/*/ j */k",
         {},
         {},
         "\na\nc\nd\nf/g  i\nj */k\n"},
        {"version passes through",
         "[vertex]\n#version 120\n  #extension GL_x : enable\nv",
         {},
         {},
         "\n#version 120\n#extension GL_x : enable\nv\n"},
        {"if without fog", "[vertex]\n#if fog\nA\n#else\nB\n#endif\nC", {0, 0}, {}, "\nB\nC\n"},
        {"if with fog", "[vertex]\n#if fog\nA\n#else\nB\n#endif\nC", {1, 0}, {}, "\nA\nC\n"},
        {"elif chain",
         "[vertex]\n#if detail == 1\nA\n#elif detail == 2\nB\n#elif detail == 2\nB2\n#else\nC\n#endif",
         {0, 0, 2},
         {},
         "\nB\n"},
        {"nested if",
         "[vertex]\n# if fog\nA\n#if lighting\nL\n#endif\nA2\n#endif\nZ",
         {1, 1},
         {},
         "\nA\nL\nA2\nZ\n"},
        {"light loop",
         "[vertex]\n#light <LIGHT>\nx += gl_LightSource[<LIGHT>].diffuse;\nend<LIGHT>\n\n#endlight\nafter",
         {},
         {2, 0, 3},
         "\nx += gl_LightSource[0].diffuse;\nend0\nx += gl_LightSource[2].diffuse;\nend2\nafter\n"},
        {"light types inside a loop",
         "[vertex]\n#lightloop <L>\n#if omni\no<L>\n#elif spot\ns<L>\n#else\nd<L>\n#endif\n#endlight",
         {},
         {2, 3, 1},
         "\no0\ns1\nd2\n"},
        {"no lights", "[vertex]\n#light <L>\nl<L>\n#endlight\nrest", {0, 0}, {}, "\nrest\n"},
        {"light type outside a loop", "[vertex]\n#if omni\nyes\n#else\nno\n#endif", {}, {2}, "\nno\n"},
    };
    for (const TGenerationCase& item : cases) {
        SCOPED_TRACE(item.name);
        Template shader;
        // The whole log is compared, so a stray warning fails the case even when the generated
        // text is right.
        EXPECT_EQ(load(shader, item.text), scanned + graceful);
        EXPECT_EQ(generated(shader, 1, item.values, item.lights), item.vertex);
    }
}

struct TErrorCase
{
    const char* name;
    const char* text;
    const char* log; // what follows the banners up to the failing section's
};

TEST(ShaderTemplate, ReportsErrorsWithExcerpts)
{
    // Shared text is scanned before the vertex section, so its banner comes first although these
    // texts have no [shared].
    const std::string shared = "-------- scanning shared source --------\n";
    const std::string vertex = "-------- scanning vertex shader --------\n";
    const TErrorCase cases[] = {
        {"misplaced endif", "[vertex]\na\nb\n#endif\nc\nd\ne\nf",
         "misplaced #endif in line 4\n\n     ...\n     a\n     b\n >>> #endif\n     c\n     d\n     ...\n"},
        {"endif closing a light loop", "[vertex]\n#light <L>\n#endif",
         "misplaced #endif in line 3\n    (expected #endlight)\n\n     \n     #light <L>\n >>> #endif\n"},
        {"endlight closing an if", "[vertex]\n#if fog\n#endlight",
         "misplaced #endlight in line 3\n    (expected #endif)\n\n     \n     #if fog\n >>> #endlight\n"},
        {"elif in a light loop", "[vertex]\n#light <L>\n#elif fog\nx\n#endif",
         "misplaced #elif in line 3\n\n     \n     #light <L>\n >>> #elif fog\n     x\n     #endif\n"},
        {"else after else", "[vertex]\n#if fog\n#else\n#else\n#endif",
         "misplaced #else in line 4\n\n     ...\n     #if fog\n     #else\n >>> #else\n     #endif\n"},
        {"condition", "[vertex]\n#if (fog\n#endif",
         "Condition parse error 'Expression parsing failed' in line 2\n\n     \n >>> #if (fog\n     "
         "#endif\n"},
        {"condition missing an operand", "[vertex]\n#if fog ==\n#endif",
         "Condition parse error 'Expression '<variable<fog@1>, NULL>' failed to validate' in line 2\n\n     "
         "\n"
         " >>> #if fog ==\n     #endif\n"},
        {"light variable", "[vertex]\n#light LIGHT\n#endlight",
         "illformatted lightloop variable 'LIGHT' found in line 2. Variables must be formatted '<NAME>'.\n\n"
         "     \n >>> #light LIGHT\n     #endlight\n"},
        {"unknown directive", "[vertex]\n#pragma x",
         "unsupported precompiler directive '#pragma' found in line 2\n\n     \n >>> #pragma x\n"},
    };
    for (const TErrorCase& item : cases) {
        SCOPED_TRACE(item.name);
        Template shader;
        const std::string log = load(shader, item.text);
        const std::string expected = shared + vertex + item.log + "  failed.\n";
        // Equality of the whole log also shows that scanning stops at the first error: no later
        // section's banner follows.
        EXPECT_EQ(log, expected);
        EXPECT_FALSE(shader.isLoaded());
    }
    Template empty;
    // The section ends in a newline, so the excerpt closes with one more empty line after the
    // marked one.
    EXPECT_EQ(load(empty, "[vertex]\n#include\n"),
              shared + vertex +
                  "#include directive broken in line 2\n\n     \n >>> #include\n     \n  failed.\n");
}

TEST(ShaderTemplate, LineNumbersCarryAcrossSections)
{
    Template shader;
    const std::string log = load(shader, "[shared]\na\nb\n[vertex]\nc\n#bad");
    EXPECT_NE(log.find("unsupported precompiler directive '#bad' found in line 6"), std::string::npos) << log;

    // A missing #endif counts the section's own lines, whatever came before.
    std::string text = "[shared]\n";
    // Eleven lines now stand before [vertex]. Had they been counted, the report below would say 15
    // and not 4.
    for (int i = 0; i < 10; ++i)
        text += "s" + std::to_string(i) + "\n";
    text += "[vertex]\n#if fog\nx\ny";
    Template open;
    const std::string missing = load(open, text);
    // Reported at the section's last line, since that is where the search for the #endif ends; the
    // excerpt marks y and not the #if.
    EXPECT_NE(missing.find("missing #endif directive at line 4\n\n     ...\n     #if fog\n     x\n >>> y\n"),
              std::string::npos)
        << missing;
}

TEST(ShaderTemplate, FlagsTellWhichLightingFunctionsASectionUses)
{
    Template plain;
    load(plain, "[vertex]\nvoid main(){}\n[fragment]\nvoid main(){ gl_FragColor = vec4(1.0); }");
    EXPECT_FALSE(plain.usesLighting());
    Template shading;
    // Two lighting functions are called here. The flags are kept per function and per section, so
    // shade sets neither customShade's flag nor omniLight's.
    load(shading, "[fragment]\nvec4 c = shade(a,b,c) + spotLight(0,a,b,c);");
    EXPECT_TRUE(shading.usesLighting());
    EXPECT_TRUE(shading.fragment.usesShade);
    EXPECT_TRUE(shading.fragment.usesSpotLight);
    EXPECT_FALSE(shading.fragment.usesCustomShade);
    EXPECT_FALSE(shading.fragment.usesOmniLight);
    // No lighting function is called; a light loop is enough, even an empty one inside a
    // condition.
    Template looping;
    load(looping, "[vertex]\n#if fog\n#light <L>\n#endlight\n#endif");
    EXPECT_TRUE(looping.usesLighting());
    // A load that fails early leaves nothing of the sections it never reached.
    load(shading, "[vertex]\n#endif\n[fragment]\nshade");
    // The same template had these flags set by its first load. This one stops at the stray #endif
    // in the vertex section, so the fragment's shade is not scanned and the old flags have to be
    // cleared.
    EXPECT_FALSE(shading.usesLighting());
    EXPECT_FALSE(shading.fragment.usesShade);
}

TEST(ShaderTemplate, BlocksNestOnlyAsDeepAsGenerationAllows)
{
    // The limit counts conditions and light loops together: 256 open blocks load, one more does
    // not.
    for (const auto& [depth, loads] : {std::pair{256, true}, std::pair{257, false}}) {
        std::string text = "[vertex]\n";
        for (int i = 0; i < depth; ++i)
            text += i % 2 == 0 ? "#if fog\n" : "#light <L>\n";
        text += "x\n";
        // Closes from the inside out; the parity test must mirror the opening loop, or an #endif
        // would meet a light loop.
        for (int i = depth - 1; i >= 0; --i)
            text += i % 2 == 0 ? "#endif\n" : "#endlight\n";
        Template shader;
        const std::string log = load(shader, text);
        EXPECT_EQ(shader.isLoaded(), loads) << depth;
        if (!loads) {
            EXPECT_NE(log.find("blocks nested too deeply in line 258\n"), std::string::npos)
                << log.substr(0, 300);
        }
    }
}

// GoogleTest builds a new fixture for each test, so each gets its files written afresh and points
// the shader folder at them before loading anything.
class ShaderInclusion : public testing::Test
{
protected:
    void SetUp() override
    {
        folder.write("shaders/common.glsl", "C1\nC2");
        // Two files are called leaf.glsl, with different texts, so the output tells which folder
        // was searched.
        folder.write("shaders/sub/inner.glsl", "#include \"leaf.glsl\"\nI");
        folder.write("shaders/sub/leaf.glsl", "SUBLEAF");
        folder.write("shaders/leaf.glsl", "TOPLEAF");
        // Includes itself, so just the depth limit ends it.
        folder.write("shaders/self.glsl", "S\n#include self.glsl");
        // Exists, but one level above the shader folder: a refusal must come from the folder rule
        // and not from a missing file.
        folder.write("outside.glsl", "OUT");
        Engine::GLShader::setShaderFolder(folder.path("shaders").c_str());
    }

    std::string vertexOf(const std::string& text, std::string* log = nullptr)
    {
        // A new template for each call, so whatever carries over from one call to the next is held
        // outside the template.
        Template shader;
        const std::string written = load(shader, "[vertex]\n" + text);
        if (log != nullptr)
            *log = written;
        // "not loaded" stands for a failed load, where there is no text worth generating.
        return shader.isLoaded() ? generated(shader, 1) : "not loaded";
    }

    TemporaryFolder folder;
};

TEST_F(ShaderInclusion, QuotesBracketsAndBareNamesLoadTheSameFile)
{
    EXPECT_EQ(vertexOf("#include \"common.glsl\""), "\nC1\nC2\n");
    EXPECT_EQ(vertexOf("#include <common.glsl>"), "\nC1\nC2\n");
    EXPECT_EQ(vertexOf("#include common.glsl"), "\nC1\nC2\n");
    EXPECT_EQ(vertexOf("#include < common.glsl >"), "\nC1\nC2\n");
    // A path may climb with .. as long as it ends up inside the shader folder.
    EXPECT_EQ(vertexOf("#include sub/../common.glsl"), "\nC1\nC2\n");
    // A whole path is accepted too, provided it lies in the shader folder.
    EXPECT_EQ(vertexOf("#include \"" + folder.path("shaders/common.glsl") + "\""), "\nC1\nC2\n");
}

TEST_F(ShaderInclusion, ACachedFileChangedOnDiskKeepsItsFirstText)
{
    EXPECT_EQ(vertexOf("#include common.glsl"), "\nC1\nC2\n");
    // The file on disk now differs, yet the next template still gets the first text: the cache
    // outlives templates and does not notice the change.
    folder.write("shaders/common.glsl", "CHANGED");
    EXPECT_EQ(vertexOf("#include common.glsl"), "\nC1\nC2\n");
}

TEST_F(ShaderInclusion, ANestedIncludeIsFoundBesideItsIncluder)
{
    // inner.glsl asks for plain leaf.glsl and gets the one in sub, its own folder, ahead of the
    // one at the top.
    EXPECT_EQ(vertexOf("#include sub/inner.glsl"), "\nSUBLEAF\nI\n");
    EXPECT_EQ(vertexOf("#include leaf.glsl"), "\nTOPLEAF\n");
}

TEST_F(ShaderInclusion, PathsOutsideTheShaderFolderAreRefused)
{
    // Climbing out directly, climbing out through a subfolder, a whole path outside, and a name
    // that does not exist: all four give the same message, and the load fails.
    for (const std::string& name : {std::string("../outside.glsl"), std::string("sub/../../outside.glsl"),
                                    folder.path("outside.glsl"), std::string("missing.glsl")}) {
        std::string log;
        EXPECT_EQ(vertexOf("a\n#include \"" + name + "\"\nb", &log), "not loaded");
        EXPECT_NE(
            log.find("Unable to find '" + name + "' for inclusion in line 3\n\n     \n     a\n >>> #include"),
            std::string::npos)
            << log;
    }
}

TEST_F(ShaderInclusion, InclusionStopsSixteenLevelsDeep)
{
    std::string log;
    // Too deep an inclusion is logged but does not fail the load, so text is still generated.
    const std::string self = vertexOf("#include self.glsl", &log);
    std::string sixteen = "\n";
    for (int i = 0; i < 16; ++i)
        sixteen += "S\n";
    EXPECT_EQ(self, sixteen + "\n");
    EXPECT_NE(log.find("inclusion depth exceeded in line 18\n"), std::string::npos) << log;

    for (int depth : {16, 17}) {
        // Each chain has a folder of its own because cached files keep their first text, and c16
        // is END in one chain but an include in the other.
        for (int i = 1; i <= depth; ++i)
            folder.write("shaders/chain" + std::to_string(depth) + "/c" + std::to_string(i) + ".glsl",
                         i < depth ? "#include c" + std::to_string(i + 1) + ".glsl" : "END");
        const std::string text = vertexOf("#include chain" + std::to_string(depth) + "/c1.glsl", &log);
        if (depth == 16) {
            EXPECT_EQ(text, "\nEND\n");
            EXPECT_EQ(log.find("inclusion depth exceeded"), std::string::npos);
        } else {
            // The seventeenth file is refused, so its END is missing. The files hold nothing but
            // their directive, so each expands in place and the line stays 2.
            EXPECT_EQ(text, "\n\n");
            EXPECT_NE(log.find("inclusion depth exceeded in line 2\n"), std::string::npos) << log;
        }
    }
}

// Asked for first, or set to a relative path, in a process whose working folder is gone, the shader folder
// is empty, and no file is included: not even one named by its whole path.
TEST(ShaderFolder, WithoutAWorkingFolderItIsEmptyAndIncludesNothing)
{
    TemporaryFolder folder;
    // The file exists and is asked for by its whole path, so the refusal below cannot come from a
    // missing file.
    const std::string file = folder.write("shaders/common.glsl", "C1");
    std::filesystem::create_directory(folder.path("gone"));
    // The block runs in a child process, so neither the lost working folder nor the shader folder
    // set there touches this one. The child enters the folder and removes it, which leaves
    // relative paths nothing to start from. It folds its three findings into the exit code, 0 when
    // all hold, and leaves by _Exit, which runs no destructors; that is why it removes the
    // temporary folder itself.
    EXPECT_EXIT(
        {
            std::filesystem::current_path(folder.path("gone"));
            std::filesystem::remove(folder.path("gone"));
            const bool emptyAtFirst = Engine::GLShader::shaderFolder().isEmpty();
            Engine::GLShader::setShaderFolder("shaders");
            Template shader;
            const std::string log = load(shader, "[vertex]\n#include \"" + file + "\"");
            const bool refused = !shader.isLoaded() && log.find("Unable to find") != std::string::npos;
            const bool empty = Engine::GLShader::shaderFolder().isEmpty();
            std::filesystem::remove_all(folder.path());
            std::_Exit(emptyAtFirst && empty && refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
