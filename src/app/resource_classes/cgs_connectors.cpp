// The connectors of a CGS document in the console: the folder "connectors" with "create", each
// connector's folder with its variables, "delete" and "snap".
#include "app/resource_classes/cgs_entities.h"
#include "app/resource_classes/cgs_file.h"

#include "math/matrix.h"

#include <cmath>

namespace App {

namespace {

// The connector entity the running command is attached to, or null.
Connector* executingConnector()
{
    const CLI::Command* command = CLI::interpretor().executingCommand;
    // static_cast checks nothing at run time, so the attachment's type key has to match before its
    // pointer is taken as a Connector.
    if (!command || command->attachment.typeKey != &Connector::typeKey || !command->attachment.object)
        return nullptr;
    return static_cast<Connector*>(static_cast<BaseEntity*>(command->attachment.object));
}

// Creates the folder "connector" + index below the focus, makes it the entity's and fills it; the focus
// stays. Without the folder (the name is taken) the entity keeps none.
void makeConnectorFolder(Connector& connector)
{
    CLI::Interpretor& cli = CLI::interpretor();
    const StringTemplate<char> name = "connector" + StringTemplate<char>(connector.index);
    connector.folder = cli.createFolder(name);
    // A created folder has the focus, which createTree relies on; a failed one leaves the focus
    // alone, so this path returns without focusParent.
    if (!connector.folder) {
        consolePrint("Unable to create CLI folder '" + name + "'");
        return;
    }
    connector.createTree();
    cli.focusParent();
}

} // namespace

// Defines the variables and commands in the focused folder. The variables refer to the fields of
// the record itself, so whenever connector_field may have got a new block, rebind must point them
// there.
void Connector::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    name = "connector" + StringTemplate<char>(index);
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!connector)
        return;
    p0 = new VectorRef<double, 3>("p0", connector->p0, document);
    p1 = new VectorRef<double, 3>("p1", connector->p1, document);
    direction = new VectorRef<double, 3>("direction", connector->direction, document);
    for (VectorRef<double, 3>* variable : {p0, p1, direction})
        cli.defineVariable(cli.focus, variable);
    // The command captures the document, not the connector, since running it removes that
    // connector; executingConnector reads from the attachment which one is meant.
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
    // The three variables are made together, so a null p0 tells that the folder was never filled
    // and there is nothing to rebind.
    if (!connector || !p0)
        return;
    p0->field = connector->p0;
    p1->field = connector->p1;
    direction->field = connector->direction;
}

// Each end searches for its own nearest vertex over all collected objects, so both may land on the
// same one.
void Connector::snapCall()
{
    CGS::Geometry<CGS::StdDef>& geometry = document->geometry;
    geometry.resetSystems();
    List::ReferenceVector<CGS::SubGeometryA<CGS::StdDef>> objects;
    document->collectObjects(objects);
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!objects.count() || !connector)
        return;
    // These point into the record, so the last loop changes the document directly, while the
    // search compares with the copies in target.
    double* const ends[2] = {connector->p0, connector->p1};
    float target[2][3], best[2] = {0, 0}, candidate[2][3];
    bool found[2] = {false, false};
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned c = 0; c < 3; ++c)
            target[k][c] = float(ends[k][c]);
    for (CGS::SubGeometryA<CGS::StdDef>* object : objects) {
        if (object->vs_hull_field.isEmpty())
            continue;
        for (const auto& vertex : object->vs_hull_field[0].vertex_field) {
            float world[3];
            // Vertex positions are relative to their object; they need its world system before
            // they can be compared with the connector's ends.
            Mat::transformPoint(vertex.position, object->worldSystem, world);
            for (unsigned k = 0; k < 2; ++k) {
                const float dx = world[0] - target[k][0], dy = world[1] - target[k][1],
                            dz = world[2] - target[k][2];
                const float distance = dx * dx + dy * dy + dz * dz;
                // The first vertex is taken whatever its distance; after that only a strictly
                // smaller distance wins, so of equal ones the earlier stays.
                if (found[k] && !(distance < best[k]))
                    continue;
                found[k] = true;
                best[k] = distance;
                std::copy(world, world + 3, candidate[k]);
            }
        }
    }
    // An end for which no object offered a vertex keeps its position.
    for (unsigned k = 0; k < 2; ++k)
        if (found[k])
            for (unsigned c = 0; c < 3; ++c)
                ends[k][c] = candidate[k][c];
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
        makeConnectorFolder(*connectors.append(new Connector(this, i)));
    cli.focusParent();
}

void CGSFile::createConnectorCall()
{
    const unsigned n = geometry.connector_field.count();
    geometry.connector_field.resizePreserveContent(n + 1);
    if (geometry.connector_field.count() != n + 1)
        return;
    // Growing the array may have moved the records, which would leave the variables of the
    // existing connectors pointing into the old block.
    for (Connector* connector : connectors)
        connector->rebind();
    CGS::TConnector<CGS::StdDef>& created = geometry.connector_field[n];
    // With a camera offset of 50 the reach is 5: the ends lie 5 below and 5 above the camera's
    // focus along z, and the direction along x is perpendicular to them.
    const float reach = std::fabs(camera.offset[2]) / 10;
    for (unsigned c = 0; c < 3; ++c)
        created.p0[c] = created.p1[c] = camera.focus[c];
    created.p0[2] -= reach;
    created.p1[2] += reach;
    created.direction[0] = 1;
    created.direction[1] = created.direction[2] = 0;
    Connector* connector = connectors.append(new Connector(this, n));
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* folder = cli.lookupFolder(folderPath() + "/connectors");
    // Without the folder the record and its entity still exist; only the console entries are left
    // out.
    if (folder) {
        cli.pushFocus(folder);
        makeConnectorFolder(*connector);
        cli.popFocus();
    }
    consolePrint("Connector " + StringTemplate<char>(n) + " created");
}

void CGSFile::eraseConnectorCall()
{
    Connector* doomed = executingConnector();
    if (!doomed || doomed->document != this || doomed->index >= geometry.connector_field.count())
        return;
    // The index is copied because it is still needed after the entity has been erased.
    const unsigned k = doomed->index;
    CLI::Interpretor& cli = CLI::interpretor();
    // The focus is kept as a path: the folders behind the erased one are made again.
    const bool focusErased = doomed->folder && doomed->folder->contains(cli.focus);
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    const StringTemplate<char> connectorsPath = folderPath() + "/connectors";
    CLI::Folder* folder = cli.lookupFolder(connectorsPath);
    if (!folder)
        return;
    // The focus moves to the parent first, so that it never rests in a folder being erased.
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
        // Later records have moved down by one, and folder names carry the index. Erasing 1 of 0
        // to 3 turns connector 2 into "connector1", then 3 into "connector2", a name the step
        // before has freed; this needs ascending order.
        --connector->index;
        CLI::Folder::erase(connector->folder);
        cli.focus = folder;
        makeConnectorFolder(*connector);
    }
    updateEntities();
    entitiesDirty = false;
    // If the focus was inside the erased folder its path is not tried, since the connector that
    // took over the number may now answer to it.
    if (focusErased || !cli.changeFolder(focusPath))
        cli.focus = folder;
    refreshFocusDisplay();
    renderNow();
    consolePrint("Connector " + StringTemplate<char>(k) + " erased");
}

} // namespace App
