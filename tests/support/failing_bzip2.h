// bzip2's calls failing on demand, as they fail where memory is short, for the tests of what a save or
// a load does then. The test executables that link vestrel_failing_bzip2 define those calls themselves,
// so every call of the process reaches that definition, which hands the call on to bzip2's own unless a
// failure is asked for.
#pragma once

namespace FailingBzip2 {

// The calls a Failure can fail: BZ2_bzBuffToBuffCompress, BZ2_bzDecompressInit and BZ2_bzDecompress.
enum class Call
{
    compress,
    decompressInit,
    decompress,
};

// While it lives, the call returns the result (such as BZ_MEM_ERROR) at once, without doing its work;
// the failure asked for before it comes back after it.
class Failure
{
public:
    explicit Failure(int result, Call call = Call::compress);
    ~Failure();
    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;

private:
    Call call;
    int previous;
};

} // namespace FailingBzip2
