// Loading and unloading the sample buggy.cgs again and again in the editor gives back what each
// cycle took: the GL objects stay where they were after the first cycle, and the heap grows by
// no more than a few kilobytes a cycle.
#include "app/document_cycles.h"
#include "app/resource_classes/cgs/cgs_class.h"

#include <gtest/gtest.h>

namespace {

TEST(CGSDocuments, UnloadGivesBackWhatTheDocumentTook)
{
    AppTesting::expectNothingKeptFromCycleToCycle(
        AppTesting::loadAndUnload(App::cgsClass(), "samples/buggy.cgs"));
}

} // namespace
