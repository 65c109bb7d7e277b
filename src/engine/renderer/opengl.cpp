// The OpenGL renderer: cameras, render targets, vertex and index binding, the state reset, single
// textures, and the display's light slots.
#include "engine/renderer/opengl.h"

#include "engine/gl/extensions.h"
#include "engine/renderer/texture_units.h"
#include "general/assertion.h"

#include <algorithm>

namespace Engine {

// One copy serves every OpenGL object, so these records of units, matrices and indices are not
// kept per window. They hold for a context only while they match what was last set in it;
// resetState brings both back to neutral.
OpenGL::SharedState OpenGL::shared;

namespace {

// A byte offset inside a buffer object or client block as the pointer GL expects.
const void* attributePointer(const GL::SmartBuffer& buffer, unsigned floatOffset)
{
    // With a buffer object bound, OpenGL reads the pointer as an offset from the buffer's start,
    // so the base is 0; otherwise it is the block's address. A float offset of 3 adds 12 bytes.
    const std::uintptr_t base = buffer.isBufferObject ? 0 : buffer.data;
    return reinterpret_cast<const void*>(base + std::uintptr_t(floatOffset) * sizeof(float));
}

void activateUnit(unsigned unit)
{
    // Two selectors exist: the first directs texture state and coordinate generation, the second
    // the coordinate arrays. Neither is tested for null here, so callers check both beforehand.
    glActiveTexture(GL_TEXTURE0 + unit);
    glClientActiveTexture(GL_TEXTURE0 + unit);
}

void setTextureGeneration(bool enabled)
{
    for (GLenum coordinate : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R})
        enabled ? glEnable(coordinate) : glDisable(coordinate);
}

void bindSingleTexture(GLenum target, unsigned name)
{
    clearTextureTargetsExcept(target);
    glEnable(target);
    glBindTexture(target, name);
}

} // namespace

// ---- set-up and cameras -------------------------------------------------------------------------

void OpenGL::initialize()
{
    // The light limit read next comes from this load, which needs the window's context current. A
    // limit of 0 or less leaves the light table as it is.
    Extension::load(0x64D5);
    const std::int32_t limit = Extension::max_lights;
    if (limit <= 0 || unsigned(limit) == activeLights.count())
        return;
    // The bound lights that fit keep their slots; the others are disabled.
    for (unsigned i = unsigned(limit); i < activeLightCount; ++i)
        activeLights[i]->slot = -1;
    // The loop above has to run before the table shrinks, because it reads the entries that are
    // cut off. With six bound lights and a new limit of 4, lights 4 and 5 get slot -1 and the
    // count becomes 4.
    activeLights.resizePreserveContent(unsigned(limit));
    activeLightCount = std::min(activeLightCount, activeLights.count());
}

TPixelRect OpenGL::regionToPixels(const Math::Rect<float>& region) const
{
    // Edges are truncated, not sizes, so neighbouring regions meet without a gap: at width 801 the
    // regions 0 to 0.5 and 0.5 to 1 share the edge 400.
    return {static_cast<std::int32_t>(region.x0 * static_cast<float>(width)),
            static_cast<std::int32_t>(region.y1 * static_cast<float>(height)),
            static_cast<std::int32_t>(region.x1 * static_cast<float>(width)),
            static_cast<std::int32_t>(region.y0 * static_cast<float>(height))};
}

TPixelRect OpenGL::regionToPixels(const Math::Rect<float>& region, unsigned givenWidth,
                                  unsigned givenHeight) const
{
    // While a render target is bound its own size counts, and the given one is ignored.
    if (targetActive)
        return regionToPixels(region);
    return {static_cast<std::int32_t>(region.x0 * static_cast<float>(givenWidth)),
            static_cast<std::int32_t>(region.y1 * static_cast<float>(givenHeight)),
            static_cast<std::int32_t>(region.x1 * static_cast<float>(givenWidth)),
            static_cast<std::int32_t>(region.y0 * static_cast<float>(givenHeight))};
}

