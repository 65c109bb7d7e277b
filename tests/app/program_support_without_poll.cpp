// The program tests' header on an architecture without the poll system call (arm64, riscv64 have only
// ppoll): compiled with the system-call header's poll taken away, never run.
#include <sys/syscall.h>
#undef SYS_poll
#undef __NR_poll

#include "app/program_support.h"
