// The mipmap reference of the start-up benchmark: the bare window program's window, then the
// console's two textures as the editor loads them (the archive's "backgrnd" and
// "resources/icon_top.png"), with the editor's mipmapped filter or, given "plain", without mipmaps;
// clears and swaps once, prints "ready" and waits to be ended.
#include "engine/gl/extensions.h"
#include "engine/gl/texture.h"
#include "image/generic_image.h"
#include "image/image_format.h"
#include "image/texture_archive.h"
#include "reference_window.h"

#include <cstring>

int main(int argc, char** argv)
{
    const unsigned filter = argc > 1 && std::strcmp(argv[1], "plain") == 0 ? 1 : 3;
    const Platform::WindowHandle window = openBareWindow();
    if (window == Platform::WindowHandle::None)
        return 1;
    // The entry points the console window loads.
    Engine::Extension::initialize(window);
    Engine::Extension::load(0x491 | 0x64D5);
    TextureArchive archive;
    GenericImage frame;
    if (!archive.open("archive.mta") || !archive.select("backgrnd"))
        return 1;
    const GenericImage* background = archive.face(0);
    ImageFormat::loadFile("resources/icon_top.png", frame);
    if (!background)
        return 1;
    Engine::GL::Texture backgroundTexture, frameTexture;
    backgroundTexture.load(background->data(), background->width(), background->height(),
                           std::uint8_t(background->channels()), 1.0f, filter);
    frameTexture.load(frame.data(), frame.width(), frame.height(), std::uint8_t(frame.channels()), 1.0f,
                      filter);
    return swapOnceAndWait(window);
}