void OpenGL::loadCamera(const Aspect& camera)
{
    const TPixelRect pixels = regionToPixels(camera.region);
    glViewport(pixels.left, pixels.bottom, pixels.right - pixels.left, pixels.top - pixels.bottom);
    // Goes to the modelview matrix because that mode is the current one between calls; code that
    // switches the mode has to switch it back.
    glLoadMatrixf(camera.view);
    // OpenGL transforms a light position by the modelview matrix at the moment it is sent, so this
    // must follow the load of the new view. With lighting off the positions are only marked as
    // outdated.
    updateLightPositions();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(camera.projection);
    glMatrixMode(GL_MODELVIEW);
    switch (camera.depthMode) {
    case 0:
        glDisable(GL_DEPTH_TEST);
        break;
    case 1:
        glEnable(GL_DEPTH_TEST);
        // Passing equal depths lets a second pass over the same geometry draw again.
        glDepthFunc(GL_LEQUAL);
        break;
    case 2:
        glEnable(GL_DEPTH_TEST);
        // Passes only what lies behind the depth already stored.
        glDepthFunc(GL_GREATER);
        break;
    default:
        break;
    }
    // Copies the three axis columns of the column-major matrix, elements 0 to 2, 4 to 6 and 8 to
    // 10. The translation in 12 to 14 becomes the camera position below.
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i)
            shared.cameraRotation[axis * 4 + i] = camera.cameraSystem[axis * 4 + i];
    for (int i = 0; i < 3; ++i)
        cameraPosition[i] = camera.cameraSystem[12 + i];
}

// ---- render targets -----------------------------------------------------------------------------

bool OpenGL::bindTarget(const GL::FBO* target)
{
    // On failure drawing goes back to the window, so a caller that ignores the false result does
    // not go on drawing into an earlier target.
    if (!target || target->handle == 0 || !glBindFramebuffer) {
        unbindTarget();
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target->handle);
    glViewport(0, 0, GLsizei(target->resolution.width), GLsizei(target->resolution.height));
    targetActive = true;
    // From here regionToPixels scales by the target's size; unbindTarget puts the window's size
    // back.
    width = target->resolution.width;
    height = target->resolution.height;
    // Only the first colour target decides; a target without colour has no alpha.
    targetHasAlpha =
        target->color_target_count != 0 && Extension::formatHasAlpha(target->color_target[0].format);
    aspect = static_cast<float>(width) / static_cast<float>(height);
    return true;
}

