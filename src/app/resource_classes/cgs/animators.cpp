// Animators of a CGS document: the animator and trace entities, their folders with one folder per step
// bound to the step records, the commands that create, rename, revert, delete and trace, and playback.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/click_clock.h"
#include "app/resource_classes/cgs/whole_edits.h"
#include "general/assertion.h"
#include "string/convert.h"
#include "string/name64.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <type_traits>

namespace App {

// Builds the console folders of a document's animators, their traces and steps, and carries out
// the commands typed in them. createTree attaches the entity to its commands under the address of
// its tag; the document's calls get it back with runningEntity and find the record through the
// stored kind and index. Calls that add or remove records check their input first, then run
// prepareGeometryChange, the edit and refreshAfterGeometryChange in that order. Revert and rename
// keep the arrays as they are and rebuild just the one animator's folder. Step variables point
// straight into the step records, so folders must not outlive the storage they were built from.
const int Animator::tag = 0;
const int Trace::tag = 0;

namespace {

using AnimatorRecord = CGS::AnimatorA<CGS::StdDef>;

// The decimal text of the 64-bit name of the text, by which animators name their parts.
StringTemplate<char> decimalName(const StringTemplate<char>& name)
{
    StringTemplate<char> text;
    text.setInt64(stringToName64(name));
    return text;
}

// Calls the function with the trace record the entity stands for.
template <typename F> void withTrace(Trace& trace, F function)
{
    // The record is looked up by index at each call and the entity keeps no pointer to it, so a
    // moved array does no harm, but a shifted index would reach the wrong trace.
    AnimatorRecord& animator = trace.animator->getTarget();
    switch (trace.kind) {
    case Trace::ObjectTrace:
        function(animator.objectTraces[trace.index]);
        break;
    case Trace::AcceleratorTrace:
        function(animator.acceleratorTraces[trace.index]);
        break;
    // Wheel traces take the default branch, as does any kind other than the two above.
    default:
        function(animator.wheelTraces[trace.index]);
        break;
    }
}

// Sets just the name of the new trace; the target that isTraced compares is not set here.
template <typename T> void appendTrace(Array<T, Strategy::Adopt>& traces, const StringTemplate<char>& name)
{
    appendWhole(traces, [&name](T& trace) { trace.name = name; });
}

// The step is read after the array has been resized, so it must not be an element of that same
// array; the callers pass a local one.
template <unsigned N> void appendStep(Array<CGS::TStep<N>, Strategy::Copy>& steps, const CGS::TStep<N>& step)
{
    steps.resizePreserveContent(steps.count() + 1);
    steps[steps.count() - 1] = step;
}

// Defines the variable in the folder that has the focus, so the step's folder must be entered
// first. The variable holds the field's address, not a copy: the record has to stay in place for
// as long as the folder exists.
void defineRef(const char* name, double* field, CGSFile* document)
{
    CLI::Interpretor& cli = CLI::interpretor();
    cli.defineVariable(cli.focus, std::make_unique<Ref<double>>(name, field, document));
}

// Takes the address of the first of three consecutive doubles.
void defineVector(const char* name, double* field, CGSFile* document)
{
    CLI::Interpretor& cli = CLI::interpretor();
    cli.defineVariable(cli.focus, std::make_unique<VectorRef<double, 3>>(name, field, document));
}

// The six channels are two vectors laid end to end: 0 to 2 are the translation, 3 to 5 the
// rotation. Both slope arrays are split the same way, so rotation_slope1 starts at slope1[3].
void defineStep(CGS::TStep<6>& step, CGSFile* document)
{
    defineRef("begin", &step.begin, document);
    defineRef("end", &step.end, document);
    defineVector("translate", step.value, document);
    defineVector("rotate", step.value + 3, document);
    defineVector("translation_slope0", step.slope0, document);
    defineVector("rotation_slope0", step.slope0 + 3, document);
    defineVector("translation_slope1", step.slope1, document);
    defineVector("rotation_slope1", step.slope1 + 3, document);
}

// Channel 0 is the acceleration and channel 1 the brake in the value and in both slopes;
// brake_slope1, for instance, is slope1[1]. The overload is picked by the channel count of the
// trace's steps.
void defineStep(CGS::TStep<2>& step, CGSFile* document)
{
    defineRef("begin", &step.begin, document);
    defineRef("end", &step.end, document);
    defineRef("acceleration", step.value, document);
    defineRef("brake", step.value + 1, document);
    defineRef("acceleration_slope0", step.slope0, document);
    defineRef("acceleration_slope1", step.slope1, document);
    defineRef("brake_slope0", step.slope0 + 1, document);
    defineRef("brake_slope1", step.slope1 + 1, document);
}

void defineStep(CGS::TStep<1>& step, CGSFile* document)
{
    defineRef("begin", &step.begin, document);
    defineRef("end", &step.end, document);
    defineRef("acceleration", step.value, document);
    defineRef("acceleration_slope0", step.slope0, document);
    defineRef("acceleration_slope1", step.slope1, document);
}

// A command of the focus folder that carries the entity under its kind's key.
template <typename E, typename F> void defineCarried(E* entity, const char* spec, F function)
{
    // The tag's address tells the entity kinds apart; its value is 0 for both. Where no command
    // was made, there is nothing to attach to.
    if (CLI::Command* command = CLI::interpretor().defineCommand(spec, function))
        command->attachment = {&E::tag, entity};
}

// The folder of the trace kind with one folder per trace and its steps, then the kind's add command.
template <typename T>
void createTraceFolders(Animator* animator, const char* folderName, unsigned kind,
                        Array<T, Strategy::Adopt>& records, const char* addSpec)
{
    // Works below the focus, which must be the animator's folder, and leaves the focus there
    // again. A created folder takes the focus, so each successful createFolder is matched by a
    // focusParent and each failed one skips it; an extra focusParent would put the folders that
    // follow one level too high.
    CLI::Interpretor& cli = CLI::interpretor();
    CGSFile* document = animator->document;
    if (!cli.createFolder(folderName)) {
        VESTREL_FATAL(
            (StringTemplate<char>("[cli.createFolder(\"") + folderName + "\")] evaluates to NULL").c_str());
        return;
    }
    for (unsigned i = 0; i < records.count(); ++i) {
        // The document owns the entity. The raw pointer taken next stays good while the vector
        // grows, as only the unique_ptr moves. The index i ties the entity to records[i] and holds
        // until a trace before it is removed.
        document->traces.push_back(std::make_unique<Trace>(animator, kind, i));
        Trace* trace = document->traces.back().get();
        trace->folder = cli.createFolder(records[i].name);
        if (!trace->folder)
            continue;
        for (unsigned j = 0; j < records[i].steps.count(); ++j) {
            // Folders are named step0, step1 and so on by array position; deleteStepCall turns the
            // same number back into the index.
            if (!cli.createFolder("step" + StringTemplate<char>(j)))
                continue;
            defineStep(records[i].steps[j], document);
            cli.focusParent();
        }
        // The focus is on the trace's folder again here, beside its step folders. The lambda
        // captures the document alone; which trace is meant comes from the command's attachment.
        defineCarried(trace, "delete step",
                      [document](const StringTemplate<char>& step) { document->deleteStepCall(step); });
        defineCarried(trace, "add", [document] { document->addStepCall(); });
        defineCarried(trace, "updateSlopes", [document] { document->updateSlopesCall(); });
        cli.focusParent();
    }
    // The add command sits in the kind's folder, next to the traces, and carries the animator,
    // since the trace it is to make does not exist yet. The wheel form takes two more arguments
    // for a first step.
    if (kind == Trace::WheelTrace)
        defineCarried(
            animator, addSpec,
            [document](const StringTemplate<char>& name, const StringTemplate<char>& accel,
                       const StringTemplate<char>& brake) { document->traceWheelCall(name, accel, brake); });
    else if (kind == Trace::ObjectTrace)
        defineCarried(animator, addSpec,
                      [document](const StringTemplate<char>& name) { document->traceObjectCall(name); });
    else
        defineCarried(animator, addSpec,
                      [document](const StringTemplate<char>& name) { document->traceAcceleratorCall(name); });
    cli.focusParent();
}

// The part named by the decimal text of the argument's 64-bit name; null after the message when the
// argument is blank or names none.
template <typename Lookup>
auto findPart(const StringTemplate<char>& argument, const char* kind, Lookup lookup)
    -> decltype(lookup(argument))
{
    // The argument is trimmed before it is turned into a 64-bit name, so blanks around it do not
    // change the lookup. The messages show the text as typed, not its decimal form.
    const StringTemplate<char> name = argument.trimmed();
    if (!name.length()) {
        consolePrint("Missing argument");
        return nullptr;
    }
    auto* part = lookup(decimalName(name));
    if (!part)
        consolePrint("Unable to find " + StringTemplate<char>(kind) + " '" + name + "'");
    return part;
}

// Compares the targets by address, so a trace without a target never matches the non-null part the
// callers pass.
template <typename T, typename Part> bool isTraced(const Array<T, Strategy::Adopt>& traces, const Part* part)
{
    for (const T& trace : traces)
        if (trace.target == part)
            return true;
    return false;
}

// Builds the animator's folder again under its parent after its record changed, the focus back on the
// path where it was or on the new folder. Where memory runs short, the document is held until its folders
// are completed (the animator entity goes with the others).
void rebuildFolder(CGSFile& document, Animator& animator, const StringTemplate<char>& focusPath)
{
    CLI::Interpretor& cli = CLI::interpretor();
    // Read before the erase, which destroys the folder that knows its parent. An animator without
    // a folder has nothing to rebuild.
    CLI::Folder* parent = animator.folder ? animator.folder->parent : nullptr;
    if (!parent)
        return;
    // The old folder goes first, so that its name is free for the new one. The pointer is cleared
    // at once: if the build fails, the entity must not keep the address of a deleted folder.
    CLI::Folder::erase(animator.folder);
    animator.folder = nullptr;
    if (!document.buildFoldersOrHold(
            [&] {
                {
                    // createTree builds below the focus, hence the parent is focused for it. The
                    // scope has to end before the focus is chosen below, or its end would
                    // overwrite that choice.
                    const CLI::FocusScope inParent(cli, parent);
                    animator.createTree();
                }
                // After a rename, a path that led through the old folder name no longer exists,
                // and the focus falls back to the new folder. A focus elsewhere is found again by
                // its path.
                if (!cli.changeFolder(focusPath) && animator.folder)
                    cli.focus = animator.folder;
            },
            focusPath))
        return;
    showBestEffort([] { refreshFocusDisplay(); });
}

} // namespace

double playbackSeconds(double duration)
{
    // A longer or unknown duration would hold the program.
    constexpr double maximum = 600;
    // 12.5 stays 12.5, 900 becomes 600, and -2 and NaN give 0. The finite test matters for
    // infinity, which min alone would turn into 600.
    return std::isfinite(duration) && duration > 0 ? std::min(duration, maximum) : 0;
}

// ---- entities ---------------------------------------------------------------------------------------

Animator::Animator(CGSFile* document, unsigned kind, unsigned index, CGS::SubGeometryA<CGS::StdDef>* owner)
    : BaseEntity("Animator", 14, document), document(document), owner(owner), kind(kind), index(index)
{
}

// The two wheel kinds read through the owner, which must then be set; a top-level animator needs
// just the document. The reference points into an array, so fetch it again after anything that
// adds or removes animators or wheels.
AnimatorRecord& Animator::getTarget()
{
    switch (kind) {
    case WheelRotation:
        return owner->wheel_field[index].rotationAnimator;
    case WheelSuspension:
        return owner->wheel_field[index].suspensionAnimator;
    case TopLevel:
        return document->geometry.animator_field[index];
    default:
        VESTREL_FATAL(("Unsupported type " + StringTemplate<char>(kind)).c_str());
        return document->geometry.animator_field[index];
    }
}

void Animator::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    // The target is fetched once and used for the whole build, during which no record is added or
    // removed.
    AnimatorRecord& target = getTarget();
    const StringTemplate<char> name = kind == WheelRotation     ? "rotation"
                                      : kind == WheelSuspension ? "suspension"
                                                                : target.name;
    // On failure the folder stays null, the focus has not moved, and no commands or traces are
    // made; rebuildFolder later returns early for such an animator.
    folder = cli.createFolder(name);
    if (!folder) {
        consolePrint("Unable to create animator folder of name '" + name + "'");
        return;
    }
    // A local copy lets the lambdas capture the document and not this entity; the entity reaches
    // the calls through the command's attachment.
    CGSFile* owning = document;
    defineCarried(this, "play", [owning] { owning->playAnimation(); });
    defineCarried(this, "revert", [owning] { owning->revertAnimatorCall(); });
    // A wheel's rotation and suspension animators belong to the wheel and have fixed folder names,
    // so they get neither command. The two calls check the kind again.
    if (kind == TopLevel) {
        defineCarried(this, "delete", [owning] { owning->deleteAnimatorCall(); });
        defineCarried(this, "rename new_name",
                      [owning](const StringTemplate<char>& newName) { owning->renameAnimatorCall(newName); });
    }
    createTraceFolders(this, "objects", Trace::ObjectTrace, target.objectTraces, "add object");
    createTraceFolders(this, "wheels", Trace::WheelTrace, target.wheelTraces, "add wheel accel brake");
    createTraceFolders(this, "accelerators", Trace::AcceleratorTrace, target.acceleratorTraces,
                       "add accelerator");
    cli.focusParent();
}

