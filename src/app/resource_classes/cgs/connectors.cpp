// The connectors of a CGS document in the console: the folder "connectors" with "create", each
// connector's folder with its variables, "delete" and "snap".
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/entities.h"
#include "app/resource_classes/cgs/transforms.h"

#include "general/assertion.h"
#include "math/matrix.h"
#include "math/vector_text.h"

#include <cmath>

namespace App {

namespace {

// Creates the folder "connector" + index below the focus, makes it the entity's and fills it; the focus
// stays. Without the folder (the name is taken) the entity keeps none.
void makeConnectorFolder(Connector& connector)
{
    CLI::Interpretor& cli = CLI::interpretor();
    const StringTemplate<char> name = "connector" + StringTemplate<char>(connector.index);
    connector.folder = cli.createFolder(name);
    if (!connector.folder) {
        consolePrint("Unable to create CLI folder '" + name + "'");
        return;
    }
    connector.createTree();
    cli.focusParent();
}

} // namespace

void Connector::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    name = "connector" + StringTemplate<char>(index);
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!connector)
        return;
    p0 = cli.defineVariable(cli.focus, std::make_unique<VectorRef<double, 3>>("p0", connector->p0, document));
    p1 = cli.defineVariable(cli.focus, std::make_unique<VectorRef<double, 3>>("p1", connector->p1, document));
    direction = cli.defineVariable(
        cli.focus, std::make_unique<VectorRef<double, 3>>("direction", connector->direction, document));
    CGSFile* const owner = document;
    if (CLI::Command* command = cli.defineCommand("delete", [owner] { owner->eraseConnectorCall(); }))
        command->attachment = {&typeKey, this};
    cli.defineCommand("snap",
                      "Snaps both connector end points to the nearest geometry vertices.\n"
                      "The connector direction remains unchanged",
                      [this] { snapCall(); });
}

void Connector::rebind()
{
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!connector || !p0)
        return;
    p0->field = connector->p0;
    p1->field = connector->p1;
    direction->field = connector->direction;
}

void Connector::snapCall()
{
    CGS::Geometry<CGS::StdDef>& geometry = document->geometry;
    geometry.resetSystems();
    List::ReferenceVector<CGS::SubGeometryA<CGS::StdDef>> objects;
    document->collectObjects(objects);
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!objects.count() || !connector)
        return;
    double* const ends[2] = {connector->p0, connector->p1};
    float targets[2][3];
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned c = 0; c < 3; ++c)
            targets[k][c] = float(ends[k][c]);
    TNearestVertex nearest[2];
    findNearestVertices(objects, targets, nearest, 2);
    for (unsigned k = 0; k < 2; ++k)
        if (nearest[k].found)
            for (unsigned c = 0; c < 3; ++c)
                ends[k][c] = nearest[k].point[c];
    load();
    redrawBound(document);
}

// ---- the document's side ----------------------------------------------------------------------------

void CGSFile::createConnectorTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    if (!cli.createFolder("connectors"))
        return;
    cli.defineCommand("create", [this] { createConnectorCall(); });
    for (unsigned i = 0; i < geometry.connector_field.count(); ++i)
        makeConnectorFolder(*connectors.append(std::make_unique<Connector>(this, i)));
    cli.focusParent();
}

Connector* CGSFile::appendConnector()
{
    const unsigned n = geometry.connector_field.count();
    geometry.connector_field.resizePreserveContent(n + 1);
    if (geometry.connector_field.count() != n + 1)
        return nullptr;
    for (Connector* connector : connectors)
        connector->rebind();
    CGS::TConnector<CGS::StdDef>& created = geometry.connector_field[n];
    const float reach = std::fabs(camera.offset[2]) / 10;
    for (unsigned c = 0; c < 3; ++c)
        created.p0[c] = created.p1[c] = camera.focus[c];
    created.p0[2] -= reach;
    created.p1[2] += reach;
    created.direction[0] = 1;
    created.direction[1] = created.direction[2] = 0;
    return connectors.append(std::make_unique<Connector>(this, n));
}

void CGSFile::createConnectorCall()
{
    Connector* connector = appendConnector();
    if (!connector)
        return;
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* folder = cli.lookupFolder(folderPath() + "/connectors");
    if (folder) {
        cli.pushFocus(folder);
        makeConnectorFolder(*connector);
        cli.popFocus();
    }
    consolePrint("Connector " + StringTemplate<char>(connector->index) + " created");
}

void CGSFile::insertConnectorCall()
{
    CLI::Interpretor& cli = CLI::interpretor();
    if (!tree_folder)
        return;
    cli.focus = tree_folder;
    if (!cli.changeFolder("connectors")) {
        showErrorBox("cannot move focus from " + tree_folder->path());
        refreshFocusDisplay();
        return;
    }
    Connector* connector = appendConnector();
    if (!connector)
        return;
    makeConnectorFolder(*connector);
    // The entities first: the progress line may draw the window.
    needsRedraw = true;
    updateEntities();
    entitiesDirty = false;
    const CGS::TConnector<CGS::StdDef>& record = *connector->record();
    const auto text = [](const double(&point)[3]) {
        return Vec::toString(Math::TVec3<double>{point[0], point[1], point[2]});
    };
    consolePrint("Inserted Connector " + StringTemplate<char>(connector->index));
    consolePrintAndUpdate(insertedAt(*connector, text(record.p0) + "-" + text(record.p1)));
    refreshFocusDisplay();
}

void CGSFile::eraseConnectorCall()
{
    Connector* doomed = executingEntity<Connector>(this);
    if (!doomed || doomed->index >= geometry.connector_field.count())
        return;
    const unsigned k = doomed->index;
    CLI::Interpretor& cli = CLI::interpretor();
    // The focus is kept as a path: the folders behind the erased one are made again.
    const bool focusErased = doomed->folder && doomed->folder->contains(cli.focus);
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    const StringTemplate<char> connectorsPath = folderPath() + "/connectors";
    CLI::Folder* folder = cli.lookupFolder(connectorsPath);
    if (!folder)
        return;
    cli.focus = folder;
    CLI::Folder::erase(doomed->folder);
    if (selection == doomed)
        selection = nullptr;
    entities.clear();
    entitiesDirty = true;
    geometry.connector_field.erase(k);
    connectors.erase(doomed);
    for (Connector* connector : connectors) {
        if (connector->index < k) {
            connector->rebind();
            continue;
        }
        --connector->index;
        CLI::Folder::erase(connector->folder);
        cli.focus = folder;
        makeConnectorFolder(*connector);
    }
    updateEntities();
    entitiesDirty = false;
    if (focusErased || !cli.changeFolder(focusPath))
        cli.focus = folder;
    refreshFocusDisplay();
    renderNow();
    consolePrint("Connector " + StringTemplate<char>(k) + " erased");
}

} // namespace App
