// The index registry of the tracks: unique indices handed out from a wrapping counter.
#include "container/hashtable.h"

#include "general/exception.h"

unsigned IndexRegistry::add(BaseEntity* entity)
{
    unsigned index = next;
    while (entities.locate(index)->occupied) {
        ++index;
        if (index == noIndex)
            index = 0;
    }
    next = index + 1 == noIndex ? 0 : index + 1;
    entities.find(index, true)->value() = entity;
    return index;
}

void IndexRegistry::add(unsigned index, BaseEntity* entity)
{
    bool created = false;
    IndexTable<BaseEntity*>::Carrier* slot = entities.find(index, true, &created);
    if (!created)
        throw Except::Program::UniquenessViolation("Index " + StringTemplate<char>(index) +
                                                   " already in use");
    slot->value() = entity;
}

BaseEntity* IndexRegistry::lookup(unsigned index) const
{
    BaseEntity* entity = nullptr;
    entities.query(index, entity);
    return entity;
}

void IndexRegistry::remove(unsigned index)
{
    IndexTable<BaseEntity*>::Carrier* slot = entities.find(index, false);
    if (!slot->occupied)
        throw Except::Program::ParameterFault("Index " + StringTemplate<char>(index) + " was not in use");
    entities.erase(slot);
}