Trace::Trace(Animator* animator, unsigned kind, unsigned index)
    : BaseEntity("Trace", 14, animator->document), animator(animator), kind(kind), index(index)
{
}

// ---- the document's side ----------------------------------------------------------------------------

void CGSFile::createAnimatorTree()
{
    // Expects the document's folder to have the focus, and returns it there.
    CLI::Interpretor& cli = CLI::interpretor();
    if (!cli.createFolder("animators"))
        return;
    cli.defineCommand(
        "create name", [this](const StringTemplate<char>& name) { createAnimatorCall(name); },
        CLI::Completion::folders);
    // The loop index becomes the entity's index, so the entities have to be made again when
    // animators are added or removed.
    for (unsigned i = 0; i < geometry.animator_field.count(); ++i) {
        animators.push_back(std::make_unique<Animator>(this, Animator::TopLevel, i));
        animators.back()->createTree();
    }
    cli.focusParent();
}

void CGSFile::createAnimatorCall(const StringTemplate<char>& argument)
{
    const StringTemplate<char> name = argument.trimmed();
    if (!name.length()) {
        consolePrint("Missing parameter");
        return;
    }
    for (const AnimatorRecord& animator : geometry.animator_field)
        if (animator.name == name) {
            consolePrint("An animator of that name already exists");
            return;
        }
    // The text is made before the change, so running out of memory for it leaves the document
    // untouched; the print at the end is best effort for the same reason.
    const StringTemplate<char> done = "Animator '" + name + "' created";
    prepareGeometryChange();
    appendWhole(geometry.animator_field, [&name](AnimatorRecord& animator) { animator.name = name; });
    refreshAfterGeometryChange();
    consolePrintBestEffort(done);
}

