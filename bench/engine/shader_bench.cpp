// Shader templates on Mesa (run under Xvfb): a cached program against building it again, composing
// and generating a material's program text against appending the finished text to a std::string,
// and binding 1,000 visuals of two alternating materials against the raw GL calls that set the same
// state; plus the heap that one template holding 64 configurations keeps. GL sides end with glFinish.
#include "compare.h"

#include "engine/gl/extensions.h"
#include "engine/gl/shader.h"
#include "engine/gl/shader_template.h"
#include "engine/gl/texture.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"
#include "platform/platform.h"

#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using GLShader::Instance;
using GLShader::Template;

// Measures the engine's shader and material path side by side with cheaper references. Each
// benchmark first calls makeShaderContextCurrent, because all GL work here shares one lazily
// created window and context. Light state is then set through plain GL calls and captured into the
// global render configuration, from which section texts and program instances are made. A material
// goes through compose, then create, and only then is the shader's handle used. Shaders, textures
// and buffers are released by hand at the end of their use.
std::intptr_t quietProcedure(Platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    return Platform::defaultProcedure(window, message, wParam, lParam);
}

// A window and context of their own, made current at the start of every benchmark here.
void makeShaderContextCurrent()
{
    // Both handles are function statics, so the window and context are made on the first call and
    // kept for the rest of the process. The None value of the window handle marks that first call.
    static Platform::WindowHandle window = Platform::WindowHandle::None;
    static Platform::ContextHandle context = Platform::ContextHandle::None;
    if (window == Platform::WindowHandle::None) {
        setenv("VESTREL_NONINTERACTIVE", "1", 1);
        Platform::registerClass("shader bench", quietProcedure);
        window =
            Platform::createWindow("shader bench", "bench", {0, 0, 256, 256}, Platform::Frame::Resizable);
        Platform::showWindow(window);
        // The order matters here: the pixel format is set on the window before a context is
        // created from it, and the context is current before the extensions are initialized, since
        // GL entry points are looked up for a current context.
        Platform::setPixelFormat(window, Platform::TDisplayDescriptor{});
        context = Platform::createContext(window);
        Platform::makeCurrent(window, context);
        Extension::initialize(window);
        Extension::load(0x64D5 | 0x491);
    }
    // Runs on every call, including those that skip the setup, so a context that some other code
    // made current in between is replaced.
    Platform::makeCurrent(window, context);
}

// Three lights of the three types, fog on.
void threeLights()
{
    // GL transforms a light's position by the modelview matrix in force when glLightfv is called,
    // so the identity is loaded first to keep the positions below as written.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    // The fourth component picks the type: 0 makes slot 0 directional, 1 gives slots 1 and 2 a
    // place in space. The cutoffs then tell those two apart, 180 for a point light and 45 for a
    // spot.
    const GLfloat positions[3][4] = {{0, 0, 1, 0}, {1, 2, 3, 1}, {3, 2, 1, 1}};
    const GLfloat cutoffs[3] = {180, 180, 45};
    for (GLenum slot = 0; slot < 8; ++slot) {
        if (slot >= 3) {
            // Slots 3 to 7 are switched off explicitly, because an earlier benchmark in the same
            // context may have left them on.
            glDisable(GL_LIGHT0 + slot);
            continue;
        }
        glEnable(GL_LIGHT0 + slot);
        glLightfv(GL_LIGHT0 + slot, GL_POSITION, positions[slot]);
        glLightf(GL_LIGHT0 + slot, GL_SPOT_CUTOFF, cutoffs[slot]);
    }
    // Capturing comes last so that the configuration holds the light and fog state set above.
    Template::globalRenderConfiguration().capture();
}

// Only the combine mode of layer 1 depends on the argument, so calls with GL_DECAL and GL_MODULATE
// give materials of the same shape that differ in that one value.
MaterialConfiguration threeLayers(unsigned secondCombine)
{
    MaterialConfiguration configuration;
    configuration.layers.setSize(3);
    configuration.layers[1].combine = secondCombine;
    configuration.layers[2].role = 2;
    return configuration;
}

// The four generated sections of a loaded template under the global configuration.
void generate(const Template& shader, StringTemplate<char> (&sources)[4])
{
    // The render and user parts are pointers that are dereferenced below, so the global
    // configuration has to be in place before this is called.
    const Template::Configuration& configuration = Template::globalConfiguration();
    for (unsigned i = 0; i < 4; ++i) {
        // A fresh buffer for each section keeps the four texts apart.
        StringBuffer text;
        shader.section(i).generateLighting(text, *configuration.render, *configuration.user);
        sources[i] = text.toString();
    }
}

// A material's text composed and loaded into the shader, and its four sections generated.
void composeAndGenerate(const MaterialConfiguration& configuration, GL::Shader& shader,
                        StringTemplate<char> (&sources)[4])
{
    GL::ShaderComposition composition;
    GL::Shader::compose(configuration, composition);
    // The shader's handle is used in the next step, so create has to come before generate.
    shader.create(composition);
    generate(*shader.handle, sources);
}

