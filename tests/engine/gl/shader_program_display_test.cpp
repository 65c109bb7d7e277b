// Shader programs on Mesa under Xvfb: the captured light state, composed materials compiled under
// every light set-up, readable reports of programs that fail, programs the driver has no memory for,
// the cache per configuration, the sampler units, and the installed-program record.
#include "engine/gl/extensions.h"
#include "engine/gl/shader.h"
#include "engine/gl/shader_template.h"
#include "engine/gl_window.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"

#include "engine/material_support.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using MaterialSupport::configuration;
using MaterialSupport::layer;

using namespace Engine;
using GLShader::Instance;
using GLShader::Template;

// Every test here works on state that outlives its own body: GL's lights and current program, the
// captured render configuration and the installed-instance record. The usual path is to set the
// lights, capture them, ask a template for the instance that fits, then compare the log, the cache
// count or GL's own answer. The clean-up therefore belongs to the fixture, where it also runs
// after a failed ASSERT has left a test early.
class ShaderProgramsOnMesa : public EngineDisplay::GlTest
{
protected:
    void TearDown() override
    {
        // Lifted before the rest, so that a refusal still armed cannot hit the GL calls of the
        // clean-up.
        DriverRefusal::lift();
        Instance::bind(nullptr);
        // The templates are locals of the test bodies and are destroyed before this runs, so the
        // record must not go on naming one of their instances.
        OpenGL::installedInstance = nullptr;
        EngineDisplay::GlTest::TearDown();
    }
};

// Slot i gets light type i of the list: 0 off, 1 direct, 2 omni, 3 spot; lighting is on with any light.
void setLights(const std::vector<unsigned>& types, bool fog)
{
    fog ? glEnable(GL_FOG) : glDisable(GL_FOG);
    // The length of the list decides, not its values: a list made of zeros would still switch
    // lighting on.
    types.empty() ? glDisable(GL_LIGHTING) : glEnable(GL_LIGHTING);
    // All eight slots are written each time, so nothing of an earlier set-up stays on: {2} after
    // {2, 3, 1} switches slots 1 and 2 off again.
    for (unsigned slot = 0; slot < 8; ++slot) {
        const GLenum light = GL_LIGHT0 + slot;
        const unsigned type = slot < types.size() ? types[slot] : 0;
        if (type == 0) {
            glDisable(light);
            continue;
        }
        glEnable(light);
        // GL takes w = 0 as a direction and any other w as a place, which is what separates type 1
        // from types 2 and 3.
        const GLfloat position[4] = {1, 2, 3, type == 1 ? 0.0f : 1.0f};
        glLightfv(light, GL_POSITION, position);
        // 180 is GL's value for a light without a cone. It has to be written for types 1 and 2 as
        // well, because the slot may still hold the 45 of an earlier spot light.
        glLightf(light, GL_SPOT_CUTOFF, type == 3 ? 45.0f : 180.0f);
    }
    // Captured last, once all GL state is in place; the tests request their instances straight
    // after this call.
    Template::globalRenderConfiguration().capture();
}

// Gives the captured types as plain numbers, as many as the record counts: eight after a set-up
// with lights, none with lighting off.
std::vector<unsigned> capturedTypes()
{
    const Template::RenderConfiguration& render = Template::globalRenderConfiguration();
    return std::vector<unsigned>(render.lightTypes.begin(),
                                 render.lightTypes.begin() + render.lightTypes.count());
}

// A template with its own variable map, loaded from the text.
std::unique_ptr<Template> ownTemplate(const std::string& text)
{
    auto shader = std::make_unique<Template>();
    // The log is streamed, and so taken, just when the load fails. A failed EXPECT does not stop
    // the helper, and the template is returned all the same.
    EXPECT_TRUE(shader->load(Template::splitSections(text.c_str()))) << shader->takeLog().c_str();
    // Empties the log of the load's messages, so that what a test takes later starts with the
    // output of instance(); the check for a banner at position 0 rests on this.
    shader->takeLog();
    return shader;
}

// Ends in a newline so that a further section can be appended. The text asks for neither fog nor
// lights.
const char* const plainProgram = "[vertex]\nvoid main()\n{\ngl_Position = ftransform();\n}\n"
                                 "[fragment]\nvoid main()\n{\ngl_FragColor = vec4(1.0);\n}\n";

