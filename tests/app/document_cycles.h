// Shared by the display tests that load and unload one document again and again in the editor (run in
// process on the SDL backend under Xvfb): what the process holds after each cycle, its heap in use,
// its resident memory and the GL objects alive in the console's share group, and how the heap grows
// from cycle to cycle.
#pragma once

#include "app/editor.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "platform/core_services.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator statistics (its header is not installed with GCC).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace AppTesting {

struct TResourceUse
{
    // The heap in use: the allocator's live bytes (memory freed and held back by AddressSanitizer's
    // quarantine does not count).
    double heapMegabytes = 0;
    double residentMegabytes = 0;
    // Objects alive in the share group, by kind.
    unsigned lists = 0;
    unsigned textures = 0;
    unsigned buffers = 0;
    unsigned programs = 0;
    unsigned shaders = 0;
    unsigned framebuffers = 0;
    unsigned renderbuffers = 0;

    unsigned glObjects() const
    {
        return lists + textures + buffers + programs + shaders + framebuffers + renderbuffers;
    }
};

inline std::ostream& operator<<(std::ostream& out, const TResourceUse& use)
{
    return out << "heap " << use.heapMegabytes << " MB, resident " << use.residentMegabytes << " MB, "
               << use.lists << " lists, " << use.textures << " textures, " << use.buffers << " buffers, "
               << use.programs << " programs, " << use.shaders << " shaders, " << use.framebuffers
               << " frame buffers, " << use.renderbuffers << " render buffers";
}

// Names from 1 up to this bound are asked, far more than the few cycles of a test give out.
constexpr GLuint highestCountedName = 1u << 16;

// Counts the names for which the test holds. Needs a current context.
template <typename Test> unsigned countNames(Test test)
{
    if (!test)
        return 0;
    unsigned found = 0;
    for (GLuint name = 1; name <= highestCountedName; ++name)
        found += test(name) ? 1 : 0;
    return found;
}

// Measures in the console's context, which every window's context shares with.
inline TResourceUse measureResourceUse()
{
    TResourceUse use;
#if defined(__SANITIZE_ADDRESS__)
    use.heapMegabytes = double(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
    const struct mallinfo2 info = mallinfo2();
    use.heapMegabytes = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#endif
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    use.residentMegabytes = double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    Engine::console().callInContext([&use] {
        const auto entry = [](const char* name) { return Platform::procAddress(name); };
        const auto isBuffer = reinterpret_cast<PFNGLISBUFFERPROC>(entry("glIsBuffer"));
        const auto isProgram = reinterpret_cast<PFNGLISPROGRAMPROC>(entry("glIsProgram"));
        const auto isShader = reinterpret_cast<PFNGLISSHADERPROC>(entry("glIsShader"));
        const auto isFramebuffer = reinterpret_cast<PFNGLISFRAMEBUFFERPROC>(entry("glIsFramebuffer"));
        const auto isRenderbuffer = reinterpret_cast<PFNGLISRENDERBUFFERPROC>(entry("glIsRenderbuffer"));
        use.lists = countNames(glIsList);
        use.textures = countNames(glIsTexture);
        use.buffers = countNames(isBuffer);
        use.programs = countNames(isProgram);
        use.shaders = countNames(isShader);
        use.framebuffers = countNames(isFramebuffer);
        use.renderbuffers = countNames(isRenderbuffer);
    });
    return use;
}

// The cycles a test runs, each a second or two under the sanitizers: of the seven differences between
// them, three may move with what warms up (the first cycle, a cache filled and emptied again) without
// moving their median (below).
constexpr unsigned documentCycles = 8;

// Runs the editor with the class in a copy of data/ and, from its event loop, loads the sample
// (a path under data/), draws its window and the console and unloads it, cycles times. Returns what
// the process held after each cycle.
inline std::vector<TResourceUse> loadAndUnload(App::ResourceClass& documents, const std::string& sample,
                                               unsigned cycles = documentCycles)
{
    TemporaryFolder data;
    std::filesystem::copy(VESTREL_DATA, data.path(), std::filesystem::copy_options::recursive);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(data.path());
    // Mesa's rasteriser works on the drawing thread: its own buffers then do not depend on how far
    // its threads lag behind. Read when the first context is made.
    ::setenv("LP_NUM_THREADS", "0", 1);
    Platform::useBackend(Platform::makeSdlBackend());
    Platform::installCoreServices();
    std::vector<TResourceUse> uses;
    const std::string file = data.path(sample);
    const std::string name = std::filesystem::path(sample).stem().string();
    Engine::application().defer([&] {
        for (unsigned cycle = 0; cycle < cycles; ++cycle) {
            App::loadResource(file.c_str());
            App::Resource* loaded = nullptr;
            App::resourceByName.query(name.c_str(), loaded);
            if (!loaded) {
                ADD_FAILURE() << "'" << file << "' did not load as '" << name << "'";
                break;
            }
            // Two frames: the first builds what the view keeps from frame to frame.
            loaded->firstFramePending = false;
            loaded->draw();
            loaded->draw();
            Engine::console().draw();
            App::executeLine(("/" + name + "/unload").c_str());
            Engine::console().draw();
            uses.push_back(measureResourceUse());
        }
        Engine::console().closeCallback(Engine::console());
    });
    testing::internal::CaptureStdout();
    const int result = App::runEditor({&documents}, {});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    Platform::shutdown();
    std::filesystem::current_path(previous);
    return uses;
}

// How much the heap grows in a cycle, in kilobytes: the median of the differences from each cycle to
// the next. A leak adds its size in every cycle. What warms up moves the heap in a few cycles only,
// whichever they are and however long they take to come: the driver's and the editor's caches filled
// at their first use or emptied later, a table that doubles once (a step of 640 KB comes now and
// then). The median follows the leak and none of those while they move fewer than half of the
// differences.
inline double heapGrowthPerCycleKilobytes(const std::vector<TResourceUse>& uses)
{
    std::vector<double> growths;
    for (std::size_t cycle = 1; cycle < uses.size(); ++cycle)
        growths.push_back((uses[cycle].heapMegabytes - uses[cycle - 1].heapMegabytes) * 1024.0);
    if (growths.empty())
        return 0;
    std::sort(growths.begin(), growths.end());
    const std::size_t middle = growths.size() / 2;
    return growths.size() % 2 == 1 ? growths[middle] : (growths[middle - 1] + growths[middle]) / 2;
}

// The growth a cycle may show: without a leak the heap grows by a kilobyte or two a cycle, while a
// leak of 100 KB a cycle must fail.
constexpr double allowedGrowthPerCycleKilobytes = 32;

// After the first cycle the others hold no more GL objects, and the heap grows by no more than the
// allowed kilobytes a cycle.
inline void expectNothingKeptFromCycleToCycle(const std::vector<TResourceUse>& uses)
{
    ASSERT_GE(uses.size(), documentCycles);
    const TResourceUse& first = uses.front();
    for (std::size_t cycle = 1; cycle < uses.size(); ++cycle)
        EXPECT_LE(uses[cycle].glObjects(), first.glObjects())
            << "cycle " << cycle + 1 << ": " << uses[cycle] << "; after the first: " << first;
    std::ostringstream heaps;
    for (const TResourceUse& use : uses)
        heaps << " " << use.heapMegabytes * 1024.0;
    EXPECT_LE(heapGrowthPerCycleKilobytes(uses), allowedGrowthPerCycleKilobytes)
        << "the heap after each cycle, in kilobytes:" << heaps.str();
}

} // namespace AppTesting
