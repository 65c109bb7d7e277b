// The connectors of a CGS document in the console: the folder "connectors" with "create", each
// connector's folder with its variables, "delete" and "snap".
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/entities.h"
#include "app/resource_classes/cgs/transforms.h"
#include "app/resource_classes/cgs/whole_edits.h"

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
    // createTree defines everything below the console's focus, so it must run while the focus is
    // in the new folder; focusParent then takes that step back.
    connector.createTree();
    cli.focusParent();
}

} // namespace

// The variables hold pointers straight into the connector's record, so a console edit writes the
// document itself. They stay valid only as long as the record array keeps its storage; rebind
// renews them.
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
    // The "delete" closure captures the document rather than the entity, because the call destroys
    // both the entity and the folder the command lives in. The entity is attached to the command
    // instead, and eraseConnectorCall fetches it through executingEntity.
    CGSFile* const owner = document;
    if (CLI::Command* command = cli.defineCommand("delete", [owner] { owner->eraseConnectorCall(); }))
        command->attachment = {&typeKey, this};
    cli.defineCommand("snap",
                      "Snaps both connector end points to the nearest geometry vertices.\n"
                      "The connector direction remains unchanged",
                      [this] { snapCall(); });
}

// Must run after every replacement of the record array's storage, otherwise the three variables
// would write into released memory. The null test on p0 stands for all three, since createTree
// defines them together; an entity without variables is passed over.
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
    // Without an object to snap to, or without a record, the connector stays as it is.
    if (!objects.count() || !connector)
        return;
    double* const ends[2] = {connector->p0, connector->p1};
    float targets[2][3];
    // The search takes float points while the record holds doubles, so the ends are copied first.
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned c = 0; c < 3; ++c)
            targets[k][c] = float(ends[k][c]);
    TNearestVertex nearest[2];
    findNearestVertices(objects, targets, nearest, 2);
    // Each end moves on its own: one for which no vertex was found keeps its place while the other
    // may still snap.
    for (unsigned k = 0; k < 2; ++k)
        if (nearest[k].found)
            for (unsigned c = 0; c < 3; ++c)
                ends[k][c] = nearest[k].point[c];
    // The ends were changed behind the entity's back, so its centre, handles and box are derived
    // again before the redraw.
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
    // One entity is made per record in array order, so entity i belongs to record i. Appending and
    // erasing keep this pairing.
    for (unsigned i = 0; i < geometry.connector_field.count(); ++i)
        makeConnectorFolder(*connectors.append(std::make_unique<Connector>(this, i)));
    cli.focusParent();
}

Connector* CGSFile::appendConnector()
{
    using Record = CGS::TConnector<CGS::StdDef>;
    // The record and its entity are made before the array takes the record, so that nothing changes
    // where memory runs out for either.
    const unsigned n = geometry.connector_field.count();
    Growth<Record, Strategy::Copy> grown(geometry.connector_field);
    Record& created = grown.added();
    // The new connector stands upright in z around the camera's focus, sized by the camera's
    // offset. With offset[2] = -50 the reach is 5, so the ends lie 5 below and 5 above the focus
    // and the connector is 10 long.
    const float reach = std::fabs(camera.offset[2]) / 10;
    for (unsigned c = 0; c < 3; ++c)
        created.p0[c] = created.p1[c] = camera.focus[c];
    created.p0[2] -= reach;
    created.p1[2] += reach;
    created.direction[0] = 1;
    created.direction[1] = created.direction[2] = 0;
    // The constructor already calls load, but index n is still beyond the array until the commit,
    // so that call finds no record and does nothing. This is why load is called again below.
    Connector* connector = connectors.append(std::make_unique<Connector>(this, n));
    grown.commit();
    // The commit replaces the array's storage, so the variables of the connectors that were there
    // before must be pointed at the new records.
    for (Connector* other : connectors)
        other->rebind();
    connector->load();
    return connector;
}

// As a noexcept function it handles running out of memory itself: a half-built list is dropped and
// the dirty flag stays set.
void CGSFile::listEntities() noexcept
{
    try {
        updateEntities();
        entitiesDirty = false;
    } catch (const std::bad_alloc&) {
        // Listed again at the next draw.
        entities.clear();
        entitiesDirty = true;
    }
}

