// bzip2's one-shot compression failing on demand, as it fails where memory is short, for the tests of
// what a save does then. The test executables that link vestrel_failing_bzip2 define
// BZ2_bzBuffToBuffCompress themselves, so every call of the process reaches that definition, which
// hands the call on to bzip2's own unless a failure is asked for.
#pragma once

namespace FailingBzip2 {

// While it lives, BZ2_bzBuffToBuffCompress returns the result (such as BZ_MEM_ERROR) at once, without
// compressing; the failure asked for before it comes back after it.
class Failure
{
public:
    explicit Failure(int result);
    ~Failure();
    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;

private:
    int previous;
};

} // namespace FailingBzip2
