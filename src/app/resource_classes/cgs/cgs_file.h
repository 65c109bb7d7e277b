// The CGS document: one geometry with the instance that places it, the scenery that draws it, its
// console tree of objects and materials, and the commands that look up, count, rename, delete and
// save what the tree names.
#pragma once

#include "app/geometrical_resource.h"
#include "app/resource_classes/cgs/animator.h"
#include "app/resource_classes/cgs/entities.h"
#include "container/hashtable.h"
#include "container/object_list.h"
#include "engine/scenery/scenery.h"
#include "geometry/animation.h"
#include "geometry/cgs.h"
#include "image/generic_image.h"
#include "io/xml.h"
#include "math/object.h"
#include "string/string_tables.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace App {

class CGSClass;
class CGSClassDef;

// Fills every pixel of the image: a square frame, colour a inside, ramping from the ramp start (a
// fraction of the half size) to colour b at the border.
void fillFrameSprite(GenericImage& image, const float (&a)[4], float rampStart, const float (&b)[4]);
// Sets four channels and fills every pixel with a soft spot: colour p in the centre, fading to colour q
// at the inscribed ellipse and beyond.
void fillSpotSprite(GenericImage& image, const float (&p)[4], const float (&q)[4]);
// The quads of a thruster's flame whose position and end project onto the two points (normalised device
// coordinates): 11 for a flame seen end on, more as its picture grows, at most 101.
unsigned flameQuads(const float (&position)[2], const float (&end)[2]);

// The display lists the markers of every geometry window draw with (their contexts share objects), built
// at the first draw of markers. 0 until built; one the driver had no memory for is built again by the next
// draw of markers, which meanwhile are drawn without it. The names are plain numbers: nothing to free when
// the process ends.
struct TMarkerLists
{
    // The wheels' cylinder and the mountings' wedge.
    unsigned cylinder = 0;
    unsigned wedge = 0;
};
TMarkerLists& markerLists();

class CGSFile : public GeometricalResource
{
public:
    using Geometry = CGS::Geometry<CGS::StdDef>;
    using Object = CGS::SubGeometryA<CGS::StdDef>;
    using Material = CGS::MaterialA<CGS::StdDef>;
    using RenderObject = CGS::RenderObjectA<CGS::StdDef>;

    // What a console folder names inside a CGS document.
    struct TLocation
    {
        CGSFile* document = nullptr;
        Material* material = nullptr;
        unsigned texture_layer = 0xFFFFFFFFu;
        RenderObject* render_object = nullptr;
        CLI::Folder* object_folder = nullptr;
        Object* object = nullptr;
        Object* parent = nullptr;
        // The entity whose folder encloses the located folder.
        Thruster* thruster = nullptr;
        Mounting* mounting = nullptr;
        Wheel* wheel = nullptr;
        Connector* connector = nullptr;
        unsigned detail = 0xFFFFFFFFu;
        // 0 nothing known, 1 "objects", 2 "materials", 4 "connectors".
        unsigned kind = 0;
    };

    CGSFile(const StringTemplate<char>& name, CGSClass* owner);
    // Clears the scenery in the window's context (the console's when the window is gone), drops the
    // instance and frees the geometry.
    ~CGSFile() override;

    // A new instance of the geometry, linked.
    void createInstance();

    // Opens the window (with its menus the first time) and embeds the geometry in its context.
    void showComponent(const StringTemplate<char>& component) override;
    void createTree() override;
    // Locates the focus; a window without the keyboard focus is drawn at once, and so is one that
    // showed the focus when the focus left every CGS document.
    void onFocusChanged() override;
    // Draws the window at once when the focus moved into, out of or within the part it shows.
    void redrawForFocus() override;
    // Space toggles the exploded view.
    void onKeyDown(unsigned key) override;
    // The thrusters, mountings, wheels and connectors.
    void updateEntities() override;
    // updateEntities, or where memory runs short, no entity listed until the next draw lists them.
    void listEntities() noexcept;
    // The geometry with the focus highlight, then the overlays, with the depth test on.
    void renderScene() override;
    void onDoubleClickVoid() override { toggleExplodedView(); }
    // Moves the console focus to the object or material the ray hits first; true in object mode.
    bool pick(const float (&origin)[3], const float (&direction)[3], float& distance) override;