void CGSFile::createConnectorCall()
{
    CLI::Interpretor& cli = CLI::interpretor();
    // The folder, the focus path and the message are obtained before appendConnector, so a failure
    // in building them leaves the document unchanged. The count taken here equals the new
    // connector's index: with three connectors present the message says "Connector 3 created".
    CLI::Folder* folder = cli.lookupFolder(folderPath() + "/connectors");
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    const StringTemplate<char> done =
        "Connector " + StringTemplate<char>(geometry.connector_field.count()) + " created";
    Connector* connector = appendConnector();
    if (folder && !buildFoldersOrHold(
                      [&] {
                          // makeConnectorFolder works below the focus, so the focus is moved to
                          // "connectors" for the length of this scope.
                          const CLI::FocusScope inConnectors(cli, folder);
                          makeConnectorFolder(*connector);
                      },
                      focusPath))
        return;
    consolePrintBestEffort(done);
}

void CGSFile::insertConnectorCall()
{
    CLI::Interpretor& cli = CLI::interpretor();
    if (!tree_folder)
        return;
    // Unlike createConnectorCall, this one moves the user's focus into "connectors" and leaves it
    // there.
    cli.focus = tree_folder;
    if (!cli.changeFolder("connectors")) {
        showErrorBox("cannot move focus from " + tree_folder->path());
        refreshFocusDisplay();
        return;
    }
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    Connector* connector = appendConnector();
    if (!buildFoldersOrHold([&] { makeConnectorFolder(*connector); }, focusPath))
        return;
    // The entities first: the progress line may draw the window.
    needsRedraw = true;
    listEntities();
    const CGS::TConnector<CGS::StdDef>& record = *connector->record();
    const auto text = [](const double(&point)[3]) {
        return Vec::toString(Math::TVec3<double>{point[0], point[1], point[2]});
    };
    showBestEffort([&] {
        consolePrint("Inserted Connector " + StringTemplate<char>(connector->index));
        consolePrintAndUpdate(insertedAt(*connector, text(record.p0) + "-" + text(record.p1)));
        refreshFocusDisplay();
    });
}

void CGSFile::eraseConnectorCall()
{
    Connector* doomed = executingEntity<Connector>(this);
    if (!doomed || doomed->index >= geometry.connector_field.count())
        return;
    // The index is copied because the entity is destroyed further down, while k is still needed to
    // renumber the others.
    const unsigned k = doomed->index;
    CLI::Interpretor& cli = CLI::interpretor();
    // The focus is kept as a path: the folders behind the erased one are made again.
    const bool focusErased = doomed->folder && doomed->folder->contains(cli.focus);
    const StringTemplate<char> focusPath = "/" + cli.focus->path();
    const StringTemplate<char> connectorsPath = folderPath() + "/connectors";
    CLI::Folder* folder = cli.lookupFolder(connectorsPath);
    if (!folder)
        return;
    const StringTemplate<char> done = "Connector " + StringTemplate<char>(k) + " erased";
    // The records without the erased one, made before anything changes.
    Array<CGS::TConnector<CGS::StdDef>, Strategy::Copy> kept(geometry.connector_field.count() - 1);
    // The order is kept and the gap closed: erasing k = 1 of four records copies 0, 2 and 3 to
    // places 0, 1 and 2.
    for (unsigned i = 0, next = 0; i < geometry.connector_field.count(); ++i)
        if (i != k)
            kept[next++] = geometry.connector_field[i];
    // The focus may lie inside the folder about to be erased, so it is moved to the parent first.
    cli.focus = folder;
    CLI::Folder::erase(doomed->folder);
    // The selection and the entity list may still point to the doomed entity, so both are cleared
    // before it is destroyed.
    if (selection == doomed)
        selection = nullptr;
    entities.clear();
    entitiesDirty = true;
    geometry.connector_field.adoptData(kept);
    connectors.erase(doomed);
    for (Connector* connector : connectors) {
        // Connectors in front of the erased one keep index, name and folder; just their record
        // pointers change with the adopted storage.
        if (connector->index < k) {
            connector->rebind();
            continue;
        }
        // With k = 1, the former connector 2 becomes 1 and its folder "connector2" goes. All old
        // folders must be gone before new ones are made, or a new name could still be taken.
        --connector->index;
        CLI::Folder::erase(connector->folder);
        connector->folder = nullptr;
    }
    // The connectors behind the erased one take their new names.
    if (!buildFoldersOrHold(
            [&] {
                // After the renumbering, index >= k picks exactly the connectors whose folders
                // were erased above.
                for (Connector* connector : connectors)
                    if (connector->index >= k) {
                        cli.focus = folder;
                        makeConnectorFolder(*connector);
                    }
                // The old focus is sought again by its path. If it was inside the erased folder,
                // or its path no longer exists, as with the last connector's, the focus ends in
                // "connectors".
                if (focusErased || !cli.changeFolder(focusPath))
                    cli.focus = folder;
            },
            focusErased ? connectorsPath : focusPath))
        return;
    listEntities();
    showBestEffort([] { refreshFocusDisplay(); });
    renderNow();
    consolePrintBestEffort(done);
}

} // namespace App
