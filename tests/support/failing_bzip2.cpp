// The definitions of BZ2_bzBuffToBuffCompress, BZ2_bzDecompressInit and BZ2_bzDecompress that the test
// executables linking it use in place of bzip2's: each fails with the result a FailingBzip2::Failure
// asks for, and otherwise calls bzip2's own, found after the executable's in the dynamic linker's order.
#include "support/failing_bzip2.h"

#include <bzlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

// The result each call is made to return, by FailingBzip2::Call; 0 for none.
std::atomic<int> forcedResults[3]{};

std::atomic<int>& forcedResult(FailingBzip2::Call call)
{
    return forcedResults[static_cast<int>(call)];
}

// bzip2's own definition of the call, looked up once per call site.
template <typename Function> Function bzip2(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr)
        std::abort();
    return reinterpret_cast<Function>(found);
}

} // namespace

namespace FailingBzip2 {

Failure::Failure(int result, Call call) : call(call), previous(forcedResult(call).exchange(result)) {}

Failure::~Failure()
{
    forcedResult(call).store(previous);
}

} // namespace FailingBzip2

extern "C" int BZ2_bzBuffToBuffCompress(char* dest, unsigned int* destLen, char* source,
                                        unsigned int sourceLen, int blockSize100k, int verbosity,
                                        int workFactor)
{
    if (const int result = forcedResult(FailingBzip2::Call::compress).load(); result != 0)
        return result;
    using Compress = int (*)(char*, unsigned int*, char*, unsigned int, int, int, int);
    static const auto next = bzip2<Compress>("BZ2_bzBuffToBuffCompress");
    return next(dest, destLen, source, sourceLen, blockSize100k, verbosity, workFactor);
}

extern "C" int BZ2_bzDecompressInit(bz_stream* stream, int verbosity, int small)
{
    if (const int result = forcedResult(FailingBzip2::Call::decompressInit).load(); result != 0)
        return result;
    using Init = int (*)(bz_stream*, int, int);
    static const auto next = bzip2<Init>("BZ2_bzDecompressInit");
    return next(stream, verbosity, small);
}

extern "C" int BZ2_bzDecompress(bz_stream* stream)
{
    if (const int result = forcedResult(FailingBzip2::Call::decompress).load(); result != 0)
        return result;
    using Decompress = int (*)(bz_stream*);
    static const auto next = bzip2<Decompress>("BZ2_bzDecompress");
    return next(stream);
}
