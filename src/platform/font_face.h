// A FreeType face at one pixel size, found by family name through fontconfig. Both the bitmap
// fonts the engine builds and the captions of the menus this layer draws rasterise through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class GlyphStyle
{
    Mono, // 1 bit per pixel, hinted for monochrome, as glBitmap takes it
    Gray  // 8-bit coverage, lightly hinted, for anti-aliased text
};

// One rendered glyph. Rows are stored top first; a Mono row holds (width + 7) / 8 bytes with the
// leftmost pixel in the most significant bit, a Gray row holds `width` bytes.
struct TGlyphImage
{
    int width = 0;
    int height = 0;
    int left = 0;    // from the pen position to the leftmost column
    int top = 0;     // from the baseline up to the top row
    int advance = 0; // whole pixels
    std::vector<std::uint8_t> pixels;
};

class FontFace
{
public:
    // `height` < 0 asks for a character (em) height of -height pixels, `height` > 0 for a cell
    // height (ascent plus descent) of `height` pixels. An unknown family falls back to the face
    // fontconfig substitutes, then to the packaged DejaVu Sans. Null when no face can be loaded or
    // the height is 0 or beyond 2048 pixels.
    static std::unique_ptr<FontFace> open(std::string_view family, int height, GlyphStyle style);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int ascent() const { return ascent_; }   // pixels above the baseline
    int descent() const { return descent_; } // pixels below the baseline, positive
    const std::string& file() const { return file_; }

    bool hasGlyph(char32_t codePoint) const;
    // The advance of a code point; a code point without a glyph advances like the missing-glyph box.
    int advance(char32_t codePoint);
    // A code point without a glyph renders as an empty image that still advances.
    TGlyphImage render(char32_t codePoint);

private:
    struct Native;
    FontFace(std::unique_ptr<Native> native, std::string file, GlyphStyle style);

    std::unique_ptr<Native> native_;
    std::string file_;
    GlyphStyle style_;
    int ascent_ = 0;
    int descent_ = 0;
};

} // namespace Platform