    // ---- the view ----
    // GL state, the two lights, and the geometry embedded when the scenery is empty; in the context.
    void embedGeometry();
    void applyClearColor();
    // Pulls the objects apart to twice their distances, or back, in a short animation that lets the
    // windows handle their messages; the end state is exact.
    void toggleExplodedView();
    // Flips the View switch of that menu path ("View/Axes", "View/Objects" ...: one table in
    // view.cpp) and redraws; the entry, when given, shows the new state as its check mark.
    void toggleView(const char* path, Engine::MenuEntry* entry);
    // The menu's action of every View switch: the chosen entry names its switch.
    void toggleViewCall(Engine::MenuEntry* entry);
    void setBackgroundDefault(Engine::MenuEntry* entry);
    void setBackgroundBlack(Engine::MenuEntry* entry);
    // How wheel handles move; the three "View/Wheels" entries follow, nothing is redrawn.
    void setWheelModeLocked(Engine::MenuEntry* entry);
    void setWheelModeIndependent(Engine::MenuEntry* entry);
    void setWheelModeLinked(Engine::MenuEntry* entry);
    // The camera 3 view radii from the centre of the bounding box, looking down at 45 degrees.
    void resetView();

    // Fills the location from the folder's path; prints "bad lookup for '...'" for a top-level folder
    // that is no document.
    static void locate(CLI::Folder* folder, TLocation& location);

    // ---- material commands ----
    void deleteMaterialCall(const StringTemplate<char>& name);
    void renameMaterialCall(const StringTemplate<char>& name, const StringTemplate<char>& newName);
    void countMaterialCall(const StringTemplate<char>& component, const StringTemplate<char>& detail);
    void countRenderObjectCall(const StringTemplate<char>& component);

    // ---- saving ----
    void saveCall();
    void saveAsCall(const StringTemplate<char>& filename);
    void exportToCall(const StringTemplate<char>& filename);

    // ---- transforms and object commands ----
    // Moves the whole document: geometry, connector records, instance (explosion kept), box.
    void translate(const float (&vector)[3]);
    // Every object of the geometry in pre-order.
    void collectObjects(List::ReferenceVector<Object>& objects);
    // Moves the document so that the candidate point nearest to the focus lies in the origin; kind 0
    // vertices, 1 edge centres, 2 face centres. False, nothing moved, without candidates.
    bool centreOnNearest(unsigned kind, const float (&focus)[3]);
    // Scales the document so that the box's extent on the axis becomes the size.
    void scaleTo(unsigned axis, float size);
    void swapAxesCall(const StringTemplate<char>& coord0, const StringTemplate<char>& coord1);
    void autoCenterCall();
    void vertexCenterCall();
    void edgeCenterCall();
    void faceCenterCall();
    void invertObjectCall(const StringTemplate<char>& path);
    void deleteObject(const StringTemplate<char>& path);
    void deleteObjectTree(const StringTemplate<char>& path);
    // "delete" in a wheel, accelerator or mounting folder: the record goes and the tree is rebuilt.
    void deleteWheelCall();
    void deleteThrusterCall();
    void deleteMountingCall();
    // A "system" variable of the object was set: world systems and instance follow.
    void onObjectSystemChanged();

    // Every entity of the four lists, in the order connectors, thrusters, wheels, mountings.
    template <typename F> void forEachEntity(F&& call)
    {
        for (Connector* entity : connectors)
            call(*entity);
        for (Thruster* entity : thrusters)
            call(*entity);
        for (Wheel* entity : wheels)
            call(*entity);
        for (Mounting* entity : mountings)
            call(*entity);
    }
    // ---- inserting and aligning (insert.cpp; the connector's in connectors.cpp) ----
    // "Insert/Connector": a connector around the camera focus, its folder in "connectors".
    void insertConnectorCall();
    // "Insert/Thruster" and "Insert/Mounting": a record at the camera focus in the object of the
    // console focus, inside a structural edit; the focus ends in the new folder.
    void insertThrusterCall();
    void insertMountingCall();
    // "align" in a wheel folder: the axis snapped to the coordinate axes it nearly follows, the owner's
    // children and the rotation traces turned along.
    void alignWheelCall();

