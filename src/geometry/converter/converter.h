// The geometry converter interface: a converter turns a foreign geometry file into a CGS geometry
// (and back), reports its steps to a progress sink and keeps the error text and the duration of its
// last timed operation.
#pragma once

#include "geometry/cgs.h"
#include "string/str_class.h"

namespace Converter {

using Geometry = CGS::Geometry<CGS::StdDef>;

// The error text of an operation refused because another one runs.
extern const char* const refusalText;

// Where a converter reports its steps; every operation of this base does nothing.
class ProgressCallback
{
public:
    virtual ~ProgressCallback() = default;
    // A new status line.
    virtual void message(const StringTemplate<char>& text);
    // Progress of the current step, 0 to 1.
    virtual void progress(float fraction);
    // The current step's progress display ends.
    virtual void finish();
    // The last status line is withdrawn, so that the next message replaces it.
    virtual void dropLastLine();
};

class Root
{
public:
    Root() = default;
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    virtual ~Root() = default;

    // Fills the empty geometry from the file; false with a failure text in the error text.
    virtual bool read(Geometry& geometry, const StringTemplate<char>& path) = 0;
    virtual bool write(Geometry& geometry, const StringTemplate<char>& path) = 0;
    virtual const StringTemplate<char>& errorText() const { return error; }

    // Runs the converter's read with the sink (its own silent sink when null), the error text reset to
    // "No Error", and keeps the elapsed seconds in the converter.
    static bool timedRead(ProgressCallback* sink, Root& converter, Geometry& geometry,
                          const StringTemplate<char>& path);
    // The same around write of the one OBJ converter.
    static bool timedWrite(ProgressCallback* sink, Geometry& geometry, const StringTemplate<char>& path);

    // The duration of the last timed read or write.
    float elapsedSeconds() const { return elapsed; }

protected:
    StringTemplate<char> error;
    ProgressCallback ownSink;
    // Never null: the own sink when the caller gave none.
    ProgressCallback* sink = &ownSink;
    float elapsed = 0;
    // Whether a timed operation runs: the progress display pumps window messages, so a console
    // command could start another one meanwhile.
    bool running = false;

private:
    template <typename Operation>
    static bool timed(ProgressCallback* sink, Root& converter, Operation operation);
};

} // namespace Converter
