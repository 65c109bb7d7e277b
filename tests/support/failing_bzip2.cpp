// The definition of BZ2_bzBuffToBuffCompress that the test executables linking it use in place of
// bzip2's: it fails with the result a FailingBzip2::Failure asks for, and otherwise calls bzip2's own,
// found after the executable's in the dynamic linker's order.
#include "support/failing_bzip2.h"

#include <bzlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int> forcedResult{0};

} // namespace

namespace FailingBzip2 {

Failure::Failure(int result) : previous(forcedResult.exchange(result)) {}

Failure::~Failure()
{
    forcedResult.store(previous);
}

} // namespace FailingBzip2

extern "C" int BZ2_bzBuffToBuffCompress(char* dest, unsigned int* destLen, char* source,
                                        unsigned int sourceLen, int blockSize100k, int verbosity,
                                        int workFactor)
{
    if (const int result = forcedResult.load(); result != 0)
        return result;
    using Compress = int (*)(char*, unsigned int*, char*, unsigned int, int, int, int);
    static const auto bzip2 = reinterpret_cast<Compress>(dlsym(RTLD_NEXT, "BZ2_bzBuffToBuffCompress"));
    if (bzip2 == nullptr)
        std::abort();
    return bzip2(dest, destLen, source, sourceLen, blockSize100k, verbosity, workFactor);
}
