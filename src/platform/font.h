// Bitmap fonts for GL text: a font is a face at a pixel height; its characters become one glBitmap
// display list each, and its character widths are what those lists advance. Characters are
// code-page bytes (Windows-1252), as all text of the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

enum class FontHandle : std::uintptr_t
{
    None = 0
};

// `height` < 0: the character (em) height in pixels; `height` > 0: the cell height, ascent plus
// descent. Any family name maps to an installed face (the closest fontconfig knows, else DejaVu
// Sans). None for a height of 0 or beyond 2048 pixels, or when no face can be loaded at all.
FontHandle createFont(int height, std::string_view family);
bool deleteFont(FontHandle font); // false for a dead handle

struct TFontMetrics
{
    int ascent = 0;  // pixels above the baseline
    int descent = 0; // pixels below it
};
std::optional<TFontMetrics> fontMetrics(FontHandle font);
std::string fontFile(FontHandle font); // the face file in use; empty for a dead handle

// The advance in whole pixels of each code from `first` to `last` (at most 255) into
// widths[0 .. last - first]. Codes without a glyph (the control characters among them) advance
// like the face's missing-glyph box.
bool characterWidths(FontHandle font, unsigned first, unsigned last, int* widths);

// How far the ink of a run of glyphs can reach from the pen position on the baseline, in whole
// pixels: rows at and above the baseline row, rows below it, columns left of the pen and columns
// beyond the glyph's advance.
struct TGlyphExtent
{
    int above = 0;
    int below = 0;
    int left = 0;
    int right = 0;
};

// Compiles one display list per code, list `listBase` + i drawing code `first` + i with glBitmap at
// the raster position and advancing it by the code's width. Needs a current GL context; the pixel
// unpack state is left as it was. A code without a glyph draws nothing and still advances. When
// extent is given, it receives the extent that bounds the ink of every code drawn (all 0 when none
// has ink). False also when the driver has no memory for a list (GL_OUT_OF_MEMORY read after its
// glEndList): the lists from that one on are not made, and the error is read.
bool useFontBitmaps(FontHandle font, unsigned first, unsigned count, unsigned listBase,
                    TGlyphExtent* extent = nullptr);

} // namespace Platform
