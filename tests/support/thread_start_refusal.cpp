// The replaced pthread_create forwards to the definition behind it: the sanitizer's under
// AddressSanitizer, which then still follows every thread, the C library's otherwise.
#include "support/thread_start_refusal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<bool> refusing{false};
std::atomic<unsigned> asked{0};

} // namespace

namespace ThreadStartRefusal {

void refuse(bool refuse)
{
    refusing.store(refuse);
}

unsigned attempts()
{
    return asked.load();
}

} // namespace ThreadStartRefusal

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = [] {
        void* found = ::dlsym(RTLD_NEXT, "pthread_create");
        if (!found)
            std::abort();
        return reinterpret_cast<Create>(found);
    }();
    asked.fetch_add(1);
    if (refusing.load())
        return EAGAIN;
    return next(thread, attributes, routine, argument);
}
