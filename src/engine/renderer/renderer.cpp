// Lights and light groups: creation, placement, discarding and the group bookkeeping of the light
// manager. The GL side (slots, sending) is the display's.
#include "engine/renderer/renderer.h"

#include "general/assertion.h"
#include "general/system.h"
#include "math/vector.h"

#include <memory>

namespace Engine {

// ---- lights -------------------------------------------------------------------------------------

Light::Light(List::Vector<Light>* owningGroup, VisualInterface* owningRenderer)
    : indexInGroup(owningGroup->count()), group(owningGroup), owner(owningRenderer)
{
}

void Light::setPosition(const float (&newPosition)[3])
{
    for (int i = 0; i < 3; ++i)
        position[i] = newPosition[i];
    // A direct light's position is a direction, so it is kept at unit length: (0, 3, 4) is stored
    // as (0, 0.6, 0.8). Other types keep the coordinates as given.
    if (type == Direct)
        Vec::normalize(position);
    // A light that cannot be sent now only records the change in the flag; the stored position is
    // already the new one.
    if (sendable())
        owner->updateLightPosition(this);
    else
        positionDirty = true;
}

// A spot light stores the normalized direction and keeps its position; any other type is moved
// through setPosition to the negated vector. With (0, -2, 0) a direct light ends at (0, 1, 0) and
// an omni light at (0, 2, 0).
void Light::setDirection(float x, float y, float z)
{
    if (type == Spot) {
        spotDirection[0] = x;
        spotDirection[1] = y;
        spotDirection[2] = z;
        Vec::normalize(spotDirection);
        if (sendable())
            owner->updateLight(this);
        else
            attributesDirty = true;
        return;
    }
    const float opposite[3] = {-x, -y, -z};
    setPosition(opposite);
}

void Light::setDirection(const float (&direction)[3])
{
    setDirection(direction[0], direction[1], direction[2]);
}

// ---- light groups -------------------------------------------------------------------------------

VisualInterface::VisualInterface() : activeGroup(groups.define(0)) {}

Light* VisualInterface::createLight(bool enable)
{
    // The constructor runs before the append and takes the group's count as the index, so the
    // third light gets index 2.
    Light* light = activeGroup->append(std::make_unique<Light>(activeGroup, this));
    if (enable && light->slot == -1)
        enableLight(light);
    return light;
}

void VisualInterface::discardLight(Light* light)
{
    // The stored index must lead back to the same light, because the erase below goes by index and
    // would otherwise remove a different one.
    if (light->group->at(light->indexInGroup) != light) {
        VESTREL_FATAL("bad light");
        return;
    }
    if (light->slot != -1)
        light->owner->disableLight(light);
    List::Vector<Light>& group = *light->group;
    const unsigned index = light->indexInGroup;
    group.erase(index);
    // Later lights have moved down by one, so their indices are rewritten: erasing index 1 of 4
    // turns 2 and 3 into 1 and 2.
    for (unsigned i = index; i < group.count(); ++i)
        group.at(i)->indexInGroup = i;
}

void VisualInterface::discardAllLights()
{
    for (Light* light : *activeGroup)
        if (light->slot != -1)
            disableLight(light);
    activeGroup->clear();
}

void VisualInterface::resetLighting()
{
    if (System::terminating)
        return;
    for (unsigned i = 0; i < groups.capacity(); ++i) {
        const auto& slot = groups.slot(i);
        if (!slot.occupied)
            continue;
        for (Light* light : *slot.value())
            if (light->slot != -1)
                disableLight(light);
    }
    // Group 0 stays, emptied, and the others go: a window resets its lighting as it is destroyed, so this
    // needs no memory.
    for (unsigned i = 0; i < groups.capacity();) {
        auto& slot = groups.slot(i);
        // Group 0 is stepped over and each erase removes one entry, so the restarted walk comes to
        // an end.
        if (!slot.occupied || slot.key == 0) {
            ++i;
            continue;
        }
        // The erase may move entries between slots: the walk starts again.
        const std::unique_ptr<LightGroup> group(slot.value());
        groups.erase(&slot);
        i = 0;
    }
    activeGroupId = 0;
    nextGroupId = 1;
    if (auto* first = groups.locate(0); first->occupied) {
        activeGroup = first->value();
        activeGroup->clear();
    } else
        activeGroup = groups.define(0);
}

unsigned VisualInterface::createLightGroup()
{
    const unsigned id = nextGroupId++;
    groups.define(id);
    return id;
}

void VisualInterface::discardLightGroup(unsigned id)
{
    if (id == 0)
        return;
    auto* slot = groups.locate(id);
    if (!slot->occupied)
        return;
    LightGroup* group = slot->value();
    groups.erase(slot);
    // activeGroup must not keep pointing at the group deleted below, so group 0 is selected first.
    if (group == activeGroup)
        selectLightGroup(0);
    for (Light* light : *group)
        if (light->slot != -1)
            disableLight(light);
    delete group;
}

} // namespace Engine