void OpenGL::unbindTarget()
{
    if (!targetActive)
        return;
    if (glBindFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The viewport is not restored here: it stays the target's until the next loadCamera.
    width = windowWidth;
    height = windowHeight;
    aspect = static_cast<float>(width) / static_cast<float>(height);
    targetActive = false;
}

// ---- state reset and vertex binding -------------------------------------------------------------

void OpenGL::resetState()
{
    // The installed instance is forgotten together with the program, so the record agrees with the
    // context.
    if (programBound) {
        installedInstance = nullptr;
        if (glUseProgramObject)
            glUseProgramObject(0);
    }
    programBound = false;

    shared.indicesBound = false;
    if (glBindBuffer) {
        // While a buffer is bound, OpenGL takes array and index pointers as offsets into it, so
        // code that passes plain memory needs both bindings at 0.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    if (glActiveTexture) {
        // Fixed-function texture state ends at unit 8, whatever the counts say.
        for (unsigned unit = 0; unit < std::min(shared.materialUnits, fixedFunctionUnits); ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            clearAllTextureTargets();
            if (shared.unitMatrix[unit] != 1) {
                loadTextureMatrix(nullptr);
                shared.unitMatrix[unit] = 1;
            }
        }
        // A separate loop, since the vertex binding can use a different number of units than the
        // material. Both loops need the old counts, which are set to 0 only afterwards.
        for (unsigned unit = 0; unit < std::min(shared.texCoordUnits, fixedFunctionUnits); ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            if (glClientActiveTexture)
                glClientActiveTexture(GL_TEXTURE0 + unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            setTextureGeneration(false);
        }
    } else {
        clearAllTextureTargets();
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        setTextureGeneration(false);
    }

    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    shared.materialUnits = 0;
    shared.texCoordUnits = 0;
    // Leaves unit 0 selected, where useTexture and other code that does not choose a unit expects
    // to work.
    if (glActiveTexture) {
        glActiveTexture(GL_TEXTURE0);
        if (glClientActiveTexture)
            glClientActiveTexture(GL_TEXTURE0);
    }

    // The same colours as the defaults of MaterialColors. The shininess of 1 is what shininessByte
    // gives for 0.
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 1);
}

void OpenGL::bindVertices(const GL::SmartBuffer& buffer, const VertexBinding& binding)
{
    // The pointer calls below take the buffer bound at that moment, so the bind must come first.
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, buffer.bufferName());
    // Strides and offsets are counted in floats: a vertex of 8 floats gives a stride of 32 bytes.
    const GLsizei stride = GLsizei(binding.stride) * GLsizei(sizeof(float));

    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(binding.position.count, GL_FLOAT, stride,
                    attributePointer(buffer, binding.position.offset));
    // A count of 0 means the vertices lack the attribute. Its array is switched off, or the draw
    // would still read the previous mesh's pointer.
    if (binding.normal.count != 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, attributePointer(buffer, binding.normal.offset));
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (binding.color.count != 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(binding.color.count, GL_FLOAT, stride, attributePointer(buffer, binding.color.offset));
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
    }

    // Without the unit switch only unit 0 can carry coordinates.
    const bool multitexture = glActiveTexture && glClientActiveTexture;
    const unsigned coordinateLimit =
        multitexture ? std::min(unsigned(std::max(Extension::max_texture_coords, 0)), fixedFunctionUnits) : 1;
    // Sections past the unit limit are dropped.
    unsigned units = std::min(binding.sections.count(), coordinateLimit);

    // Switches off what the previous binding used beyond this one: going from three units to one
    // cleans units 1 and 2.
    for (unsigned unit = units; unit < shared.texCoordUnits; ++unit) {
        if (multitexture)
            activateUnit(unit);
        setTextureGeneration(false);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    for (unsigned unit = 0; unit < units; ++unit) {
        if (multitexture)
            activateUnit(unit);
        const TTexVertexSection& section = binding.sections[unit];
        // Each unit takes one of three forms: coordinates from the buffer, generated reflection
        // coordinates, or neither. Generation and array are both set each time, because generated
        // coordinates would override those of an array.
        if (section.count != 0) {
            setTextureGeneration(false);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(section.count, GL_FLOAT, stride, attributePointer(buffer, section.offset));
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            if (section.reflection) {
                // Reflection vectors have three components, so R is generated too; a cube map
                // needs it. They are computed from the normal in eye space, and the texture matrix
                // of coordinate source 2 then turns them.
                for (GLenum coordinate : {GL_S, GL_T, GL_R})
                    glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
                setTextureGeneration(true);
            } else {
                setTextureGeneration(false);
            }
        }
    }
    // Tangents travel as texture coordinates on the first unit after the sections: with two
    // sections that is unit 2. When no unit is free they are left out.
    if (binding.tangent.count != 0 && units < coordinateLimit) {
        if (multitexture)
            activateUnit(units);
        setTextureGeneration(false);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(binding.tangent.count, GL_FLOAT, stride,
                          attributePointer(buffer, binding.tangent.offset));
        // Counting the tangent unit makes the next binding or resetState switch it off.
        ++units;
    }
    shared.texCoordUnits = units;
    if (multitexture)
        activateUnit(0);
}

void OpenGL::bindIndices(const GL::SmartBuffer* buffer)
{
    // A null or empty buffer means drawing without indices.
    if (buffer && buffer->size != 0) {
        if (glBindBuffer)
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->bufferName());
        shared.indexPointer = buffer->clientBlock();
        shared.indicesBound = true;
        return;
    }
    if (glBindBuffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // indexPointer keeps its old value here, so it may be used only while indicesBound is true.
    shared.indicesBound = false;
}

void OpenGL::drawTexturedQuad(const GL::Texture& texture, bool opaque)
{
    // No material may be bound, as useTexture insists. A texture without a handle does not stop
    // the draw: the quad then appears in plain white.
    useTexture(texture, true);
    glColor4f(1, 1, 1, opaque ? 1.0f : 0.5f);
    // Spans 0 to 1 on both axes under the current matrices, so the caller decides where it lands.
    // The alpha of 0.5 shows only with blending on.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
    clearAllTextureTargets();
}

// ---- single textures ----------------------------------------------------------------------------

bool OpenGL::useTexture(const GL::Texture& texture, bool clamp)
{
    // A bound material owns the texture units and may have left another unit than 0 selected;
    // resetState has to come first.
    if (shared.materialUnits != 0)
        VESTREL_FATAL("illegal operation");
    if (texture.handle == 0) {
        clearAllTextureTargets();
        return false;
    }
    const GLint wrap = textureWrapMode(clamp);
    // The cube test comes first, and a height of 1 then means one-dimensional: a 256 by 1 texture
    // goes to GL_TEXTURE_1D. A cube map's wrap modes are left alone.
    if (texture.cube) {
        bindSingleTexture(GL_TEXTURE_CUBE_MAP, texture.handle);
    } else if (texture.height == 1) {
        bindSingleTexture(GL_TEXTURE_1D, texture.handle);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, wrap);
    } else {
        bindSingleTexture(GL_TEXTURE_2D, texture.handle);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    return true;
}

bool OpenGL::useTexture(const GL::Texture* texture)
{
    if (!texture) {
        clearAllTextureTargets();
        return false;
    }
    return useTexture(*texture, false);
}

bool OpenGL::useTexture(const GL::FBO& target)
{
    if (shared.materialUnits != 0)
        VESTREL_FATAL("illegal operation");
    // Uses the first colour target. OpenGL leaves the result undefined when a texture is read
    // while it is being drawn into, so this target should no longer be the bound one.
    if (target.color_target_count != 0 && target.color_target[0].handle != 0) {
        bindSingleTexture(GL_TEXTURE_2D, target.color_target[0].handle);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        return true;
    }
    for (GLenum target : textureTargets)
        glDisable(target);
    for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D})
        glBindTexture(target, 0);
    return false;
}