void CGSFile::playAnimation()
{
    Animator* animator = runningEntity<Animator>();
    if (!animator)
        return;
    AnimatorRecord& target = animator->getTarget();
    // The loop keeps its own hold on the instance and finds the animator's player again every frame.
    std::shared_ptr<CGS::AnimatableInstance<CGS::StdDef>> playing = instance;
    if (!playing)
        return;
    CGS::AnimatorInstanceA<CGS::StdDef>* player = playing->findAnimatorInstance(&target);
    VESTREL_ASSERT(player != nullptr);
    // Rewinds the player, so a playback starts from the beginning whatever time was left in it.
    player->time = 0;
    const double duration = playbackSeconds(target.getDuration());
    consolePrintAndUpdate("Playing animation '" + target.name + "' (" +
                          StringTemplate<char>(float(duration)) + " second(s))");
    const ClickClock::Clock::time_point start = ClickClock::now();
    const auto length =
        std::chrono::duration_cast<ClickClock::Clock::duration>(std::chrono::duration<double>(duration));
    // The time is taken from the clock, not from a frame count: slow frames skip ahead and do not
    // stretch the playback. With a duration of 2, a frame drawn half a second in shows time 0.5.
    // The first pass shows time 0, and a duration of 0 makes no pass at all.
    for (ClickClock::Clock::time_point now = start; now - start < length; now = ClickClock::now()) {
        player->time = double(std::chrono::duration<float>(now - start).count());
        playing->update();
        renderNow();
    }
    // Puts the animator back at time 0 and draws once more, or the last pose played would stay on
    // the display.
    player->time = 0;
    playing->update();
    renderNow();
}