// The template's programs without and with fog.
void twoPrograms(Template& shader, Instance*& a, Instance*& b)
{
    // Fog alone makes two configurations, even for a text that never mentions it. An ASSERT in
    // here leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE, and they keep
    // the template alive while they use the two pointers.
    setLights({}, false);
    a = shader.instance();
    setLights({}, true);
    b = shader.instance();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
}

TEST_F(ShaderProgramsOnMesa, CaptureReadsTheTypeOfEveryLight)
{
    setLights({1, 3, 0, 2}, true);
    // The types keep their slots: the light that is off stays as a 0 between its neighbours, and
    // the list is filled up to eight.
    EXPECT_EQ(capturedTypes(), (std::vector<unsigned>{1, 3, 0, 2, 0, 0, 0, 0}));
    EXPECT_TRUE(Template::globalRenderConfiguration().fog);
    EXPECT_TRUE(Template::globalRenderConfiguration().lighting);
    glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 179.999f);
    // Copied before the next capture, which must raise it by exactly one.
    const unsigned version = Template::globalRenderConfiguration().version;
    Template::globalRenderConfiguration().capture();
    EXPECT_EQ(capturedTypes()[1], 3u);
    EXPECT_EQ(Template::globalRenderConfiguration().version, version + 1);
    setLights({}, false);
    // With lighting off the list is empty, not eight zeros.
    EXPECT_TRUE(capturedTypes().empty());
    EXPECT_FALSE(Template::globalRenderConfiguration().lighting);
}

TEST_F(ShaderProgramsOnMesa, ComposedMaterialsCompileUnderEveryLightSetUp)
{
    // The five listed here take indices 0 to 4, which the test c < 5 below relies on; one more
    // entry means changing that number too.
    std::vector<std::vector<MaterialLayer>> compositions = {
        {},
        {layer(2), layer(2, 2), layer(4, 2, GL_MODULATE, 2)},
        {layer(2), layer(2, 1, GL_DECAL), layer(2, 1, GL_BLEND), layer(2, 1, GL_REPLACE),
         layer(1, 1, GL_ADD)},
        {layer(2), layer(2, 3)},
        {layer(3, 1, GL_MODULATE, 3), layer(2, 3), layer(2, 3)},
    };
    // The entry with three lights has to stay last, since the layer-count series picks it as
    // size() - 1. The one before it lights slot 7 alone, so a loop over the lights must reach the
    // last slot.
    const std::vector<std::vector<unsigned>> lightSetUps = {{},       {1}, {2}, {3}, {0, 0, 0, 0, 0, 0, 0, 2},
                                                            {2, 3, 1}};
    // Adds 4 x 8 = 32 compositions at indices 5 to 36, each made of one to eight equal layers.
    for (unsigned dimension = 1; dimension <= 4; ++dimension)
        for (unsigned count = 1; count <= 8; ++count)
            compositions.push_back(
                std::vector<MaterialLayer>(count, layer(dimension, dimension == 4 ? 2 : 1)));
    unsigned built = 0;
    for (std::size_t c = 0; c < compositions.size(); ++c) {
        GL::ShaderComposition composition;
        GL::Shader::compose(configuration(compositions[c]), composition);
        GL::Shader shader;
        // Runs once per composition and before any lights are set: the text is loaded here, and
        // the programs are made later by instance() for each light set-up.
        ASSERT_TRUE(shader.create(composition)) << shader.report().c_str();
        // The first five are built under every set-up, the layer-count series under three mixed lights.
        for (std::size_t l = c < 5 ? 0 : lightSetUps.size() - 1; l < lightSetUps.size(); ++l) {
            for (bool fog : {false, true}) {
                SCOPED_TRACE("composition " + std::to_string(c) + ", light set-up " + std::to_string(l) +
                             (fog ? ", fog" : ""));
                setLights(lightSetUps[l], fog);
                Instance* instance = shader.handle->instance();
                // On failure both the report and the composed text are printed, as the shader
                // source exists nowhere else.
                EXPECT_NE(instance, nullptr) << shader.report().c_str() << composition.text.c_str();
                if (instance != nullptr) {
                    EXPECT_NE(instance->program(), 0u);
                }
                // Counts attempts, including those that gave no instance; the EXPECT above has
                // reported those already.
                ++built;
            }
        }
        shader.release();
    }
    // Five compositions under six set-ups with and without fog make 60, and the 32 of the series
    // under one set-up make 64, so 124 in all. The bound catches loops that have quietly shrunk.
    EXPECT_GT(built, 90u);
}

