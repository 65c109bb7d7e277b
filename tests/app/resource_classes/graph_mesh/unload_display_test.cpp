// Loading and unloading the sample road.gra again and again in the editor gives back what each
// cycle took: the GL objects and the heap stay where they were after the first cycle.
#include "app/document_cycles.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"

#include <gtest/gtest.h>

namespace {

TEST(GraphMeshDocuments, UnloadGivesBackWhatTheDocumentTook)
{
    AppTesting::expectNothingKeptAfterTheFirstCycle(
        AppTesting::loadAndUnload(App::graphMeshClass(), "samples/road.gra", 5), 8);
}

} // namespace