void CGSFile::revertAnimatorCall()
{
    Animator* animator = runningEntity<Animator>();
    if (!animator)
        return;
    // The path is taken as text before the rebuild, because the focused folder may be one of those
    // it deletes.
    const StringTemplate<char> focusPath = "/" + CLI::interpretor().focus->path();
    animator->getTarget().reverse();
    rebuildFolder(*this, *animator, focusPath);
    consolePrintBestEffort("Animator reverted");
}

void CGSFile::deleteAnimatorCall()
{
    Animator* animator = runningEntity<Animator>();
    // Checked here as well as in createTree: for a wheel's animator, the index counts wheels and
    // would erase an unrelated entry of animator_field.
    if (!animator || animator->kind != Animator::TopLevel)
        return;
    const unsigned index = animator->index;
    prepareGeometryChange();
    // Later animators move down: deleting 1 of 0 to 3 turns the former 2 into 1. Entities made
    // before this still hold the old indices, so none may be used to reach a record until the
    // refresh.
    geometry.animator_field.erase(index);
    refreshAfterGeometryChange();
    consolePrintBestEffort("Animator deleted");
}

void CGSFile::renameAnimatorCall(const StringTemplate<char>& argument)
{
    Animator* animator = runningEntity<Animator>();
    if (!animator || animator->kind != Animator::TopLevel)
        return;
    const StringTemplate<char> name = argument.trimmed();
    if (!name.length()) {
        consolePrint("Missing parameter");
        return;
    }
    // Names are compared and stored in decimal form here, so two spellings with the same 64-bit
    // name count as one.
    StringTemplate<char> key = decimalName(name);
    AnimatorRecord& target = animator->getTarget();
    // Renaming to the present name ends silently. It also keeps the loop below from reporting the
    // animator as a clash with itself.
    if (target.name == key)
        return;
    for (const AnimatorRecord& other : geometry.animator_field)
        if (other.name == key) {
            consolePrint("An animator of that name ('" + name64ToString(stringToName64(name)) +
                         "') already exists");
            return;
        }
    const StringTemplate<char> focusPath = "/" + CLI::interpretor().focus->path();
    // The old name comes back when the name table cannot be made for the new one.
    target.name.swap(key);
    try {
        geometry.remap(CGS::RemapAnimators);
    } catch (const std::bad_alloc&) {
        // After the first swap the key holds the old name, so a second swap restores it. The
        // folder has not been touched yet, so record and folder still agree when the exception
        // goes on.
        target.name.swap(key);
        throw;
    }
    rebuildFolder(*this, *animator, focusPath);
    consolePrintBestEffort("Animator renamed");
}