TEST_F(ShaderProgramsOnMesa, AFailingVertexShaderReportsItsSourceAndTheMissingStage)
{
    // The undefined name breaks the vertex shader alone; the fragment shader would compile.
    auto shader = ownTemplate("[vertex]\nvoid main()\n{\ngl_Position = undefinedThing;\n}\n"
                              "[fragment]\nvoid main()\n{\ngl_FragColor = vec4(1.0);\n}\n");
    setLights({}, false);
    EXPECT_EQ(shader->instance(), nullptr);
    const std::string log = shader->takeLog().c_str();
    EXPECT_EQ(log.find("\n-- shader(GL_VERTEX_SHADER_ARB) construction --\n"), 0u) << log;
    const std::size_t failed = log.find("internal error: shader did not compile\n");
    // The numbers are those of the source handed to GL, not of the template: main() is on the
    // section's second line and listed as (3), because one more empty line comes before the
    // section's own.
    const std::size_t listing = log.find(
        "\noriginal source was:\n--------------------------------\n(1) \n(2) \n(3) void main()\n(4) {\n"
        "(5) gl_Position = undefinedThing;\n(6) }\n(7) \n(8) \n--------------------------------\n");
    const std::size_t stages = log.find("(shader-fragment(s) not set)\n");
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_LT(failed, listing) << log;
    EXPECT_LT(listing, stages) << log;
    // The build stops at the vertex shader, so nothing about the fragment shader reaches the log.
    EXPECT_EQ(log.find("GL_FRAGMENT_SHADER_ARB"), std::string::npos) << log;
    EXPECT_EQ(shader->cachedInstances(), 0u);
}

TEST_F(ShaderProgramsOnMesa, AGeometryShaderWithoutTheExtensionGivesNoProgram)
{
    auto shader = ownTemplate(std::string(plainProgram) + "[geometry]\nvoid main()\n{\n}\n");
    setLights({}, false);
    EXPECT_EQ(shader->instance(), nullptr);
    const std::string log = shader->takeLog().c_str();
    const std::string report = "(glProgramParameteri not available)";
    // Must end the test when it fails, since the subtraction in the next line would wrap around
    // for a shorter log.
    ASSERT_GE(log.size(), report.size());
    EXPECT_EQ(log.substr(log.size() - report.size()), report) << log;
    // The condition the test depends on: this context does not offer the function, so its pointer
    // is null.
    EXPECT_EQ(Engine::glProgramParameteriEXT, nullptr);

    // A geometry section that holds nothing but a comment does not ask for the stage, and the
    // program is built without the extension.
    auto withoutMain = ownTemplate(std::string(plainProgram) + "[geometry]\n// no entry point\n");
    EXPECT_NE(withoutMain->instance(), nullptr) << withoutMain->takeLog().c_str();
}

TEST_F(ShaderProgramsOnMesa, AProgramThatFailsToLinkIsBuiltAgainAtEveryRequest)
{
    // A vertex shader without main() compiles, so the failure first shows when the program is
    // linked.
    auto shader = ownTemplate(
        "[vertex]\nvoid other()\n{\n}\n[fragment]\nvoid main()\n{\ngl_FragColor = vec4(1.0);\n}\n");
    setLights({}, false);
    // The second round finds the construction banner in a log that was emptied by the first, which
    // proves a new attempt and not a remembered failure.
    for (int request = 0; request < 2; ++request) {
        EXPECT_EQ(shader->instance(), nullptr);
        const std::string log = shader->takeLog().c_str();
        EXPECT_NE(log.find("\n-- program construction --\n"), std::string::npos) << log;
        EXPECT_NE(log.find("program link failed\n"), std::string::npos) << log;
        EXPECT_EQ(shader->cachedInstances(), 0u);
    }
}

