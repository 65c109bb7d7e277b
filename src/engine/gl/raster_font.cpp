// Bitmap fonts as display lists and the text output that writes with them.
#include "engine/gl/raster_font.h"

#include "engine/gl/extensions.h"
#include "general/assertion.h"
#include "general/system.h"
#include "platform/font.h"

#include <GL/gl.h>

#include <cstring>

namespace Engine {

GLRasterFont::~GLRasterFont()
{
    if (!System::terminating)
        deleteLists();
}

void GLRasterFont::deleteLists()
{
    if (base != 0)
        glDeleteLists(base, 224);
    base = 0;
}

bool GLRasterFont::create(const char* face, std::int32_t newSize)
{
    listsRefused = false;
    if (base == 0) {
        base = glGenLists(224);
        // No names: the driver had no memory for them, or there is no context. The error is read here,
        // not by the next check.
        if (base == 0)
            listsRefused = Extension::takeErrors() == GL_OUT_OF_MEMORY;
    }
    if (!face)
        face = "helvetica";
    size = newSize;

    const Platform::FontHandle font = Platform::createFont(-size, face);
    if (font == Platform::FontHandle::None)
        return false;
    // The face goes also when its widths or glyphs run out of memory.
    struct FontRelease
    {
        Platform::FontHandle font;
        ~FontRelease() { Platform::deleteFont(font); }
    } const release{font};
    if (!Platform::characterWidths(font, 0, 255, widths))
        Platform::messageBox(Platform::WindowHandle::None, "error", "unable to gather font width attribute");
    extent = {};
    // With names and a face, only a list the driver had no memory for stops the glyphs. Such lists are not
    // taken as made: without lists the font is not created, and the window builds it again at its next
    // draw.
    if (base != 0 && !Platform::useFontBitmaps(font, 32, 224, base, &extent)) {
        deleteLists();
        listsRefused = true;
    }

    height = size < 0 ? -size : size;
    return true;
}

void GLRasterFont::begin(const TTextState& state) const
{
    if (base == 0) {
        VESTREL_FATAL("Trying to render GLRasterFont text, but the local font has not been created.");
        VESTREL_ASSERT(base != 0);
    }
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(state.x + state.xOffset,
                 state.y -
                     static_cast<float>(state.lineCount) * state.lineSpacing * static_cast<float>(height),
                 state.z);
    glColor4fv(state.color);
    glRasterPos2f(0, 0);
    glPushAttrib(GL_LIST_BIT | GL_POLYGON_BIT);
    glListBase(base - 32);
}

float GLRasterFont::textWidth(const char* text, unsigned count) const
{
    float total = 0;
    for (unsigned i = 0; i < count; ++i)
        total += static_cast<float>(widths[static_cast<unsigned char>(text[i])]);
    return total;
}

// ---- text output --------------------------------------------------------------------------------

TTextState Textout<GLRasterFont>::state() const
{
    return {color, x, y, z, xOffset, lineSpacing, lineCount};
}

void Textout<GLRasterFont>::begin()
{
    font.begin(state());
}

void Textout<GLRasterFont>::write(const char* text, unsigned count)
{
    glCallLists(GLsizei(count), GL_UNSIGNED_BYTE, text);
}

void Textout<GLRasterFont>::end()
{
    glPopAttrib();
    glPopMatrix();
}

void Textout<GLRasterFont>::setColor(const float (&rgba)[4])
{
    glColor4fv(rgba);
}

float Textout<GLRasterFont>::width(const char* text)
{
    return font.textWidth(text, static_cast<unsigned>(std::strlen(text)));
}

float Textout<GLRasterFont>::width(const char* text, unsigned count)
{
    return font.textWidth(text, count);
}

void Textout<GLRasterFont>::print(const char* text)
{
    if (!text)
        return;
    begin();
    for (;;) {
        const char* lineEnd = std::strchr(text, '\n');
        const std::size_t length = lineEnd ? std::size_t(lineEnd - text) : std::strlen(text);
        write(text, static_cast<unsigned>(length));
        if (!lineEnd)
            break;
        end();
        xOffset = 0;
        ++lineCount;
        begin();
        text = lineEnd + 1;
    }
    end();
}

} // namespace Engine
