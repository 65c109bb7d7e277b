// Textures made on demand and made again after a lack of memory, with one line for each run of refusals.
#include "app/demanded_texture.h"

#include "general/exception.h"

#include <cerrno>
#include <new>

namespace App {

// Makes textures at their first use and sorts faults into two kinds. A lack of memory leaves the
// next use free to try again; any other fault is kept as final by TextureDemand and thrown on by
// archiveTexture. One flag per run of refusals holds the message to a single line until a success,
// or forget() in TextureDemand, clears it.
bool isLackOfMemory(const std::exception& fault)
{
    // An Except::Exception is judged by its system error alone, and other faults by their type.
    if (const auto* systemFault = dynamic_cast<const Except::Exception*>(&fault))
        return systemFault->systemError() == ENOMEM;
    return dynamic_cast<const std::bad_alloc*>(&fault) != nullptr;
}

Engine::GL::Texture& TextureDemand::meet(Engine::GL::Texture& texture, const Making& make,
                                         const Telling& tell)
{
    if (!texture.isEmpty() || final)
        return texture;
    try {
        make(texture);
        refusalTold = false;
    } catch (const std::exception& fault) {
        if (!isLackOfMemory(fault)) {
            final = true;
            tell(fault.what());
        } else if (!refusalTold) {
            refusalTold = true;
            tell("out of memory");
        }
    }
    return texture;
}

void TextureDemand::forget()
{
    final = false;
    refusalTold = false;
}

void RefusalLine::record(bool made, const std::function<void()>& tell)
{
    if (made) {
        told = false;
        return;
    }
    if (!told)
        tell();
    // Set after tell returns, so a tell that throws leaves the line still to be said.
    told = true;
}

Engine::GL::Texture* archiveTexture(Engine::TextureResource<Engine::OpenGL>& archive, RefusalLine& line,
                                    const std::function<void()>& tell)
{
    Engine::GL::Texture* texture = nullptr;
    try {
        texture = archive.getTexture();
    } catch (const std::exception& fault) {
        if (!isLackOfMemory(fault))
            throw;
        line.record(false, tell);
        return nullptr;
    }
    line.record(true, tell);
    return texture && !texture->isEmpty() ? texture : nullptr;
}

} // namespace App
