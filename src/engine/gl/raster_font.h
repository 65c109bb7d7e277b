// Bitmap text for the overlays of every window: a font of one display list per character code 32
// to 255 with its character widths, the abstract text output, and the window's text output that
// keeps a colour, a position, a line spacing and a line counter.
#pragma once

#include "platform/font.h"
#include "platform/platform.h"

#include <cstdint>

namespace Engine {

// What the font needs to place text.
struct TTextState
{
    const float* color;
    float x, y, z;
    float xOffset;
    float lineSpacing;
    unsigned lineCount;
};

class GLRasterFont
{
public:
    // First of 224 consecutive lists (character 32 is list base); 0 when not created.
    unsigned base = 0;
    // Advance in pixels of each code 0 to 255.
    std::int32_t widths[256] = {};
    std::int32_t size = 0;
    std::int32_t height = 0; // |size|: the line height of line breaks
    // How far the characters' ink reaches from the pen position on the baseline.
    Platform::TGlyphExtent extent;
    Platform::WindowHandle deviceContext = Platform::WindowHandle::None;
    // Set by create when the driver had no memory for the lists (base left at 0): the font is to be made
    // again.
    bool listsRefused = false;

    GLRasterFont() = default;
    GLRasterFont(const GLRasterFont&) = delete;
    GLRasterFont& operator=(const GLRasterFont&) = delete;
    // Deletes the lists when they exist; needs the font's context.
    virtual ~GLRasterFont();

    // A negative size asks for the character height, a positive one for the cell height; a null
    // face means "helvetica". Needs a current context. False when no font could be made. Lists the
    // driver has no memory for leave base at 0 (the error read) and listsRefused set.
    bool create(const char* face, std::int32_t size);
    // Starts text at the state's position and colour; pushes the matrix and the list and polygon
    // attributes, which the caller pops.
    void begin(const TTextState& state) const;
    float textWidth(const char* text, unsigned count) const;
    void deleteLists();
};

class VirtualTextout
{
public:
    virtual void begin() = 0;
    virtual void write(const char* text, unsigned count) = 0;
    virtual void end() = 0;
    // Named setColor, since the window's text output keeps its colour in the field `color`.
    virtual void setColor(const float (&rgba)[4]) = 0;
    virtual ~VirtualTextout() = default;
    virtual float width(const char* text) = 0;
    virtual float width(const char* text, unsigned count) = 0;
};

template <typename Font> class Textout;

template <> class Textout<GLRasterFont> : public VirtualTextout
{
public:
    float color[4] = {1, 1, 1, 1};
    float x = 0, y = 1, z = 0;
    float xOffset = 0;
    float lineSpacing = 1;
    unsigned lineCount = 0;
    GLRasterFont font;

    Textout() = default;
    ~Textout() override = default;

    void begin() override;
    void write(const char* text, unsigned count) override;
    void end() override;
    void setColor(const float (&rgba)[4]) override;
    float width(const char* text) override;
    float width(const char* text, unsigned count) override;

    // Writes text that may hold line breaks; each break starts the next line lower.
    void print(const char* text);

private:
    TTextState state() const;
};

} // namespace Engine
