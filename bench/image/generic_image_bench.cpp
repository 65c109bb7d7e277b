// resize, halving and flipVertically of a 4096 x 4096 RGBA image on the data-parallel loop against the
// same operations restricted to one thread.
#include "image/generic_image.h"

#include "general/parallel_for.h"
#include "prepared_compare.h"

namespace {

// Times three in-place image operations, each with the default threading and again while a limit
// of one is in scope. One wrapper passes three callables to the comparison helper: a copy of the
// shared source, the operation, and the limited operation. The untimed copy comes before both
// runs, because the first run has already changed the image.
constexpr unsigned side = 4096;

const GenericImage& sourceImage()
{
    static const GenericImage source = [] {
        GenericImage image(side, side, 4);
        // Gives a repeatable, varied pattern without a random generator: sample 0 is 0, and sample
        // 1 is 2654435761 >> 13 = 324027, whose low byte is 187.
        for (std::size_t i = 0; i < image.sampleCount(); ++i)
            image.data()[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
        return image;
    }();
    return source;
}

template <typename Operation> void parallelAgainstSerial(benchmark::State& state, Operation operation)
{
    GenericImage image;
    comparePreparedRunsSideBySide(
        state, [&] { image.assign(sourceImage()); }, [&] { operation(image); },
        [&] {
            const System::ParallelismLimit serial(1);
            operation(image);
        });
}

void resizeImage(benchmark::State& state)
{
    parallelAgainstSerial(state, [](GenericImage& image) { image.resize(3000, 3000); });
}

void halveImage(benchmark::State& state)
{
    parallelAgainstSerial(state, [](GenericImage& image) {
        image.halveWidth();
        image.halveHeight();
    });
}

void flipImage(benchmark::State& state)
{
    parallelAgainstSerial(state, [](GenericImage& image) { image.flipVertically(); });
}

} // namespace

BENCHMARK(resizeImage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(halveImage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(flipImage)->Unit(benchmark::kMillisecond)->Iterations(10);
