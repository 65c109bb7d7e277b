// The RIFF container on arbitrary bytes: every chunk of the tree is visited, entered, read whole and
// streamed, as the readers of the binary files walk it.
#include "io/riff_handler.h"
#include "memory_file.h"

#include <vector>

namespace {

void visitLevel(RiffFile& file, std::vector<std::uint8_t>& payload)
{
    if (file.depth() >= RiffFile::stackSize)
        return;
    do {
        payload.resize(file.size());
        file.get(payload.data());
        std::uint64_t word = 0;
        file.get(word);
        file.openStream();
        std::uint32_t value = 0;
        while (file.stream(value))
            file.skip(value & 7);
        file.closeStream();
        if (file.enter()) {
            visitLevel(file, payload);
            file.dropBack();
        }
    } while (file.next());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile memory;
    RiffFile file;
    if (!file.open(memory.hold(data, size).c_str()) || !file.reset())
        return 0;
    std::vector<std::uint8_t> payload;
    visitLevel(file, payload);
    file.reset();
    if (file.findFirst("LIST") && file.enter())
        file.findNext("DATA");
    return 0;
}
