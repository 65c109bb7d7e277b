// The process's standard streams: console lines are copied to standard output, reports go to standard
// error. A stream whose reader has gone, or that fails otherwise, never ends the process: the copy to
// standard output stops and says why once, a report to standard error is lost.
#pragma once

#include <initializer_list>
#include <string_view>

namespace System {

// Makes sure descriptors 0, 1 and 2 are open (onto /dev/null where they are closed), so that no file the
// program opens later takes a standard stream's place, and makes a write to a pipe whose reader has gone
// fail with EPIPE in every library of the process instead of raising the signal that ends it. Programs
// call it first, before anything opens a file.
void secureStandardStreams();

// Writes the text and a line break to standard output. The first write that fails stops the copy for the
// rest of the run: false then, and at every later call.
bool copyToStandardOutput(std::string_view text);

// The reason (an errno value) why the copy to standard output stopped, handed out once: the first call
// after it stopped answers it, every other call 0.
int takeStandardOutputFailure();

// Writes the parts one after the other and a line break to standard error. A failure is ignored: there is
// no one left to tell.
void writeToStandardError(std::initializer_list<std::string_view> parts);

} // namespace System