TEST_F(ShaderProgramsOnMesa, AProgramTheDriverHasNoMemoryForIsALackOfMemoryBuiltAgainAtTheNextRequest)
{
    using DriverRefusal::Failing;
    using DriverRefusal::Kind;
    setLights({}, false);
    // The calls of a program's making: each shader's creation and compile, the program's creation and link.
    const struct
    {
        const char* name;
        Kind kind;
        // Counted from 1 within its kind, starting at arm(). The table thus fixes the order of the
        // build: create and compile the vertex shader, the same for the fragment shader, then
        // create and link the program.
        std::uint64_t call;
    } refusals[] = {
        {"the vertex shader's creation", Kind::Shaders, 1},
        {"the vertex shader's compile", Kind::Shaders, 2},
        {"the fragment shader's creation", Kind::Shaders, 3},
        {"the fragment shader's compile", Kind::Shaders, 4},
        {"the program's creation", Kind::Programs, 1},
        {"the program's link", Kind::Programs, 2},
    };
    for (const auto& refusal : refusals)
        for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
            SCOPED_TRACE(std::string(refusal.name) +
                         (mode == Failing::One ? " refused" : " refused from then on"));
            // A new template for each round starts with an empty cache, and it is loaded before
            // the refusal is armed.
            auto shader = ownTemplate(plainProgram);
            DriverRefusal::arm(refusal.kind, refusal.call, mode);
            // Lack of memory is thrown, while a program that is wrong gives null and a log;
            // callers can tell the two apart.
            EXPECT_THROW(shader->instance(), std::bad_alloc);
            // From then on, the calls the refused one brings are refused as well.
            const std::uint64_t refused = DriverRefusal::refused();
            EXPECT_TRUE(mode == Failing::One ? refused == 1 : refused >= 1) << refused;
            // Asked again just in the lasting mode; after a single refusal the second request
            // would succeed.
            if (mode == Failing::FromThenOn) {
                EXPECT_THROW(shader->instance(), std::bad_alloc);
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the refusal is left for a later check to read";
            EXPECT_EQ(shader->cachedInstances(), 0u);
            EXPECT_EQ(std::string(shader->takeLog().c_str()), "") << "reported as a program that fails";
            DriverRefusal::lift();
            // The same template must recover: nothing half made was kept, and the result is now
            // cached and returned again.
            Instance* built = shader->instance();
            ASSERT_NE(built, nullptr) << shader->takeLog().c_str();
            EXPECT_NE(built->program(), 0u);
            EXPECT_EQ(shader->instance(), built);
            EXPECT_EQ(shader->cachedInstances(), 1u);
        }
}

TEST_F(ShaderProgramsOnMesa, TheCacheKeepsOneProgramPerConfiguration)
{
    auto lit = ownTemplate("[vertex]\nvoid main()\n{\ngl_Position = ftransform();\n}\n"
                           "[fragment]\nvoid main()\n{\ngl_FragColor = shade(vec3(0.0), vec3(0.0,0.0,1.0), "
                           "vec3(0.0,0.0,1.0));\n#if fog\ngl_FragColor.r = 1.0;\n#endif\n}\n");
    auto plain = ownTemplate(plainProgram);
    struct TStep
    {
        std::vector<unsigned> lights;
        bool fog;
        // Running totals after the step, not the programs added by it.
        unsigned litCount, plainCount;
    };
    // The lit template gets a program for each new mix of types and fog, six in the end. The plain
    // one takes no notice of the types but does tell lighting on from off, so {3} and {3, 1} share
    // a program and it stops at 2 x 2 = 4. The last step repeats the first and adds nothing.
    const TStep steps[] = {
        {{2}, false, 1, 1},   {{2}, false, 1, 1}, {{2}, true, 2, 2}, {{3}, true, 3, 2},
        {{3, 1}, true, 4, 2}, {{}, true, 5, 3},   {{}, false, 6, 4}, {{2}, false, 6, 4},
    };
    std::vector<Instance*> first;
    for (const TStep& step : steps) {
        setLights(step.lights, step.fog);
        Instance* a = lit->instance();
        Instance* b = plain->instance();
        ASSERT_NE(a, nullptr) << lit->takeLog().c_str();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(lit->instance(), a);
        EXPECT_EQ(lit->cachedInstances(), step.litCount);
        EXPECT_EQ(plain->cachedInstances(), step.plainCount);
    }
}

