// The font table and the two things the engine asks of a font: its character widths and its
// glyphs as glBitmap display lists.
#include "platform/font.h"

#include "platform/font_face.h"
#include "platform/platform.h"
#include "platform/unpack_state.h"
#include "string/code_page.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <map>
#include <vector>

namespace Platform {

namespace {

std::map<FontHandle, std::unique_ptr<FontFace>>& fonts()
{
    static auto* const table = new std::map<FontHandle, std::unique_ptr<FontFace>>;
    return *table;
}

FontFace* findFont(FontHandle font)
{
    auto found = fonts().find(font);
    return found == fonts().end() ? nullptr : found->second.get();
}

} // namespace

FontHandle createFont(int height, std::string_view family)
{
    std::unique_ptr<FontFace> face = FontFace::open(family, height, GlyphStyle::Mono);
    if (!face)
        return FontHandle::None;
    static std::uintptr_t nextHandle = 0x1000;
    const FontHandle handle{nextHandle++};
    fonts().emplace(handle, std::move(face));
    return handle;
}

bool deleteFont(FontHandle font)
{
    return fonts().erase(font) != 0;
}

std::optional<TFontMetrics> fontMetrics(FontHandle font)
{
    const FontFace* face = findFont(font);
    if (!face)
        return std::nullopt;
    return TFontMetrics{face->ascent(), face->descent()};
}

std::string fontFile(FontHandle font)
{
    const FontFace* face = findFont(font);
    return face ? face->file() : std::string();
}

bool characterWidths(FontHandle font, unsigned first, unsigned last, int* widths)
{
    FontFace* face = findFont(font);
    if (!face || !widths || first > last || last > 255)
        return false;
    for (unsigned code = first; code <= last; ++code)
        widths[code - first] = face->advance(CodePage::toUnicode(static_cast<unsigned char>(code)));
    return true;
}

bool useFontBitmaps(FontHandle font, unsigned first, unsigned count, unsigned listBase, TGlyphExtent* extent)
{
    FontFace* face = findFont(font);
    if (!face || listBase == 0 || first > 255 || count > 256 - first ||
        currentContext() == ContextHandle::None)
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    // glBitmap reads the glyphs' rows with the unpack state while a list is compiled.
    const UnpackState unpack;
    std::vector<std::uint8_t> rows;
    TGlyphExtent reach;
    for (unsigned i = 0; i < count; ++i) {
        const TGlyphImage glyph = face->render(CodePage::toUnicode(static_cast<unsigned char>(first + i)));
        if (glyph.width > 0 && glyph.height > 0) {
            reach.above = std::max(reach.above, glyph.top);
            reach.below = std::max(reach.below, glyph.height - glyph.top);
            reach.left = std::max(reach.left, -glyph.left);
            reach.right = std::max(reach.right, glyph.left + glyph.width - glyph.advance);
        }
        // FreeType gives the top row first, glBitmap wants the bottom row first.
        const std::size_t rowBytes = (std::size_t(glyph.width) + 7) / 8;
        rows.resize(glyph.pixels.size());
        for (int row = 0; row < glyph.height; ++row)
            std::copy_n(glyph.pixels.begin() + std::ptrdiff_t(row * rowBytes), rowBytes,
                        rows.begin() + std::ptrdiff_t((glyph.height - 1 - row) * rowBytes));
        glNewList(listBase + i, GL_COMPILE);
        if (glyph.width > 0 && glyph.height > 0) {
            glBitmap(glyph.width, glyph.height, GLfloat(-glyph.left), GLfloat(glyph.height - glyph.top),
                     GLfloat(glyph.advance), 0, rows.data());
        } else {
            // Mesa cannot record an empty bitmap in a list (it reports running out of memory and
            // drops the call), so an empty glyph is one blank pixel that still advances.
            const GLubyte blank = 0;
            glBitmap(1, 1, 0, 0, GLfloat(glyph.advance), 0, &blank);
        }
        glEndList();
        // A list the driver had no memory for is not made: the caller makes the font again.
        if (glGetError() == GL_OUT_OF_MEMORY) {
            while (glGetError() != GL_NO_ERROR) {
            }
            return false;
        }
    }
    if (extent != nullptr)
        *extent = reach;
    return true;
}

} // namespace Platform
