// The selected archive entry as a GL texture, decoded and uploaded once.
#include "engine/gl/texture_resource.h"

#include "general/exception.h"

#include <cerrno>
#include <memory>

namespace Engine {

GL::Texture* TextureResource<OpenGL>::getTexture()
{
    STAentry* entry = selectedEntry();
    if (!entry)
        return nullptr;
    if (entry->texture)
        return static_cast<GL::Texture*>(entry->texture.get());
    auto texture = std::make_unique<GL::Texture>();
    texture->reset();
    GL::Texture* const made = texture.get();
    // Kept in the entry once its making is over, unless it failed for lack of memory: the next request
    // then tries again.
    const auto keep = [&] { entry->texture = std::move(texture); };

    try {
        if (entry->faceCount == 6) {
            GenericImage* faces[6];
            if (!decodeFaces(faces)) {
                keep();
                return nullptr;
            }
            const GenericImage* const constFaces[6] = {faces[0], faces[1], faces[2],
                                                       faces[3], faces[4], faces[5]};
            made->loadCube(constFaces, 3);
        } else {
            const GenericImage* face = decodeFace(0);
            if (!face) {
                keep();
                return nullptr;
            }
            made->load(face->data(), face->width(), face->height(), face->channels(), 1.0f, 3);
        }
    } catch (const Except::Exception& fault) {
        if (fault.systemError() != ENOMEM)
            keep();
        throw;
    }
    keep();
    return made;
}

} // namespace Engine