TEST_F(ShaderProgramsOnMesa, SamplerIReadsUnitI)
{
    GL::ShaderComposition composition;
    GL::Shader::compose(configuration({layer(2), layer(1), layer(4), layer(3)}), composition);
    GL::Shader shader;
    ASSERT_TRUE(shader.create(composition));
    setLights({2}, false);
    Instance* instance = shader.handle->instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(glGetHandle(GL_PROGRAM_OBJECT_ARB), 0u); // the initialisers restore the former program
    for (int i = 0; i < 4; ++i) {
        const std::string name = "sampler" + std::to_string(i);
        const GLint location = glGetUniformLocation(instance->program(), name.c_str());
        ASSERT_NE(location, -1);
        // Starts at -1, so a query that writes nothing cannot pass for unit 0. GL's own default
        // for a sampler is 0, so units 1 to 3 are the telling ones.
        GLint unit = -1;
        glGetUniformiv(instance->program(), location, &unit);
        EXPECT_EQ(unit, i);
    }
    shader.release();
}

TEST_F(ShaderProgramsOnMesa, BindInstallUninstallAndMoveKeepTheRecord)
{
    auto shader = ownTemplate(plainProgram);
    Instance *a = nullptr, *b = nullptr;
    ASSERT_NO_FATAL_FAILURE(twoPrograms(*shader, a, b));
    // Holds no program. bind() treats it like null and clears the record, whereas install()
    // refuses it and leaves the installed one in place.
    Instance empty;
    Instance target;
    struct TStep
    {
        const char* name;
        std::function<bool()> action;
        bool answer;
        const Instance* installed;
        // A function and not a number, because programs change owner during the steps: target has
        // none yet when the table is built.
        std::function<unsigned()> current;
    };
    // The steps form one sequence, each starting from what the former left. Installing a needs an
    // empty record, which the two binds before it provide, since installing over another instance
    // is fatal.
    const TStep steps[] = {
        {"bind a", [&] { return Instance::bind(a); }, true, a, [&] { return a->program(); }},
        {"bind a again", [&] { return Instance::bind(a); }, true, a, [&] { return a->program(); }},
        {"bind b", [&] { return Instance::bind(b); }, true, b, [&] { return b->program(); }},
        {"bind null", [&] { return Instance::bind(nullptr); }, true, nullptr, [] { return 0u; }},
        {"bind an empty instance", [&] { return Instance::bind(&empty); }, true, nullptr, [] { return 0u; }},
        {"install a", [&] { return a->install(); }, true, a, [&] { return a->program(); }},
        {"install empty", [&] { return empty.install(); }, false, a, [&] { return a->program(); }},
        {"uninstall a",
         [&] {
             a->uninstall();
             return true;
         },
         true, nullptr, [] { return 0u; }},
        {"move an installed instance",
         [&] {
             b->install();
             // The record follows the program: target becomes the installed instance and b is left
             // with program 0.
             b->moveTo(target);
             return true;
         },
         true, &target, [&] { return target.program(); }},
        {"moved away", [&] { return b->program() == 0 && target.program() != 0; }, true, &target,
         [&] { return target.program(); }},
        {"move back onto the installed target",
         [&] {
             target.moveTo(*b);
             return true;
         },
         true, b, [&] { return b->program(); }},
        {"release the installed instance",
         [&] {
             // target was emptied by the move back, so it is b's release that must clear both the
             // record and GL's current program.
             target.release();
             b->release();
             return true;
         },
         true, nullptr, [] { return 0u; }},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.action(), step.answer);
        EXPECT_EQ(Instance::installed(), step.installed);
        // GL is asked directly, so the record and the driver are shown to agree after each step.
        EXPECT_EQ(glGetHandle(GL_PROGRAM_OBJECT_ARB), step.current());
    }
}

using ShaderProgramsOnMesaDeathTest = ShaderProgramsOnMesa;

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(ShaderProgramsOnMesaDeathTest, InconsistentInstalledStateIsFatal)
{
    auto shader = ownTemplate(plainProgram);
    Instance *a = nullptr, *b = nullptr;
    ASSERT_NO_FATAL_FAILURE(twoPrograms(*shader, a, b));
    ASSERT_TRUE(a->install());
    // The statement dies in a child process, so in this one a stays installed for the checks that
    // follow.
    EXPECT_DEATH(b->install(), "overriding previously installed shader object 0x[0-9A-F]{16}");
    EXPECT_DEATH(b->uninstall(), "Uninstalling but installed pointer is not this");
    // Changes GL's program behind the record's back: a is still on record while the current handle
    // is 0.
    glUseProgramObject(0);
    EXPECT_DEATH(a->uninstall(), "UnInstalling but installed handle is not mine");
    // Cleared by hand, because a->uninstall() would die on the mismatch just made.
    OpenGL::installedInstance = nullptr;
}

} // namespace
