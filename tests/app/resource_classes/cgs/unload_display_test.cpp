// Loading and unloading the sample buggy.cgs again and again in the editor gives back what each
// cycle took: the GL objects and the heap stay where they were after the first cycle.
#include "app/document_cycles.h"
#include "app/resource_classes/cgs/cgs_class.h"

#include <gtest/gtest.h>

namespace {

TEST(CGSDocuments, UnloadGivesBackWhatTheDocumentTook)
{
    AppTesting::expectNothingKeptAfterTheFirstCycle(
        AppTesting::loadAndUnload(App::cgsClass(), "samples/buggy.cgs", 5), 8);
}

} // namespace
