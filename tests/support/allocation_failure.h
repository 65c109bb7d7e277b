// Fails one chosen allocation of a test program, to show what the code does when memory runs out
// there: the program's operator new in every form and the project's raw allocations (RawMemory) are
// counted on the thread that arms the count, and the one with the chosen number fails as a real lack
// of memory would (std::bad_alloc, a null result for the forms that return one). Linked only into the
// programs that test this, since it replaces the global operator new.
#pragma once

#include <cstddef>
#include <cstdint>

namespace AllocationFailure {

// Which of the thread's allocations count: all of them, or only those with no frame of a library that
// the program loaded at run time below them. The OpenGL driver is such a library: it compiles its
// shaders in the drawing thread, when a draw first needs them, in C++ that no exception may cross.
enum class Counting
{
    All,
    SparingLoadedLibraries
};

// Whether the chosen allocation fails alone, or it and every one after it until disarm: a call that
// meets a lack of memory that lasts, whose retries and clean-ups fail as well.
enum class Failing
{
    One,
    FromThenOn
};

// Counts the calling thread's allocations from now on; the one numbered failing (from 1) fails (with
// every later one, for Failing::FromThenOn), the others succeed. 0 counts without failing any.
void arm(std::uint64_t failing, Counting counting = Counting::All, Failing failingMode = Failing::One);
// Counts as arm does, but fails the first allocation of exactly that many bytes instead: a block of a
// size the test knows, wherever it falls in the count.
void armAtSize(std::size_t bytes);
// Stops counting; the number of allocations counted since arm.
std::uint64_t disarm();
// Whether the chosen allocation has failed since arm.
bool failed();

} // namespace AllocationFailure
