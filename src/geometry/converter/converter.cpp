// The converter interface and its timed operations.
#include "geometry/converter/converter.h"

#include "general/timer.h"
#include "geometry/converter/obj_converter.h"

namespace Converter {

const char* const refusalText = "Another import is still running";

void ProgressCallback::message(const StringTemplate<char>&) {}
void ProgressCallback::progress(float) {}
void ProgressCallback::finish() {}
void ProgressCallback::dropLastLine() {}

template <typename Operation> bool Root::timed(ProgressCallback* sink, Root& converter, Operation operation)
{
    // A refused second operation leaves the running one its sink.
    if (converter.running) {
        converter.error = refusalText;
        return false;
    }
    converter.running = true;
    converter.sink = sink != nullptr ? sink : &converter.ownSink;
    converter.error = "No Error";
    // The monotonic counter needs no pinning to a processor; the span stays a float of seconds.
    const std::int64_t start = System::ticks();
    const bool result = operation();
    converter.elapsed = System::ticksToSeconds(System::ticks() - start);
    converter.running = false;
    if (result)
        converter.error = "No Error";
    return result;
}

bool Root::timedRead(ProgressCallback* sink, Root& converter, Geometry& geometry,
                     const StringTemplate<char>& path)
{
    return timed(sink, converter, [&] { return converter.read(geometry, path); });
}

bool Root::timedWrite(ProgressCallback* sink, Geometry& geometry, const StringTemplate<char>& path)
{
    ObjConverter& converter = objConverter();
    return timed(sink, converter, [&] { return converter.write(geometry, path); });
}

} // namespace Converter
