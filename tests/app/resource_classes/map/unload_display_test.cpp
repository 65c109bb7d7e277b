// Loading and unloading the sample circuit.map again and again in the editor gives back what each
// cycle took: the GL objects and the heap stay where they were after the first cycle.
#include "app/document_cycles.h"
#include "app/resource_classes/map/map_class.h"

#include <gtest/gtest.h>

namespace {

TEST(MapDocuments, UnloadGivesBackWhatTheDocumentTook)
{
    AppTesting::expectNothingKeptAfterTheFirstCycle(
        AppTesting::loadAndUnload(App::mapClass(), "samples/circuit.map", 5), 8);
}

} // namespace