void CGSFile::traceObjectCall(const StringTemplate<char>& argument)
{
    Animator* animator = runningEntity<Animator>();
    if (!animator)
        return;
    Object* object = findPart(argument, "object",
                              [this](const StringTemplate<char>& key) { return geometry.lookupObject(key); });
    if (!object)
        return;
    AnimatorRecord& target = animator->getTarget();
    // One trace per object and animator. The refusal comes before prepareGeometryChange, so a
    // refused command changes nothing.
    if (isTraced(target.objectTraces, object)) {
        consolePrint("Object '" + object->name + "' is already mapped to a local trace");
        return;
    }
    prepareGeometryChange();
    appendTrace(target.objectTraces, object->name);
    refreshAfterGeometryChange();
}

void CGSFile::traceAcceleratorCall(const StringTemplate<char>& argument)
{
    Animator* animator = runningEntity<Animator>();
    if (!animator)
        return;
    CGS::TAccelerator<CGS::StdDef>* accelerator =
        findPart(argument, "accelerator",
                 [this](const StringTemplate<char>& key) { return geometry.lookupAccelerator(key); });
    if (!accelerator)
        return;
    // The same rule as for objects: an accelerator has at most one trace in an animator.
    AnimatorRecord& target = animator->getTarget();
    if (isTraced(target.acceleratorTraces, accelerator)) {
        consolePrint("Accelerator '" + accelerator->name + "' is already mapped to a local trace");
        return;
    }
    prepareGeometryChange();
    appendTrace(target.acceleratorTraces, accelerator->name);
    refreshAfterGeometryChange();
}