// ---- lighting -----------------------------------------------------------------------------------

void OpenGL::updateLightPositions()
{
    // Nothing is sent while lighting is off; the mark makes enableLighting send every bound
    // light's position under the matrix current by then.
    if (!lightingEnabled) {
        matrixChanged = true;
        return;
    }
    for (unsigned i = 0; i < activeLightCount; ++i)
        activeLights[i]->owner->updateLightPosition(activeLights[i]);
}

void OpenGL::enableLighting()
{
    glEnable(GL_LIGHTING);
    // Set before the update, because updateLight sends a position only while this flag is on.
    // matrixChanged is cleared after it, since the update reads it.
    lightingEnabled = true;
    updateLighting();
    matrixChanged = false;
}

void OpenGL::updateLighting()
{
    for (unsigned i = 0; i < activeLightCount; ++i) {
        Light* light = activeLights[i];
        // With lighting on, updateLight sends the position as well, so a light needs only one of
        // the two calls.
        if (light->attributesDirty)
            light->owner->updateLight(light);
        else if (matrixChanged || light->positionDirty)
            light->owner->updateLightPosition(light);
    }
}

void OpenGL::disableLight(Light* light)
{
    if (light->slot == -1)
        return;
    // A bound light's slot is its index in activeLights and must lie below the count.
    if (unsigned(light->slot) >= activeLightCount) {
        VESTREL_FATAL("invalid state");
        return;
    }
    --activeLightCount;
    // Closes the gap so that the slots stay contiguous. Removing slot 1 of four moves the light in
    // 2 to 1 and the one in 3 to 2, then GL_LIGHT3 goes off. Each moved light is sent in full, as
    // its new OpenGL slot still holds another light's values.
    for (unsigned i = unsigned(light->slot); i < activeLightCount; ++i) {
        activeLights[i] = activeLights[i + 1];
        activeLights[i]->slot = std::int32_t(i);
        activeLights[i]->owner->updateLight(activeLights[i]);
    }
    glDisable(GL_LIGHT0 + activeLightCount);
    light->slot = -1;
}

// Every light manager of the system is a window's display.
bool Light::sendable() const
{
    // The cast holds only as long as every owner really is a Display<OpenGL>.
    return slot != -1 && group == owner->activeGroup &&
           static_cast<const Display<OpenGL>*>(owner)->lightingEnabled;
}

// ---- the display --------------------------------------------------------------------------------

Display<OpenGL>::Display()
{
    // The display constructed last becomes the current one. The destructor clears the pointer only
    // if it still names this display, so a newer one stays current.
    currentDisplay = this;
}

Display<OpenGL>::~Display()
{
    if (currentDisplay == this)
        currentDisplay = nullptr;
}