    // ---- connectors ----
    void createConnectorCall();
    void eraseConnectorCall();

    // ---- the scene ----
    // Clears the scenery and drops the instance; runs in the window's context.
    void resetInstance();
    // resetInstance in the window's context; without one in the console's (the share root).
    void releaseInstance();
    // A new linked instance at once, exploded when the view is; embedded when the window's context can
    // be bound, else at the next show. What memory runs short for is left out of the picture
    // (leaveOutForLackOfMemory). Nothing while a change waits to be completed.
    void rebuildInstance();
    // releaseInstance, then the names of linked parts written back.
    void prepareGeometryChange();
    // After a structural change: names and systems again, the instance rebuilt, the whole tree
    // rebuilt with the focus kept where it can be. Raises nothing: where memory runs short, the change
    // stays made and waits to be completed (holdChange).
    void refreshAfterGeometryChange();
    // The follow-up of the last structural change, when it is still pending: names, systems,
    // instance and tree as refreshAfterGeometryChange makes them; where memory runs short, the document
    // is held (holdChange) and std::bad_alloc raised.
    void completeChange() override;
    // Leaves the document safe while its change waits for the memory to be completed: no instance, no
    // link to a part that may have moved, no entities, no folder but "classdef", with what the user set
    // in it; the completion is tried once the running message has returned and before every console
    // line. Needs no memory.
    void holdChange() noexcept;
    // holdChange, the focus going back to the path once the change is completed.
    void holdAtPath(const StringTemplate<char>& focusPath) noexcept;
    // Runs fill, which builds the folders of a change that is made; where memory runs short for them, the
    // document is held until its whole tree is built again (holdAtPath). Whether the folders were built.
    template <typename Fill>
    bool buildFoldersOrHold(Fill&& fill, const StringTemplate<char>& focusPath) noexcept
    {
        try {
            fill();
            return true;
        } catch (const std::bad_alloc&) {
            holdAtPath(focusPath);
            return false;
        }
    }
    // Release and rebuild around a change of material or texture data; the tree stays.
    void reembed();

    // ---- textures (textures.cpp) ----
    void exportTextureCall(const StringTemplate<char>& filename);
    void replaceTextureCall(const StringTemplate<char>& filename);
    void limitTextureExponentCall(const StringTemplate<char>& exponent);
    void downSampleTexturesCall();
    void maxTextureExponentCall();
    void discardUntexturedCall();
    void addCubeCall(const StringTemplate<char>& filename);
    void eraseCubesCall();
    // Rebuilds "materials" after its records moved, the focus back on the path where it can be; raises
    // nothing (the folders wait for a completion where memory runs short).
    void refreshMaterialFolders(const StringTemplate<char>& focusPath);
    // After a material's layers changed: textures linked, scene rebuilt, "All done", folders rebuilt;
    // raises nothing, since the change is made.
    void finishLayerChange(const StringTemplate<char>& focusPath);
    // Every layer linked to the texture of its name again, after the texture array moved; needs no memory.
    void relinkLayerTextures() noexcept;

    // ---- class definitions (classdef.cpp) ----
    // The "classdef" folder below the focus for the selected class; null before the tree exists.
    CLI::Folder* setupClassDef();
    void setupClassDefGroup(XML::Node* node);
    void setupClassDefVariable(XML::Node* attrib);
    void selectClassDef(CGSClassDef* definition, bool moveFocus);
    void classMenuCall(Engine::MenuEntry* entry);
    // The entries "Class/None" and "Class/" + name of every definition.
    void createClassMenu();
    void importClassDef();
    void importClassDefValues(const StringTemplate<char>& folderPath, XML::Node& element);
    void exportClassDefGroup(const StringTemplate<char>& folderPath, XML::Node& definition,
                             XML::Node& target);
    void exportClassDefAttribute(XML::Node& target, XML::Node& attrib,
                                 const StringTemplate<char>& folderPath);
    StringTemplate<char> composeClassDefXML();
    void exportClassDefCall(const StringTemplate<char>& filename);
    // While "classdef" exists, the class values become the geometry's XML text.
    void storeClassValues();

