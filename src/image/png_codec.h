// PNG through libpng, shared by the PNG file format and by the PNG payloads of stored images: reads
// every colour type and bit depth into 8-bit samples, writes 8-bit grey or colour, with or without
// alpha. Errors inside libpng never unwind its frames as exceptions: they come back as false results
// with a text.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

class GenericImage;

namespace PngCodec {

// How the PNG's rows map onto the image, which holds its bottom row first.
enum class RowOrder
{
    // The PNG's first row is the top of the picture, the image's last (image files).
    TopRowFirst,
    // The PNG's first row is the image's first (stored fields; a viewer shows them upside down).
    AsInMemory,
};

inline constexpr std::size_t errorTextSize = 256;

// One libpng read of a PNG from an open file or from bytes in memory.
class Reader
{
public:
    explicit Reader(std::FILE* file);
    Reader(const unsigned char* bytes, std::size_t length);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // False, with errorText() telling why, when libpng or a check refuses the PNG; tooLarge() then
    // tells whether it was the system's image size limit. Samples below 8 bits are unpacked (grey
    // scaled up), 16-bit samples keep their high byte, palette indices are looked up and checked.
    bool read(GenericImage& image, RowOrder order);
    const char* errorText() const { return message; }
    bool tooLarge() const { return overLimit; }
    // The size the PNG's header gave, once read: 1 to 4 channels, a palette counting as 3.
    unsigned width() const { return headerWidth; }
    unsigned height() const { return headerHeight; }
    unsigned channels() const { return headerChannels; }

private:
    bool decode(GenericImage& image, RowOrder order);
    bool refuse(const char* text);
    static void serve(void* png, unsigned char* target, std::size_t count);

    void* png = nullptr;
    void* info = nullptr;
    std::FILE* file = nullptr;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;
    bool overLimit = false;
    unsigned headerWidth = 0;
    unsigned headerHeight = 0;
    unsigned headerChannels = 0;
    char message[errorTextSize] = {};
    // Kept here, not in the frames that libpng's error jump skips.
    std::vector<unsigned char*> rows;
    std::vector<unsigned char> indices;
};

// The steps a write passes, for callers that trace them.
enum class WriteStep
{
    Header,
    Rows,
};

// One libpng write of an image of 1 to 4 channels to an open file or to a memory sink.
class Writer
{
public:
    // Takes count bytes of PNG output for the context given to write; false when it cannot (the write
    // then fails).
    using Sink = bool (*)(void* context, const unsigned char* bytes, std::size_t count);
    using StepObserver = void (*)(WriteStep step);

    Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // False, with errorText() telling why, when libpng or the file or sink fails.
    bool write(const GenericImage& image, std::FILE* file, int level, RowOrder order);
    bool write(const GenericImage& image, Sink sink, void* sinkContext, int level, RowOrder order,
               StepObserver observer = nullptr);
    const char* errorText() const { return message; }

private:
    bool encode(const GenericImage& image, int level, RowOrder order, StepObserver observer);
    static void deliver(void* png, unsigned char* bytes, std::size_t count);

    void* png = nullptr;
    void* info = nullptr;
    Sink sink = nullptr;
    void* sinkContext = nullptr;
    char message[errorTextSize] = {};
    // Kept here, not in the frames that libpng's error jump skips.
    std::vector<unsigned char*> rows;
};

} // namespace PngCodec