void Display<OpenGL>::enableLight(Light* light)
{
    // With the table full, or for a light of another group, nothing happens and no failure is
    // reported.
    if (light->group != activeGroup || activeLightCount >= activeLights.count())
        return;
    // The slot is set before updateLight, which returns at once for a light without one.
    light->slot = std::int32_t(activeLightCount);
    activeLights[activeLightCount++] = light;
    updateLight(light);
}

void Display<OpenGL>::disableLight(Light* light)
{
    // In a group that is not active, a slot other than -1 only marks the light as switched on for
    // the next selectLightGroup. Clearing the mark is enough; the OpenGL slot of that number
    // belongs to the active group.
    if (light->group != activeGroup) {
        light->slot = -1;
        return;
    }
    OpenGL::disableLight(light);
}

void Display<OpenGL>::updateLight(Light* light)
{
    if (light->slot == -1 || light->group != activeGroup)
        return;
    const GLenum slot = GL_LIGHT0 + GLenum(light->slot);
    glEnable(slot);
    glLightfv(slot, GL_DIFFUSE, light->diffuse);
    glLightfv(slot, GL_AMBIENT, light->ambient);
    glLightfv(slot, GL_SPECULAR, light->specular);
    if (light->type == Light::Spot) {
        glLightf(slot, GL_SPOT_CUTOFF, light->spotCutoff);
        glLighti(slot, GL_SPOT_EXPONENT, light->spotExponent);
    } else {
        // A cutoff of 180 makes the light shine in all directions. It is sent explicitly, because
        // the slot may have held a spot light before.
        glLightf(slot, GL_SPOT_CUTOFF, 180);
        glLighti(slot, GL_SPOT_EXPONENT, 0);
    }
    glLightf(slot, GL_LINEAR_ATTENUATION, light->linearAttenuation);
    glLightf(slot, GL_QUADRATIC_ATTENUATION, light->quadraticAttenuation);
    glLightf(slot, GL_CONSTANT_ATTENUATION, light->constantAttenuation);
    if (lightingEnabled)
        updateLightPosition(light);
    light->attributesDirty = false;
}

void Display<OpenGL>::updateLightPosition(Light* light)
{
    // The light must hold a slot, which is not checked here: -1 would address a value below
    // GL_LIGHT0.
    const GLenum slot = GL_LIGHT0 + GLenum(light->slot);
    glEnable(slot);
    // A w of 0 makes the light directional, with x, y and z as its direction; 1 makes it a point
    // in space. OpenGL transforms both this and the spot direction by the current modelview
    // matrix.
    const GLfloat position[4] = {light->position[0], light->position[1], light->position[2],
                                 light->type == Light::Direct ? 0.0f : 1.0f};
    glLightfv(slot, GL_POSITION, position);
    if (light->type == Light::Spot)
        glLightfv(slot, GL_SPOT_DIRECTION, light->spotDirection);
    light->positionDirty = false;
}

bool Display<OpenGL>::selectLightGroup(unsigned id)
{
    LightGroup* group = nullptr;
    // An unknown id changes nothing: the active group and its lights stay.
    if (!groups.query(id, group))
        return false;
    if (group == activeGroup)
        return true;
    const unsigned previousCount = activeLightCount;
    // Set before the loop, since updateLight ignores lights outside the active group. The old
    // group's lights keep their slots as marks, so those that were on come back when the group is
    // selected again.
    activeGroup = group;
    activeGroupId = id;
    activeLightCount = 0;
    for (Light* light : *group) {
        if (light->slot == -1)
            continue;
        // A table that shrank since the light was enabled leaves it disabled.
        if (activeLightCount >= activeLights.count()) {
            light->slot = -1;
            continue;
        }
        // Lights that are on are renumbered from 0 in group order, because their old numbers may
        // date from an earlier selection.
        light->slot = std::int32_t(activeLightCount);
        activeLights[activeLightCount++] = light;
        updateLight(light);
    }
    // Switches off the OpenGL slots the new group does not fill: after five lights, a group with
    // two disables GL_LIGHT2 to GL_LIGHT4.
    for (unsigned slot = activeLightCount; slot < previousCount; ++slot)
        glDisable(GL_LIGHT0 + slot);
    return true;
}

} // namespace Engine