    // ---- animators (animators.cpp) ----
    // The folder "animators" with "create" and one folder per top-level animator.
    void createAnimatorTree();
    void createAnimatorCall(const StringTemplate<char>& name);
    void playAnimation();
    void revertAnimatorCall();
    void deleteAnimatorCall();
    void renameAnimatorCall(const StringTemplate<char>& name);
    void traceObjectCall(const StringTemplate<char>& name);
    void traceWheelCall(const StringTemplate<char>& name, const StringTemplate<char>& accel,
                        const StringTemplate<char>& brake);
    void traceAcceleratorCall(const StringTemplate<char>& name);
    void deleteStepCall(const StringTemplate<char>& step);
    void addStepCall();
    void updateSlopesCall();

    // ---- wheel creation (wheel_creation.cpp) ----
    // "makeWheel" in an object's folder: the object and what lies inside its fitted cylinder move into a
    // new top-level wheel object with one wheel record, a rotation and a suspension animator.
    void makeWheelCall(const StringTemplate<char>& name, const StringTemplate<char>& extend);
    // "alterWheelSuspensionRange" in a wheel's folder: the travel of its suspension steps, and the wheel
    // object moved so that the wheel keeps its rest height.
    void alterWheelSuspensionRangeCall(const StringTemplate<char>& range, const StringTemplate<char>& offset);
    // Whether the object is a target of a suspension trace of a wheel of the holder or below it.
    static bool isSuspendedByWheel(const Object& holder, const Object& object);

    // ---- relaxation (relax.cpp) ----
    void relax(const StringTemplate<char>& iterations);
    void easeCall();
    // The object of the executing folder when it has visual vertices; prints "Nothing to do" for one
    // without, null for no object of this document.
    Object* smoothingTarget();

    // The folder name a material or an object of that name gets: blanks, '/' and '\' become '_', and
    // a name that is empty or a path step becomes the fallback.
    static StringTemplate<char> folderName(const StringTemplate<char>& name, const char* fallback);

