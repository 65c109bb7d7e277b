// Fontconfig chooses the file, FreeType rasterises. The library handle and the family-to-file
// answers live for the whole process; each face owns its FreeType face and its advance cache.
#include "platform/font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

namespace Platform {

namespace {

// fonts-dejavu-core installs it; it answers when fontconfig has no configuration or no match.
constexpr const char* packagedFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int largestHeight = 2048;

struct TFaceFile
{
    std::string path;
    int index = 0;
};

// Never destroyed: faces may be opened and closed by static objects until the process ends.
FT_Library library()
{
    static FT_Library const instance = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return instance;
}

TFaceFile matchFamily(std::string_view family)
{
    static std::map<std::string, TFaceFile, std::less<>>* const matches =
        new std::map<std::string, TFaceFile, std::less<>>;
    if (auto found = matches->find(family); found != matches->end())
        return found->second;
    TFaceFile file{packagedFace, 0};
    static const bool initialized = [] {
        if (!FcInit())
            return false;
        // Fontconfig keeps caches that only this frees; nothing asks it anything after exit.
        std::atexit(FcFini);
        return true;
    }();
    if (initialized) {
        FcPattern* pattern = FcPatternCreate();
        // The name is a family, never parsed: a configured "Name-12:bold" stays a family name.
        const std::string name(family);
        if (!name.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* path = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                file.path = reinterpret_cast<const char*>(path);
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                    file.index = index;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    matches->emplace(std::string(family), file);
    return file;
}

FT_Face openScalable(const TFaceFile& file)
{
    FT_Face face = nullptr;
    if (!library() || FT_New_Face(library(), file.path.c_str(), file.index, &face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return face;
}

bool applyHeight(FT_Face face, int height)
{
    if (height < 0)
        return FT_Set_Pixel_Sizes(face, 0, FT_UInt(-height)) == 0;
    // A cell height: the size at which ascender plus descender span `height` pixels.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.height = FT_Long(height) * 64;
    return FT_Request_Size(face, &request) == 0;
}

int roundedPixels(FT_Pos position)
{
    return int((position + 32) >> 6);
}

} // namespace

struct FontFace::Native
{
    FT_Face face = nullptr;
    std::unordered_map<char32_t, int> advances;
    ~Native()
    {
        if (face)
            FT_Done_Face(face);
    }
};

std::unique_ptr<FontFace> FontFace::open(std::string_view family, int height, GlyphStyle style)
{
    if (height == 0 || height < -largestHeight || height > largestHeight)
        return nullptr;
    const TFaceFile candidates[] = {matchFamily(family), {packagedFace, 0}};
    for (const TFaceFile& file : candidates) {
        auto native = std::make_unique<Native>();
        native->face = openScalable(file);
        if (!native->face || !applyHeight(native->face, height))
            continue;
        return std::unique_ptr<FontFace>(new FontFace(std::move(native), file.path, style));
    }
    return nullptr;
}

FontFace::FontFace(std::unique_ptr<Native> native, std::string file, GlyphStyle style)
    : native_(std::move(native)), file_(std::move(file)), style_(style)
{
    const FT_Size_Metrics& metrics = native_->face->size->metrics;
    // Hinted metrics are whole pixels already; rounding up keeps unhinted ones from clipping.
    ascent_ = int((metrics.ascender + 63) >> 6);
    descent_ = int((-metrics.descender + 63) >> 6);
}

FontFace::~FontFace() = default;

bool FontFace::hasGlyph(char32_t codePoint) const
{
    return FT_Get_Char_Index(native_->face, codePoint) != 0;
}

namespace {

FT_Int32 loadFlags(GlyphStyle style)
{
    return style == GlyphStyle::Mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT;
}

} // namespace

int FontFace::advance(char32_t codePoint)
{
    if (auto found = native_->advances.find(codePoint); found != native_->advances.end())
        return found->second;
    FT_Face face = native_->face;
    int result = 0;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, codePoint), loadFlags(style_)) == 0)
        result = roundedPixels(face->glyph->advance.x);
    native_->advances.emplace(codePoint, result);
    return result;
}

TGlyphImage FontFace::render(char32_t codePoint)
{
    TGlyphImage image;
    image.advance = advance(codePoint);
    FT_Face face = native_->face;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0 || FT_Load_Glyph(face, index, loadFlags(style_)) != 0)
        return image;
    const FT_Render_Mode mode = style_ == GlyphStyle::Mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_LIGHT;
    if (FT_Render_Glyph(face->glyph, mode) != 0)
        return image;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const FT_Pixel_Mode expected = style_ == GlyphStyle::Mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
    if (bitmap.pixel_mode != expected || bitmap.width == 0 || bitmap.rows == 0)
        return image;
    image.width = int(bitmap.width);
    image.height = int(bitmap.rows);
    image.left = face->glyph->bitmap_left;
    image.top = face->glyph->bitmap_top;
    const std::size_t rowBytes = style_ == GlyphStyle::Mono ? (bitmap.width + 7) / 8 : bitmap.width;
    image.pixels.resize(rowBytes * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // The pitch is negative for bottom-up bitmaps; either way row 0 is the top row.
        const unsigned char* source =
            bitmap.pitch >= 0 ? bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch
                              : bitmap.buffer + std::ptrdiff_t(bitmap.rows - 1 - row) * -bitmap.pitch;
        std::copy(source, source + rowBytes, image.pixels.begin() + std::ptrdiff_t(row * rowBytes));
    }
    return image;
}

} // namespace Platform
