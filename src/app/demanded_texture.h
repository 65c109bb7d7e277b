// Textures the drawing makes when it first needs them: from a file, a picture of their own, or the
// texture archive. One that finds no memory (the driver's or the heap's) is made again at its next use,
// with one line for each run of refusals; any other failure, such as a file that cannot be read, says
// its line once and is final.
#pragma once

#include "engine/gl/texture.h"
#include "engine/gl/texture_resource.h"
#include "string/str_class.h"

#include <exception>
#include <functional>

namespace App {

// Whether a fault met while a texture was made is a lack of memory: a failed allocation, or a fault of
// the system's own with ENOMEM (the driver's GL_OUT_OF_MEMORY among them).
bool isLackOfMemory(const std::exception& fault);

// What a texture made on demand remembers of its failures: whether one was final, and whether the run of
// refusals for memory it is in has said its line.
class TextureDemand
{
public:
    // Fills the texture (as Engine::GL::Texture::load does, and throws as it does).
    using Making = std::function<void(Engine::GL::Texture& texture)>;
    // Says the line of a failure, given its reason: "out of memory", or the fault's own text.
    using Telling = std::function<void(const StringTemplate<char>& reason)>;

    // Makes the texture unless it is made or has failed for good; the texture, empty while it is not made.
    Engine::GL::Texture& meet(Engine::GL::Texture& texture, const Making& make, const Telling& tell);
    // Forgets a failure and its line: the next meet tries again.
    void forget();

private:
    bool final = false;
    bool refusalTold = false;
};

// A texture with its demand.
class DemandedTexture
{
public:
    Engine::GL::Texture& get(const TextureDemand::Making& make, const TextureDemand::Telling& tell)
    {
        return demand.meet(texture, make, tell);
    }
    // For a texture whose GL name went with its context: forgets it with its failures.
    void forget()
    {
        texture.reset();
        demand.forget();
    }

    Engine::GL::Texture texture;

private:
    TextureDemand demand;
};

// Says the line of a texture that finds no memory once for a run of refusals: tells, unless told already,
// and remembers it. A texture that is made (any other answer) ends the run.
class RefusalLine
{
public:
    // The answer of a request of the texture: made (true) or refused for lack of memory (false).
    void record(bool made, const std::function<void()>& tell);

private:
    bool told = false;
};

// The archive's selected texture, made on its first request (TextureResource::getTexture); null while it
// is not made. A request that finds no memory says its line through the refusal line, and the next
// request tries again; any other fault is thrown.
Engine::GL::Texture* archiveTexture(Engine::TextureResource<Engine::OpenGL>& archive, RefusalLine& line,
                                    const std::function<void()>& tell);

} // namespace App
