// Lights and the light manager every window's renderer has: lights live in numbered groups, one
// group is active, and only the enabled lights of the active group occupy GL light slots.
#pragma once

#include "container/hashtable.h"
#include "container/object_list.h"

#include <cstdint>

namespace Engine {

class VisualInterface;

class Light
{
public:
    enum Type : std::int32_t
    {
        Direct = 1, // infinitely far: the position is the unit direction towards the light
        Omni = 2,
        Spot = 3,
    };

    // GL light slot while the group is active; -1 when disabled. In an inactive group any other
    // value only marks the light enabled.
    std::int32_t slot = -1;
    unsigned indexInGroup;
    List::Vector<Light>* group;
    VisualInterface* owner;
    bool positionDirty = false;
    bool attributesDirty = false;
    Type type = Omni;
    float position[3] = {0, 0, 0};
    float spotDirection[3] = {1, 0, 0};
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {1, 1, 1, 1};
    float specular[4] = {1, 1, 1, 1};
    float spotCutoff = 180;
    std::uint8_t spotExponent = 0;
    float constantAttenuation = 1;
    float linearAttenuation = 0;
    float quadraticAttenuation = 0;

    // indexInGroup is the group's current size: the creator appends the light right after.
    Light(List::Vector<Light>* group, VisualInterface* owner);
    virtual ~Light() = default;

    // Enabled, in its owner's active group, and the owner's lighting is on.
    bool sendable() const;
    void setPosition(const float (&position)[3]);
    // Where the light shines to: a spot light's direction; a direct or omni light is placed opposite.
    void setDirection(float x, float y, float z);
    void setDirection(const float (&direction)[3]);
};

using LightGroup = List::Vector<Light>;

class VisualInterface
{
public:
    std::uint32_t activeGroupId = 0;
    std::uint32_t nextGroupId = 1;
    IndexContainer<LightGroup> groups;
    LightGroup* activeGroup;

    VisualInterface();
    VisualInterface(const VisualInterface&) = delete;
    VisualInterface& operator=(const VisualInterface&) = delete;

    // The operations in slot order; the first is not a destructor (no object is deleted through
    // this interface).
    virtual void enableLight(Light* light) = 0;
    virtual void disableLight(Light* light) = 0;
    virtual void updateLight(Light* light) = 0;
    virtual void updateLightPosition(Light* light) = 0;
    virtual Light* createLight(bool enable);
    virtual void discardLight(Light* light);
    virtual void discardAllLights();
    // Every light disabled and deleted, every group gone but group 0, which is left empty and active;
    // allocates nothing.
    virtual void resetLighting();
    virtual bool selectLightGroup(unsigned id) = 0;

    // A new empty group, not selected; ids are never reused.
    unsigned createLightGroup();
    // Nothing for group 0 or an unknown id.
    void discardLightGroup(unsigned id);

protected:
    ~VisualInterface() = default;
};

} // namespace Engine
