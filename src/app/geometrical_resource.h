// Documents shown in a 3D view of their own: an orbit camera on keys, wheel and mouse, a ground cross,
// the document's scene, its entities with lines, boxes, handles and labels, a column of icons that
// can be dragged onto entities, and a hint line. The geometry editor's document and the scenery
// documents derive from it and fill in the scene, the entities and the reactions.
#pragma once

#include "app/base_entity.h"
#include "app/click_clock.h"
#include "app/demanded_texture.h"
#include "app/shell.h"
#include "container/object_list.h"
#include "engine/gl/texture.h"
#include "math/camera.h"
#include "math/rect.h"

#include <vector>

namespace App {

// An icon of a view that can be dragged onto the entities that accept it.
class Droppable
{
public:
    // typeName must outlive the icon (a literal such as "Map::Import").
    Droppable(const StringTemplate<char>& caption, const char* typeName);
    Droppable(const Droppable&) = delete;
    Droppable& operator=(const Droppable&) = delete;
    // The icon's GL texture is freed by its view, in a context of the share group.
    virtual ~Droppable() = default;

    virtual bool isAvailable();
    // The icon texture on the unit square of the camera, at alpha 0.5 when not opaque.
    virtual void renderIcon(Engine::Display<Engine::OpenGL>& renderer, const Engine::Aspect& camera,
                            bool opaque);

    StringTemplate<char> caption;
    const char* typeName;
    Engine::GL::Texture icon;
    // Where the view drew the icon last, in normalised client coordinates (y up).
    Math::Rect<float> region;
};

// The display lists every view draws with, built once in the first view's context and shared by all
// windows of the share group. 0 until built; one the driver had no memory for is built again by the next
// draw of a view, which meanwhile is drawn without what needs it (callPartList).
struct TViewLists
{
    unsigned handle = 0;
    unsigned sphere = 0;
    unsigned cylinder = 0;
    unsigned selectionBox = 0;
};
extern TViewLists viewLists;

// The frame drawn over every icon, from "resources/icon_top.png": made at start-up in the console's
// context, and again when an icon is drawn after it found no memory. Empty while it is not made, and for
// good when the picture cannot be read ("Icon frame not loaded: ..." says why, once).
DemandedTexture& iconFrame();
Engine::GL::Texture& iconFrameTexture();
// Makes the frame unless it is made or cannot be; the frame's texture.
Engine::GL::Texture& makeIconFrame();

class GeometricalResource : public Resource
{
public:
    // Double clicks are two left presses closer than this.
    static constexpr ClickClock::Clock::duration doubleClickTime = std::chrono::milliseconds(300);
    // The camera distance every zoom keeps to, so near and far never collapse and the camera never
    // turns through its focus.
    static constexpr float minimumDistance = 0.01f;
    static constexpr float maximumDistance = 1e6f;

    GeometricalResource(const StringTemplate<char>& name, ResourceClass* resourceClass);
    // Forgets the entities (deletes none) and deletes the icons.
    ~GeometricalResource() override;

    // ---- operations of the documents -----------------------------------------------------------
    // Rebuilds `entities`.
    virtual void updateEntities() {}
    // The 3D content.
    virtual void renderScene() {}
    // 2D content over everything, with the overlay camera applied.
    virtual void renderOverlay() {}
    // A double click with nothing selected.
    virtual void onDoubleClickVoid() {}
    // The document's own pick before the entities are tested; false selects nothing.
    virtual bool pick(const float (&origin)[3], const float (&direction)[3], float& distance);
    virtual void onSelectionChange(BaseEntity* previous, BaseEntity* current);

    // ---- the window ----------------------------------------------------------------------------
    // Opens the view (again); true when this call opened it for the first time, so the caller builds
    // its menus. closeEntry adds "Window/Close". Raises WindowNotOpened, the document not shown, when
    // the window system refuses the window.
    bool openWindow(bool closeEntry);
    void hideComponent(const StringTemplate<char>& component) override;
    // Forgets `entities` and marks them for a rebuild; the selection stays.
    void clearSelection();
    // Runs the call in the view's context, or in the console's while the view is closed, so GL objects
    // of the share group can always be freed. False when neither context could be bound.
    bool callInSharedContext(const std::function<void()>& call);
    // The GL state a document's scene is drawn with: alpha blending, depth test passing equal depths,
    // smooth shading, nicest perspective correction, the model-view matrix current.
    static void applySceneState();
    // Calls the display list that draws a part of the frame. A list of 0, one the driver had no memory
    // for (built again by the next draw), leaves the part out: "'<caption>' drawn without <part>: out of
    // memory" is said the first time since the part was last drawn (told unset), and the window is
    // painted again.
    void callPartList(unsigned list, const char* part, bool& told) noexcept;

    void render() override;

    // ---- interaction ---------------------------------------------------------------------------
    void onKeyDown(unsigned key) override;
    void onKeyUp(unsigned key) override;
    void onMouseWheel(short delta) override;
    void onMouseMove() override;
    void pickAt();
    void updateDragPlane();
    // Moves the focus by right, up and back, turned by the camera's y angle.
    void moveFocus(float right, float up, float back);
    // Moves focus and camera along the camera's own axes.
    void panCamera(float dx, float dy, float dz);
    // Divides the camera distance by the divisor, keeping it within the zoom limits.
    void zoom(float divisor);
    // The world ray under a point of the client area (fractions, y up); the direction has unit length.
    void pickRay(float x, float y, float (&origin)[3], float (&direction)[3]) const;

    bool controlMode = false;
    List::Vector<Droppable> droppables;
    Droppable* draggedDroppable = nullptr;
    BaseEntity* dropTarget = nullptr;
    bool draggedAvailable = false;
    bool entitiesDirty = true;
    Engine::Camera camera;
    Engine::AxisCamera overlayCamera;
    bool dragStarted = false;
    bool doubleClicked = false;
    bool windowOpened = false;
    bool markersHidden = false;
    float dragOrigin[2] = {0, 0};
    float dragAnchor[3] = {0, 0, 0};
    // Rows: two in-plane axes, then the normal.
    float dragPlane[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float dragPlaneMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    unsigned char dragPlaneAxis = 1;
    int draggedHandle = 0;
    List::ReferenceVector<BaseEntity> entities;
    BaseEntity* selection = nullptr;
    ClickClock::Clock::time_point lastClick;

private:
    [[noreturn]] void refuseWindow();
    void closeWindowCall();
    // Draws the entity; the line of an entity that draws nothing else joins the lines, which are drawn
    // together before anything else is (drawEntityLines).
    void drawEntity(BaseEntity& entity, std::vector<float>& lines);
    // The joined entity lines, each with the depth test on as drawn alone, in their order; empties them.
    static void drawEntityLines(std::vector<float>& lines);
    void drawIcons();
    // The handle list at the point, scaled evenly.
    void drawHandle(const float (&point)[3], float scale);
    // The distance from the camera position to the point.
    float cameraDistance(const float (&point)[3]) const;
    // The hit of the ray with the plane through the point whose normal is the drag plane's; false when
    // the ray runs along the plane or the hit lies behind its origin.
    bool dragPlaneHit(const float (&origin)[3], const float (&direction)[3], const float (&point)[3],
                      float (&hit)[3]) const;

    // The frame was drawn without the selection's handles, or its box, for lack of memory for their list:
    // told once until they are drawn.
    bool handlesRefusalTold = false;
    bool selectionBoxRefusalTold = false;
};

} // namespace App