void CGSFile::traceWheelCall(const StringTemplate<char>& argument, const StringTemplate<char>& accelText,
                             const StringTemplate<char>& brakeText)
{
    Animator* animator = runningEntity<Animator>();
    if (!animator)
        return;
    CGS::TWheel<CGS::StdDef>* wheel = findPart(
        argument, "wheel", [this](const StringTemplate<char>& key) { return geometry.lookupWheel(key); });
    if (!wheel)
        return;
    float accel = 0, brake = 0;
    const bool acceleration = convert(accelText.c_str(), accel);
    const bool braking = convert(brakeText.c_str(), brake);
    // One readable number is enough for a step; with neither, the wheel gets a trace without
    // steps.
    const bool given = acceleration || braking;
    // The step runs from 0 to 1, and its three pairs all get the same two numbers: 0.5 and 0.2
    // give {0.5, 0.2} three times.
    CGS::TStep<2> step{0, 1, {accel, brake}, {accel, brake}, {accel, brake}};
    const StringTemplate<char> stepText =
        "step for acceleration " + StringTemplate<char>(accel) + "/brake " + StringTemplate<char>(brake);
    AnimatorRecord& target = animator->getTarget();
    for (auto& trace : target.wheelTraces) {
        if (trace.target != wheel)
            continue;
        consolePrint("Wheel '" + wheel->name + "' is already mapped to a local trace");
        // An existing trace is changed only when numbers were given and it has at most one step:
        // none gets the new step, a single one is replaced. A trace of two or more steps is left
        // alone, as it would be unclear which one is meant.
        if (!given || trace.steps.count() > 1)
            return;
        prepareGeometryChange();
        if (trace.steps.count() == 0) {
            consolePrint("Creating " + stepText);
            appendStep(trace.steps, step);
        } else {
            consolePrint("Overwriting " + stepText);
            trace.steps[0] = step;
        }
        refreshAfterGeometryChange();
        return;
    }
    if (given)
        consolePrint("Creating " + stepText);
    prepareGeometryChange();
    // Name and first step are both filled in by the one function passed to appendWhole, so the
    // step needs no second edit of the array.
    appendWhole(target.wheelTraces, [&](AnimatorRecord::WheelTrace& trace) {
        trace.name = wheel->name;
        if (given)
            appendStep(trace.steps, step);
    });
    refreshAfterGeometryChange();
}

void CGSFile::deleteStepCall(const StringTemplate<char>& argument)
{
    Trace* trace = runningEntity<Trace>();
    if (!trace)
        return;
    unsigned step = 0;
    // Without an argument the command deletes the trace itself, with "step2" just that step.
    const bool whole = !argument.length();
    if (!whole) {
        if (argument.length() < 4 || !argument.beginsWith("step")) {
            consolePrint("Invalid parameter '" + argument + "'");
            return;
        }
        // Skips the four letters of "step", so "step2" is read as 2. A bare "step" passes the
        // check above and is left to convert, with an empty text.
        if (!convert(argument.c_str() + 4, step)) {
            consolePrint("Unable to convert parameter '" + argument + "'");
            return;
        }
    }
    AnimatorRecord& animator = trace->animator->getTarget();
    const unsigned kind = trace->kind, index = trace->index;
    prepareGeometryChange();
    if (whole) {
        if (kind == Trace::ObjectTrace)
            animator.objectTraces.erase(index);
        else if (kind == Trace::AcceleratorTrace)
            animator.acceleratorTraces.erase(index);
        else
            animator.wheelTraces.erase(index);
    } else {
        // The steps behind the erased one move down, so the former step2 is step1 once the folders
        // are made again.
        withTrace(*trace, [step](auto& record) { record.steps.erase(step); });
    }
    refreshAfterGeometryChange();
}

void CGSFile::addStepCall()
{
    Trace* trace = runningEntity<Trace>();
    if (!trace)
        return;
    prepareGeometryChange();
    withTrace(*trace, [](auto& record) {
        using Step = std::remove_reference_t<decltype(record.steps[0])>;
        Step step{};
        // The new step starts and ends where the last one ends, or at 0 in an empty trace: after a
        // step from 0 to 1 it runs from 1 to 1. Its other values are zero until they are set
        // through the step's variables.
        step.begin = step.end = record.steps.count() ? record.steps[record.steps.count() - 1].end : 0;
        appendStep(record.steps, step);
    });
    refreshAfterGeometryChange();
}

void CGSFile::updateSlopesCall()
{
    Trace* trace = runningEntity<Trace>();
    if (!trace)
        return;
    // The steps' variables refer to the record's own fields, so they show the new slopes without a
    // rebuild of the folders.
    withTrace(*trace, [](auto& record) { record.updateSlopes(); });
}

} // namespace App
