// Makes the starts of threads fail in a test program, as they fail when the process has no room left
// for another stack: the program's pthread_create answers EAGAIN while refusing is on, and forwards to
// the one it replaces otherwise. Linked only into the programs that test this.
#pragma once

namespace ThreadStartRefusal {

// From now on every thread start fails (true) or goes ahead (false).
void refuse(bool refusing);
// The thread starts asked for since the program began, refused ones included.
unsigned attempts();

} // namespace ThreadStartRefusal
