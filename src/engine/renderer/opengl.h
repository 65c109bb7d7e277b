// The OpenGL renderer: what every window draws with. It loads cameras, binds render targets,
// vertex and index buffers and single textures, sends lights and returns OpenGL to a neutral state.
// What it has bound is cached in one state shared by all windows (their contexts share objects);
// each renderer keeps its own table of the lights in the GL light slots.
#pragma once

#include "container/array.h"
#include "engine/gl/buffer.h"
#include "engine/gl/frame_buffer.h"
#include "engine/gl/texture.h"
#include "engine/gl/texture_resource.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/vertex_binding.h"
#include "math/camera.h"

#include <cstdint>

namespace Engine {

namespace GLShader {
class Instance;
}
namespace GL {
class Shader;
}
class MaterialConfiguration;

// Fixed-function texture state exists for 8 units only, whatever the image-unit limit says.
inline constexpr unsigned fixedFunctionUnits = 8;

template <typename Renderer> class Display;
class OpenGL;

// A pixel rectangle of the viewport; top > bottom (GL rows count from the bottom).
struct TPixelRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class OpenGL
{
public:
    // One for the process: what the renderers have bound, valid in every context because all of
    // them share objects and draw one after another.
    struct SharedState
    {
        bool indicesBound = false;
        // Client-memory indices of the bound index buffer; null when they lie in a buffer object.
        const void* indexPointer = nullptr;
        // Units whose coordinate state bindVertices set up.
        unsigned texCoordUnits = 0;
        // Units the bound material occupies; 0 when no material is bound.
        unsigned materialUnits = 0;
        // Per unit: 0 unknown, 1 identity, 2 reflection matrix, 3 a layer's own matrix.
        std::uint32_t unitMatrix[32] = {};
        // Column-major; columns 0 to 2 the axes of the last camera, column 3 (0, 0, 0, 1).
        float cameraRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    static SharedState shared;
    // Whether the last material binding made a program current; resetState clears it.
    static inline bool programBound = false;
    // The shader program instance whose program is current, or null; resetState clears it.
    static inline GLShader::Instance* installedInstance = nullptr;
    // The most recently constructed display.
    static inline Display<OpenGL>* currentDisplay = nullptr;

    bool lightingEnabled = false;
    bool targetActive = false;
    unsigned width = 0, height = 0;
    unsigned windowWidth = 0, windowHeight = 0;
    bool targetHasAlpha = false;
    float cameraPosition[3] = {0, 0, 0};
    float aspect = 1;

    // The lights in GL light slots 0.. of this renderer, in slot order; activeLightCount are used.
    Array<Light*, Strategy::Primitive> activeLights{8};
    unsigned activeLightCount = 0;
    // The modelview matrix was loaded while lighting was off: the next updateLighting re-sends
    // every light's position.
    bool matrixChanged = false;

    OpenGL() = default;
    OpenGL(const OpenGL&) = delete;
    OpenGL& operator=(const OpenGL&) = delete;

    // Loads the renderer's extension groups and sizes the light table to the context's limit.
    void initialize();

    void loadCamera(const Aspect& aspect);
    void updateLightPositions();
    TPixelRect regionToPixels(const Math::Rect<float>& region) const;
    TPixelRect regionToPixels(const Math::Rect<float>& region, unsigned windowWidth,
                              unsigned windowHeight) const;

    bool bindTarget(const GL::FBO* target);
    void unbindTarget();

    void resetState();
    void bindVertices(const GL::SmartBuffer& buffer, const VertexBinding& binding);
    void bindIndices(const GL::SmartBuffer* buffer);
    void drawTexturedQuad(const GL::Texture& texture, bool opaque);

    // Lighting on; sends what changed while it was off.
    void enableLighting();
    void updateLighting();

    using TextureReference = GL::Reference<GL::Texture, GenericTexture>;
    using TextureReferences = Array<TextureReference, Strategy::Copy>;
    // The material's program for the current lights and fog, then its fixed-function state. A program
    // the driver has no memory for raises std::bad_alloc before any state is set: the draw runs out of
    // memory, and the next one builds the program again. One that fails otherwise is fatal.
    void bindMaterial(const MaterialConfiguration& configuration, GL::Shader& shader,
                      const TextureReferences* textures);
    // Colours, alpha test or blending and per layer the unit's texture, wrap, mode and matrix.
    void genericBindMaterial(const MaterialConfiguration& configuration, const TextureReferences* textures);

    // A single texture on the active unit, for drawing without a material.
    bool useTexture(const GL::Texture& texture, bool clamp);
    bool useTexture(const GL::Texture* texture);
    bool useTexture(const GL::FBO& target);

protected:
    ~OpenGL() = default;

    // Frees the light's slot: later lights move down one slot each and are sent again.
    void disableLight(Light* light);
};

// A window's renderer: the OpenGL operations and the light manager in one.
template <> class Display<OpenGL> : public OpenGL, public VisualInterface
{
public:
    // Group 0 active and empty; the display becomes the current display.
    Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display();

    void enableLight(Light* light) override;
    void disableLight(Light* light) override;
    void updateLight(Light* light) override;
    void updateLightPosition(Light* light) override;
    bool selectLightGroup(unsigned id) override;
};

} // namespace Engine
