// Loading and unloading the sample circuit.map again and again in the editor gives back what each
// cycle took: the GL objects stay where they were after the first cycle, and the heap grows by
// no more than a few kilobytes a cycle.
#include "app/document_cycles.h"
#include "app/resource_classes/map/map_class.h"

#include <gtest/gtest.h>

namespace {

TEST(MapDocuments, UnloadGivesBackWhatTheDocumentTook)
{
    AppTesting::expectNothingKeptFromCycleToCycle(
        AppTesting::loadAndUnload(App::mapClass(), "samples/circuit.map"));
}

} // namespace
