// The index registry of the tracks: unique indices handed out from a wrapping counter.
#include "container/hashtable.h"

#include "general/exception.h"

#include <string>

unsigned IndexRegistry::add(App::BaseEntity* entity)
{
    unsigned index = next;
    // Indices registered through the other overload don't advance the counter, so the search must
    // step over them.
    while (entities.locate(index)->occupied) {
        ++index;
        if (index == noIndex)
            index = 0;
    }
    // Handing out 0xFFFFFFFE restarts the counter at 0, which keeps noIndex out of next.
    next = index + 1 == noIndex ? 0 : index + 1;
    entities.find(index, true)->value() = entity;
    return index;
}

void IndexRegistry::add(unsigned index, App::BaseEntity* entity)
{
    bool created = false;
    IndexTable<App::BaseEntity*>::Carrier* slot = entities.find(index, true, &created);
    // Throwing before the store leaves the entity already registered under the index in place.
    if (!created)
        throw Except::Program::UniquenessViolation(
            ("Index " + std::to_string(index) + " already in use").c_str());
    slot->value() = entity;
}

App::BaseEntity* IndexRegistry::lookup(unsigned index) const
{
    // An absent index leaves this null untouched, making it the result.
    App::BaseEntity* entity = nullptr;
    entities.query(index, entity);
    return entity;
}

void IndexRegistry::remove(unsigned index)
{
    IndexTable<App::BaseEntity*>::Carrier* slot = entities.find(index, false);
    // For an absent index the probe ends on an unoccupied slot.
    if (!slot->occupied)
        throw Except::Program::ParameterFault(("Index " + std::to_string(index) + " was not in use").c_str());
    entities.erase(slot);
}
