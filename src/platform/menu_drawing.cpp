// Draws a window's menu bar and open popups over whatever the window drew, just before its buffers
// are swapped. The drawing runs in a context of its own on the window's drawable, so the
// application's context, its GL state and the caches its renderer keeps stay untouched. Captions
// are anti-aliased glyphs from a texture atlas built once per menu context (again at the next draw
// when the driver had no memory for it).
#include "general/standard_streams.h"
#include "platform/menu_bar.h"
#include "platform/menu_model.h"
#include "platform/unpack_state.h"
#include "string/code_page.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <unordered_map>

namespace Platform {

namespace {

struct TColor
{
    float red, green, blue, alpha;
};

constexpr TColor rgb(unsigned value, float alpha = 1.0f)
{
    return {float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
            float(value & 0xFF) / 255.0f, alpha};
}

namespace Palette {
constexpr TColor barBackground = rgb(0xF0F0F0);
constexpr TColor barBorder = rgb(0xD2D2D2);
constexpr TColor barHover = rgb(0xE2E2E2);
constexpr TColor barOpen = rgb(0xD6D6D6);
constexpr TColor popupBackground = rgb(0xFCFCFC);
constexpr TColor popupBorder = rgb(0xB9B9B9);
constexpr TColor shadow = rgb(0x000000, 0.07f);
constexpr TColor highlight = rgb(0xCDE3F6);
constexpr TColor separator = rgb(0xDCDCDC);
constexpr TColor text = rgb(0x1A1A1A);
constexpr TColor grayedText = rgb(0x9C9C9C);
constexpr TColor shortcut = rgb(0x5F5F5F);
constexpr TColor arrow = rgb(0x4A4A4A);
} // namespace Palette

// Symbols beside the captions; the bullet is drawn by us, the others come from the face.
constexpr char32_t checkMark = 0x2713;
constexpr char32_t popupArrow = 0x25B8;
constexpr char32_t radioBullet = 0xF0000; // private use: never a character of a caption
constexpr char32_t fallbackCheckMark = U'v';
constexpr char32_t fallbackArrow = U'>';

struct TAtlasGlyph
{
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
};

struct DrawingContext
{
    NativeContext context = nullptr;
    bool failed = false;
    // The drawable's size at the last drawing, or when the window's contexts last took new buffers, if later.
    int width = 0;
    int height = 0;
    GLuint texture = 0;
    std::unordered_map<char32_t, TAtlasGlyph> glyphs;
};

std::map<WindowHandle, DrawingContext>& drawingContexts()
{
    static auto* const contexts = new std::map<WindowHandle, DrawingContext>;
    return *contexts;
}

// A disc of coverage, sampled 4 x 4 per pixel, about as large as the check mark's ink.
TGlyphImage radioBulletImage()
{
    const int ascent = menuFace() ? menuFace()->ascent() : 12;
    const int size = std::max(5, ascent / 2);
    TGlyphImage image;
    image.width = image.height = size;
    image.left = 0;
    // Centred at half the height of the capitals, like the check mark.
    image.top = (ascent * 3) / 8 + (size + 1) / 2;
    image.advance = size;
    image.pixels.resize(std::size_t(size * size));
    const float radius = float(size) / 2.0f - 0.25f;
    const float centre = float(size) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const float dx = float(x) + (float(sx) + 0.5f) / 4.0f - centre;
                    const float dy = float(y) + (float(sy) + 0.5f) / 4.0f - centre;
                    inside += dx * dx + dy * dy <= radius * radius ? 1 : 0;
                }
            image.pixels[std::size_t(y * size + x)] = std::uint8_t(inside * 255 / 16);
        }
    return image;
}

