// Loading and unloading the sample road.gra again and again in the editor gives back what each
// cycle took: the GL objects stay where they were after the first cycle, and the heap grows by
// no more than a few kilobytes a cycle.
#include "app/document_cycles.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"

#include <gtest/gtest.h>

namespace {

TEST(GraphMeshDocuments, UnloadGivesBackWhatTheDocumentTook)
{
    AppTesting::expectNothingKeptFromCycleToCycle(
        AppTesting::loadAndUnload(App::graphMeshClass(), "samples/road.gra"));
}

} // namespace