// The shader is composed and created once, outside the comparison. One side then asks the same
// template for its instance again and again, while the other generates the four texts and links a
// new Instance in each run.
void InstanceCacheHitAgainstBuilding(benchmark::State& state)
{
    makeShaderContextCurrent();
    threeLights();
    GL::ShaderComposition composition;
    GL::Shader::compose(threeLayers(GL_DECAL), composition);
    GL::Shader shader;
    shader.create(composition);
    // A first request ahead of the comparison, so that building the program is not counted as part
    // of a cache hit.
    shader.handle->instance();
    compareRunsSideBySide(
        state,
        [&] {
            benchmark::DoNotOptimize(shader.handle->instance());
            glFinish();
        },
        [&] {
            // The texts are generated anew in each run, so this side pays for text generation as
            // well as for compiling and linking.
            StringTemplate<char> sources[4];
            generate(*shader.handle, sources);
            Instance instance;
            benchmark::DoNotOptimize(instance.link(sources[0], sources[1], sources[2], sources[3], 4, 5, 12));
            glFinish();
        });
    shader.release();
}
BENCHMARK(InstanceCacheHitAgainstBuilding)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// The finished text is produced once and cut into lines before anything is compared, so the
// reference side does nothing but append. The engine side repeats the whole path from
// configuration to text, including creating and releasing the shader.
void ComposeAndGenerateAgainstStringAppends(benchmark::State& state)
{
    makeShaderContextCurrent();
    threeLights();
    const MaterialConfiguration configuration = threeLayers(GL_DECAL);
    // The finished text, line by line, for the reference to append.
    std::vector<std::string> lines;
    {
        GL::Shader shader;
        StringTemplate<char> sources[4];
        composeAndGenerate(configuration, shader, sources);
        for (const StringTemplate<char>& source : sources) {
            std::string text(source.c_str(), source.length());
            // Splits at newlines, the last piece included. For "a\nb" (size 3) it pushes "a" with
            // start moving to 2, then finds no newline, pushes "b" and sets start to 4, which ends
            // the loop. The test is <= so that a text ending in a newline, or an empty one, still
            // gives a final empty line.
            for (std::size_t start = 0; start <= text.size();) {
                const std::size_t end = text.find('\n', start);
                lines.push_back(
                    text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                start = end == std::string::npos ? text.size() + 1 : end + 1;
            }
        }
        shader.release();
    }
    compareRunsSideBySide(
        state,
        [&] {
            GL::Shader shader;
            StringTemplate<char> sources[4];
            composeAndGenerate(configuration, shader, sources);
            benchmark::DoNotOptimize(sources[2].c_str());
            shader.release();
        },
        [&] {
            std::string text;
            for (const std::string& line : lines) {
                text += line;
                text += '\n';
            }
            benchmark::DoNotOptimize(text.data());
        });
}
BENCHMARK(ComposeAndGenerateAgainstStringAppends)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// Both sides leave the context with the same kind of state for each visual: program, material
// colours, blending, three texture units and the vertex arrays. Nothing is drawn, so the figures
// cover state changes alone.
void BindMaterialsAgainstRawCalls(benchmark::State& state)
{
    makeShaderContextCurrent();
    threeLights();
    Display<OpenGL> display;
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GL::Texture textures[3];
    for (GL::Texture& texture : textures)
        texture.load(texels, 2, 2, 4, 1.0f, 0);
    MaterialConfiguration materials[2] = {threeLayers(GL_DECAL), threeLayers(GL_MODULATE)};
    // With the combine mode already different, a different diffuse colour also makes the
    // fixed-function material values change from one visual to the next.
    materials[1].diffuse = {0.5f, 0.5f, 0.5f, 1};
    // The references are built from the addresses of the local textures, which therefore have to
    // outlive every bindMaterial call below.
    OpenGL::TextureReferences references(3);
    for (unsigned i = 0; i < 3; ++i)
        references[i] = OpenGL::TextureReference(&textures[i]);
    GL::Shader shaders[2];
    for (unsigned m = 0; m < 2; ++m) {
        GL::ShaderComposition composition;
        GL::Shader::compose(materials[m], composition);
        shaders[m].create(composition);
    }
    // The raw side reads 3 position floats, 3 normal floats and three pairs of texture
    // coordinates, 12 floats a vertex, so these 108 floats hold 9 vertices.
    const std::vector<float> vertices(9 * 4 * 3, 0.5f);
    GL::SmartBuffer buffer;
    buffer.loadData(vertices.data(), unsigned(vertices.size() * sizeof(float)), GL_ARRAY_BUFFER);
    VertexBinding binding;
    binding.sections.setSize(3);
    binding.setDefault();
    const GLsizei stride = GLsizei(binding.stride * sizeof(float));
    GLhandleARB programs[2] = {};
    for (unsigned m = 0; m < 2; ++m) {
        // Binding each material once makes its program current, and GL is then asked for that
        // handle. The raw side can so use the very programs the engine chose, and this first
        // binding stays outside the comparison.
        display.bindMaterial(materials[m], shaders[m], &references);
        programs[m] = glGetHandle(GL_PROGRAM_OBJECT_ARB);
    }
    display.resetState();
    constexpr int visuals = 1000;
    compareRunsSideBySide(
        state,
        [&] {
            for (int v = 0; v < visuals; ++v) {
                // The index alternates 0, 1, 0, 1, so no two visuals in a row share a material and
                // each binding has a real change to make.
                display.bindMaterial(materials[v % 2], shaders[v % 2], &references);
                display.bindVertices(buffer, binding);
            }
            display.resetState();
            glFinish();
        },
        [&] {
            for (int v = 0; v < visuals; ++v) {
                const MaterialConfiguration& material = materials[v % 2];
                glUseProgramObject(programs[v % 2]);
                // GL reads four consecutive floats from the address of x, which relies on the
                // colour's components lying next to each other in memory.
                glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &material.ambient.x);
                glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &material.diffuse.x);
                glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &material.specular.x);
                glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &material.emission.x);
                glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
                glEnable(GL_BLEND);
                glDisable(GL_ALPHA_TEST);
                for (unsigned unit = 0; unit < 3; ++unit) {
                    Engine::glActiveTexture(GL_TEXTURE0 + unit);
                    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(material.layers[unit].combine));
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, textures[unit].handle);
                }
                // The buffer has to be bound before the pointer calls: each of them records the
                // buffer bound at that moment and takes its pointer argument as a byte offset into
                // it, so nullptr means offset 0.
                Engine::glBindBuffer(GL_ARRAY_BUFFER, buffer.bufferName());
                glEnableClientState(GL_VERTEX_ARRAY);
                glVertexPointer(3, GL_FLOAT, stride, nullptr);
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, stride,
                                reinterpret_cast<const void*>(std::uintptr_t(3 * sizeof(float))));
                for (unsigned unit = 0; unit < 3; ++unit) {
                    // Selects the unit whose coordinate array the next two calls change. This
                    // client-side selector is separate from glActiveTexture above.
                    Engine::glClientActiveTexture(GL_TEXTURE0 + unit);
                    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                    // Coordinates start after the 6 floats of position and normal, two floats per
                    // unit. Unit 1 gives (6 + 2) * 4 = 32 bytes and unit 2 gives 40.
                    glTexCoordPointer(
                        2, GL_FLOAT, stride,
                        reinterpret_cast<const void*>(std::uintptr_t((6 + 2 * unit) * sizeof(float))));
                }
            }
            glUseProgramObject(0);
            glFinish();
        },
        visuals);
    for (GL::Shader& shader : shaders)
        shader.release();
    for (GL::Texture& texture : textures)
        texture.release();
    buffer.release();
}
BENCHMARK(BindMaterialsAgainstRawCalls)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// Light types 0 to 3 in the first three slots give 64 keys of a lit template.
void TemplateWithSixtyFourConfigurations(benchmark::State& state)
{
    makeShaderContextCurrent();
    for (auto _ : state) {
        // Bytes that malloc has handed out and not got back. The later difference thus counts
        // whatever the process allocated in between and still holds, not the template's own
        // objects alone.
        const std::size_t before = mallinfo2().uordblks;
        GL::ShaderComposition composition;
        GL::Shader::compose(threeLayers(GL_DECAL), composition);
        GL::Shader shader;
        shader.create(composition);
        glEnable(GL_LIGHTING);
        for (unsigned key = 0; key < 64; ++key) {
            for (unsigned slot = 0; slot < 8; ++slot) {
                // Two bits of the key give each slot's type. Key 27 is 01 10 11 in binary, so slot
                // 0 gets 3 (spot), slot 1 gets 2 (point) and slot 2 gets 1 (directional). Slots 3
                // to 7 stay at 0, which is off.
                const unsigned type = slot < 3 ? (key >> (2 * slot)) & 3 : 0;
                if (type == 0) {
                    glDisable(GL_LIGHT0 + slot);
                    continue;
                }
                glEnable(GL_LIGHT0 + slot);
                const GLfloat position[4] = {1, 2, 3, type == 1 ? 0.0f : 1.0f};
                glLightfv(GL_LIGHT0 + slot, GL_POSITION, position);
                glLightf(GL_LIGHT0 + slot, GL_SPOT_CUTOFF, type == 3 ? 45.0f : 180.0f);
            }
            // The new light state has to be captured before the instance is requested, or the
            // request would still go by the previous key's configuration.
            Template::globalRenderConfiguration().capture();
            benchmark::DoNotOptimize(shader.handle->instance());
        }
        glFinish();
        state.counters["configurations"] = double(shader.handle->cachedInstances());
        // Read before the shader is released, while the template still holds its instances.
        state.counters["heap_MB"] = double(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        shader.release();
    }
}
// A single iteration is enough, since the heap figure is a reading and not an average, and one
// pass already requests an instance for each of the 64 keys.
BENCHMARK(TemplateWithSixtyFourConfigurations)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