// Packs every code-page character and the symbols into one alpha texture, row after row. A texture the
// driver has no memory for is not made (name 0): false, and the captions are left out until a later draw
// makes it.
bool buildAtlas(DrawingContext& drawing)
{
    FontFace* face = menuFace();
    std::vector<std::pair<char32_t, TGlyphImage>> images;
    if (face) {
        for (unsigned code = 32; code < 256; ++code) {
            const char32_t codePoint = CodePage::toUnicode(static_cast<unsigned char>(code));
            images.emplace_back(codePoint, face->render(codePoint));
        }
        for (const char32_t symbol : {checkMark, popupArrow, fallbackCheckMark, fallbackArrow})
            images.emplace_back(symbol, face->render(symbol));
    }
    images.emplace_back(radioBullet, radioBulletImage());

    constexpr int width = 256;
    int x = 1, y = 1, rowHeight = 0;
    std::vector<std::pair<int, int>> places;
    for (const auto& [codePoint, image] : images) {
        if (x + image.width + 1 > width) {
            x = 1;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        places.emplace_back(x, y);
        x += image.width + 1;
        rowHeight = std::max(rowHeight, image.height);
    }
    int height = 64;
    while (height < y + rowHeight + 1)
        height *= 2;
    std::vector<std::uint8_t> pixels(std::size_t(width * height), 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TGlyphImage& image = images[i].second;
        const auto [left, top] = places[i];
        for (int row = 0; row < image.height; ++row)
            std::copy_n(image.pixels.begin() + std::ptrdiff_t(row * image.width), image.width,
                        pixels.begin() + std::ptrdiff_t((top + row) * width + left));
        TAtlasGlyph& glyph = drawing.glyphs[images[i].first];
        glyph = {float(left) / width,
                 float(top) / float(height),
                 float(left + image.width) / width,
                 float(top + image.height) / float(height),
                 image.width,
                 image.height,
                 image.left,
                 image.top,
                 image.advance};
    }
    // The context is the menus' own: an error left in it is none of another's.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A name 0 is ignored by the deletion.
    const auto refused = [&] {
        glDeleteTextures(1, &drawing.texture);
        drawing.texture = 0;
        return false;
    };
    glGenTextures(1, &drawing.texture);
    if (glGetError() == GL_OUT_OF_MEMORY || drawing.texture == 0)
        return refused();
    glBindTexture(GL_TEXTURE_2D, drawing.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    {
        const UnpackState unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return glGetError() != GL_OUT_OF_MEMORY || refused();
}

// Says once for a run of refused atlases, whatever window's, that the menus go without their captions.
void tellAtlas(bool made)
{
    static bool told = false;
    if (!made && !told)
        System::writeToStandardError({"The menus are drawn without their captions: out of memory"});
    told = !made;
}

class Painter
{
public:
    explicit Painter(const DrawingContext& drawing) : drawing_(drawing) {}

    void fill(const TRect& rect, const TColor& color) const
    {
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            return;
        glDisable(GL_TEXTURE_2D);
        glColor4f(color.red, color.green, color.blue, color.alpha);
        glBegin(GL_QUADS);
        glVertex2i(rect.left, rect.top);
        glVertex2i(rect.right, rect.top);
        glVertex2i(rect.right, rect.bottom);
        glVertex2i(rect.left, rect.bottom);
        glEnd();
    }

    void frame(const TRect& rect, const TColor& color) const
    {
        fill({rect.left, rect.top, rect.right, rect.top + 1}, color);
        fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
        fill({rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1}, color);
        fill({rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}, color);
    }

    // Draws one glyph with its pen position at (x, baseline); answers the advance.
    int glyph(char32_t codePoint, int x, int baseline, const TColor& color) const
    {
        auto found = drawing_.glyphs.find(codePoint);
        if (found == drawing_.glyphs.end())
            return 0;
        const TAtlasGlyph& glyph = found->second;
        if (glyph.width > 0 && drawing_.texture != 0) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, drawing_.texture);
            glColor4f(color.red, color.green, color.blue, color.alpha);
            const int left = x + glyph.left;
            const int top = baseline - glyph.top;
            glBegin(GL_QUADS);
            glTexCoord2f(glyph.u0, glyph.v0), glVertex2i(left, top);
            glTexCoord2f(glyph.u1, glyph.v0), glVertex2i(left + glyph.width, top);
            glTexCoord2f(glyph.u1, glyph.v1), glVertex2i(left + glyph.width, top + glyph.height);
            glTexCoord2f(glyph.u0, glyph.v1), glVertex2i(left, top + glyph.height);
            glEnd();
        }
        return glyph.advance;
    }

    void text(std::string_view codePageText, int x, int baseline, const TColor& color) const
    {
        for (const char byte : codePageText)
            x += glyph(CodePage::toUnicode(static_cast<unsigned char>(byte)), x, baseline, color);
    }

    // The symbol, or its fallback when the face has no glyph for it.
    char32_t symbol(char32_t wanted, char32_t fallback) const
    {
        auto found = drawing_.glyphs.find(wanted);
        return found != drawing_.glyphs.end() && found->second.width > 0 ? wanted : fallback;
    }

    int symbolWidth(char32_t codePoint) const
    {
        auto found = drawing_.glyphs.find(codePoint);
        return found == drawing_.glyphs.end() ? 0 : found->second.width;
    }

private:
    const DrawingContext& drawing_;
};

int baselineIn(const TRect& rect)
{
    const int ascent = menuFace() ? menuFace()->ascent() : 12;
    return rect.top + (rect.bottom - rect.top - lineHeight()) / 2 + ascent;
}

void drawBar(const Painter& painter, const TMenuView& view)
{
    using namespace MenuMetrics;
    painter.fill({view.strip.left, view.strip.top, view.strip.right, view.strip.bottom - 1},
                 Palette::barBackground);
    painter.fill({view.strip.left, view.strip.bottom - 1, view.strip.right, view.strip.bottom},
                 Palette::barBorder);
    const std::vector<TMenuItem>& items = findMenu(view.bar)->items;
    for (std::size_t i = 0; i < items.size() && i < view.barItems.size(); ++i) {
        const TMenuItem& item = items[i];
        const TRect& rect = view.barItems[i];
        if (item.info.separator)
            continue;
        if (int(i) == view.barHot && selectable(item))
            painter.fill(rect, view.barOpen ? Palette::barOpen : Palette::barHover);
        painter.text(splitCaption(item.info.caption).label, rect.left + barPadding, baselineIn(rect),
                     item.info.grayed ? Palette::grayedText : Palette::text);
    }
}

void drawPopup(const Painter& painter, const TPopupView& popup)
{
    using namespace MenuMetrics;
    const TRect& frame = popup.frame;
    for (int offset = 1; offset <= 3; ++offset)
        painter.fill(
            {frame.left + offset + 1, frame.top + offset + 1, frame.right + offset, frame.bottom + offset},
            Palette::shadow);
    painter.fill(frame, Palette::popupBackground);
    painter.frame(frame, Palette::popupBorder);
    const std::vector<TMenuItem>& items = findMenu(popup.menu)->items;
    for (std::size_t i = 0; i < items.size() && i < popup.items.size(); ++i) {
        const TMenuItem& item = items[i];
        const TRect& rect = popup.items[i];
        if (item.info.separator) {
            const int middle = (rect.top + rect.bottom) / 2;
            painter.fill({rect.left + gutter - 4, middle, rect.right - 6, middle + 1}, Palette::separator);
            continue;
        }
        if (int(i) == popup.hot)
            painter.fill({rect.left + 3, rect.top, rect.right - 3, rect.bottom}, Palette::highlight);
        const TColor& color = item.info.grayed ? Palette::grayedText : Palette::text;
        const int baseline = baselineIn(rect);
        if (item.info.checked) {
            const char32_t mark =
                item.info.radio ? radioBullet : painter.symbol(checkMark, fallbackCheckMark);
            painter.glyph(mark, rect.left + (gutter - painter.symbolWidth(mark)) / 2, baseline, color);
        }
        const TCaption caption = splitCaption(item.info.caption);
        painter.text(caption.label, rect.left + gutter, baseline, color);
        if (!caption.shortcut.empty())
            painter.text(caption.shortcut, rect.right - arrowSpace - textWidth(caption.shortcut), baseline,
                         item.info.grayed ? Palette::grayedText : Palette::shortcut);
        if (findMenu(item.info.submenu)) {
            const char32_t mark = painter.symbol(popupArrow, fallbackArrow);
            painter.glyph(mark, rect.right - (arrowSpace + painter.symbolWidth(mark)) / 2, baseline,
                          item.info.grayed ? Palette::grayedText : Palette::arrow);
        }
    }
}

void render(const DrawingContext& drawing, const TMenuView& view)
{
    glViewport(0, 0, view.width, view.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, view.width, view.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawBuffer(GL_BACK);
    const Painter painter(drawing);
    drawBar(painter, view);
    for (const TPopupView& popup : view.popups)
        drawPopup(painter, popup);
    glFlush();
}

} // namespace

namespace WindowMenus {

bool draw(WindowHandle window)
{
    const std::optional<TMenuView> view = menuView(window);
    if (!view || !Layer::realized(window) || view->width <= 0 || view->height <= 0)
        return false;
    DrawingContext& drawing = drawingContexts()[window];
    if (!drawing.context) {
        if (drawing.failed)
            return false;
        drawing.context = backend().createContext(window, nullptr, WindowHandle::None);
        Layer::restoreCurrentContext();
        drawing.failed = drawing.context == nullptr;
        if (drawing.failed)
            return false;
    }
    if (!backend().makeCurrent(window, drawing.context)) {
        Layer::restoreCurrentContext();
        return false;
    }
    // A backend without real GL (the headless fake) leaves nothing to draw with.
    if (!glGetString(GL_VERSION)) {
        Layer::restoreCurrentContext();
        return false;
    }
    // Memory that runs out while the menus are drawn ends the window's frame, which goes on in the
    // window's own context.
    try {
        if (drawing.texture == 0)
            tellAtlas(buildAtlas(drawing));
        render(drawing, *view);
        // Mesa takes each context to the drawable's new size on its own. Unless the backend had the
        // window's contexts take new buffers together at the size change (Input::resized), this
        // context, the first time it draws after the drawable changed its size, draws into buffers that
        // do not hold what the window's own context drew in this frame, so the frame shows the menus
        // over black. The window is painted once more, when both contexts draw into the same buffers.
        if (drawing.width != 0 && (drawing.width != view->width || drawing.height != view->height))
            Layer::paintAgain(window);
    } catch (...) {
        Layer::restoreCurrentContext();
        throw;
    }
    drawing.width = view->width;
    drawing.height = view->height;
    return true;
}

void buffersMade(WindowHandle window) noexcept
{
    // The window's contexts start at this size. Without the memory for the record, the next drawing
    // is taken to be at the size the drawable has then.
    try {
        if (const std::optional<TRect> drawable = Layer::drawableRect(window)) {
            DrawingContext& drawing = drawingContexts()[window];
            drawing.width = drawable->right - drawable->left;
            drawing.height = drawable->bottom - drawable->top;
        }
    } catch (const std::bad_alloc&) {
    }
}

void releaseDrawing(WindowHandle window)
{
    auto found = drawingContexts().find(window);
    if (found == drawingContexts().end())
        return;
    // The texture goes with its context, which nothing shares.
    if (found->second.context)
        backend().deleteContext(found->second.context);
    drawingContexts().erase(found);
}

} // namespace WindowMenus

} // namespace Platform
