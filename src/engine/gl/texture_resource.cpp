// The selected archive entry as a GL texture, decoded and uploaded once.
#include "engine/gl/texture_resource.h"

namespace Engine {

GL::Texture* TextureResource<OpenGL>::getTexture()
{
    STAentry* entry = selectedEntry();
    if (!entry)
        return nullptr;
    if (entry->texture)
        return static_cast<GL::Texture*>(entry->texture.get());
    auto* texture = new GL::Texture;
    texture->reset();
    entry->texture.reset(texture);

    if (entry->faceCount == 6) {
        GenericImage* faces[6];
        if (!decodeFaces(faces))
            return nullptr;
        const GenericImage* const constFaces[6] = {faces[0], faces[1], faces[2],
                                                   faces[3], faces[4], faces[5]};
        texture->loadCube(constFaces, 3);
    } else {
        const GenericImage* face = decodeFace(0);
        if (!face)
            return nullptr;
        texture->load(face->data(), face->width(), face->height(), face->channels(), 1.0f, 3);
    }
    return texture;
}

} // namespace Engine
