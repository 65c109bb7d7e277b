// The editor entities of a CGS document's animations: an animator (top-level, or a wheel's rotation or
// suspension animator) and one trace of it. Each owns a console folder whose commands carry it.
#pragma once

#include "app/base_entity.h"
#include "geometry/cgs.h"

namespace App {

class CGSFile;

class Animator : public BaseEntity
{
public:
    // The kinds of animator.
    static constexpr unsigned WheelRotation = 1, WheelSuspension = 2, TopLevel = 3;
    // The type key of the commands that carry an animator.
    static const int tag;

    Animator(CGSFile* document, unsigned kind, unsigned index,
             CGS::SubGeometryA<CGS::StdDef>* owner = nullptr);

    // The animator record the entity stands for.
    CGS::AnimatorA<CGS::StdDef>& getTarget();
    // The animator's folder below the focus with its trace and step folders; the focus stays.
    void createTree() override;

    CGSFile* document;
    CGS::SubGeometryA<CGS::StdDef>* owner;
    unsigned kind;
    unsigned index;
};

class Trace : public BaseEntity
{
public:
    // The kinds of trace.
    static constexpr unsigned ObjectTrace = 0, AcceleratorTrace = 1, WheelTrace = 2;
    // The type key of the commands that carry a trace.
    static const int tag;

    Trace(Animator* animator, unsigned kind, unsigned index);

    Animator* animator;
    unsigned kind;
    unsigned index;
};

// The seconds "play" runs for an animator of the duration: 0 for one that is not finite or not
// positive, at most 600.
double playbackSeconds(double duration);

// The entity the running command carries under the key, or null.
template <typename T> T* runningEntity()
{
    const CLI::Command* command = CLI::interpretor().executingCommand;
    if (!command || command->attachment.typeKey != &T::tag)
        return nullptr;
    return dynamic_cast<T*>(static_cast<BaseEntity*>(command->attachment.object));
}

} // namespace App