    // A structural change is made, but its names, instance or folders are not yet (completeChange).
    bool changePending = false;
    // Set from prepareGeometryChange to the completion: records may have moved, and their links with
    // them, while the names are those of the parts.
    bool partsMayMove = false;
    // Set while a completion rebuilds the tree after it stored the class values into the geometry's
    // text: a "classdef" folder then holds no value the text does not.
    bool classValuesStored = false;
    // Where the focus goes back to once the pending change is completed; empty: where it lies then.
    StringTemplate<char> focusAfterChange;
    bool exploded = false;
    bool exploding = false;
    Engine::Light* key_light = nullptr;
    Engine::Light* fill_light = nullptr;
    CLI::Folder* tree_folder = nullptr;
    TLocation location;
    // Whether the last frame showed a part the focus names over a faded rest: a focus that moves then
    // draws the window again, or it would stay faded.
    bool highlightDrawn = false;
    float clear_color[3] = {0.9f, 0.9f, 0.9f};
    Geometry geometry;
    std::shared_ptr<CGS::AnimatableInstance<CGS::StdDef>> instance;
    Engine::Scenery<Engine::OpenGL, CGS::StdDef> scenery;
    HashTable<Material*> material_map;
    HashTable<Object*> object_map;
    // The key of each object in object_map, the path of its folder below the document's.
    std::unordered_map<const Object*, StringTemplate<char>> object_keys;
    // The names of the wheels the tree shows.
    GenericHashSet<StringTemplate<char>> wheel_names;
    // The editor entities; each list owns its entities, and every tree build replaces them all.
    List::Vector<Connector> connectors;
    List::Vector<Thruster> thrusters;
    List::Vector<Wheel> wheels;
    List::Vector<Mounting> mountings;
    // How wheel handles move: 0 Locked, 1 Independent, 2 Linked.
    unsigned wheel_mode = 0;
    Math::TBox<float> bounding_box{};
    float view_radius = 1;
    bool lighting = true;
    bool show_bounding_box = false;
    bool show_axes = false;
    bool look_through = false;
    bool two_sided = false;
    bool wireframe = false;
    bool show_hull = false;
    bool imported = false;
    unsigned axes_list = 0;
    CGSClassDef* class_def = nullptr;
    std::vector<std::unique_ptr<Animator>> animators;
    std::vector<std::unique_ptr<Trace>> traces;
    XML::Container class_xml;

private:
    // rebuildInstance's work, which completeChange runs while the change is still pending.
    void embedInstance();
    // completeChange's work: names, systems, instance, then every folder below the document's built
    // again; the focus goes back into them, or stays outside where it lies outside (not null).
    void rebuildAfterChange(CLI::Folder* outside);
    void addMenus();
    void setBackground(float level, const char* other, Engine::MenuEntry* entry);
    // The two lights of a show; a pair the renderer still holds goes first.
    void makeLights();
    // Moves the imported geometry so that its bottom centre lies in the origin.
    void centreImport();
    // Doubles the translations of the instance when the view is exploded.
    void explodeInstance();
    // The camera distance from the view radius and its focus on the centre of the bounding box.
    void placeCamera();
    // The location of the focus when it lies in this document's folder, else an empty one: only the
    // window of the document that holds the focus shows it.
    TLocation focusLocation() const;
    // Whether the window shows the part at the location over a faded rest: an object or a material,
    // not a wheel.
    static bool highlights(const TLocation& at);
    void renderGeometry();
    void renderOverlays();
    void renderHull(const Object& object);
    // The connector, mounting, thruster and wheel markers (markers.cpp).
    void renderMarkers();
    void renderFlame(const Thruster& thruster);
    void renderWheelState(const Wheel& wheel);
    void setWheelMode(unsigned mode);
    // The progress line of an insert: " at " + the entity's position + " (inner: " + inner + ")".
    static StringTemplate<char> insertedAt(const BaseEntity& entity, const StringTemplate<char>& inner);
    // Locates the console focus and moves it into the group folder of its object; null, with an error
    // box for a missing group folder, when the focus lies in no object of this document.
    Object* enterPartFolder(const char* group, const char* failure);
    // Grows the connector array by one around the camera focus and appends its entity, without its
    // folder; raises std::bad_alloc with nothing changed.
    Connector* appendConnector();
    // Whether the ray hits the object or one below it nearer than the distance; path gets the nearest
    // hit object and its ancestors.
    bool pickObject(const Object& object, const float (&origin)[3], const float (&direction)[3],
                    float& distance, std::vector<const Object*>& path);
    // The folder "materials" with its commands and one folder per material.
    void createMaterialTree();
    void createMaterialFolder(Material& material, const StringTemplate<char>& name);
    void createLayerTree(CGS::TLayer& layer);
    // The camera focus on the centre of the bounding box.
    void focusBoxCentre();
    // The folder "connectors" with "create" and one folder per connector.
    void createConnectorTree();
    // Empties the selection, the pickable list, the four entity lists and the animators and traces,
    // deleting the entities, and brings the objects' world systems up to date for the entities made next.
    void dropEntities();
    // The root commands and variables of the transforms and centring.
    void defineTransformTree();
    // "delete object" and "delTree object" in the focus.
    void defineObjectDeletion();
    // The object commands, "system", the metrics and the wheel, accelerator and mounting folders of
    // the object, defined in its folder (the focus).
    void createObjectContents(Object& object);
    // The object the path (empty: the executing folder) names in this document, with the list that
    // holds it; null when there is none.
    Object* objectAt(const StringTemplate<char>& path, Array<Object, Strategy::Adopt>*& list);
    // The folder of the object below the focus, then its children's; the object's key is the key
    // path + "/" + its folder name.
    void createObjectTree(const StringTemplate<char>& keyPath, Object& object);
    // Removes "materials", builds it again and puts the focus back on its path, its parent, or
    // "materials".
    void rebuildMaterialTree(const StringTemplate<char>& focusPath);
    // False, with the two help lines printed, for an empty component or "?"; else the location of the
    // executing folder.
    static bool locateCounted(const StringTemplate<char>& component, TLocation& at);
    // The material named by the folder name, when it lies in the geometry's material array.
    Material* findMaterial(const StringTemplate<char>& name) const;
    // The document folder's path, "/" + name.
    StringTemplate<char> folderPath() const { return "/" + name; }

    // The frame was drawn without the bounding box, or the markers, for lack of memory for their list:
    // told once until they are drawn.
    bool boundingBoxRefusalTold = false;
    bool wheelMarkersRefusalTold = false;
    bool mountingMarkersRefusalTold = false;
};

} // namespace App
