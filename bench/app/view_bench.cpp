// The 3D document view: the left-click pick over 10,000 entities (half answering with the unit sphere,
// half with their box) against a bare loop of the two ray tests on rays already in local space; and a
// whole view frame with 1,000 entities on Mesa against the same frame drawing the scene alone, which
// shows the share of the entity lines, labels, hint and icons. GL benchmarks run under xvfb-run.
#include "compare.h"

#include "app/resource_classes/scenery_resource.h"
#include "engine/interface/application.h"
#include "engine/scenery/scenery_support.h"
#include "math/matrix.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

// A view over entities it owns; sceneOnly makes a frame draw only what renderScene draws.
class BenchView : public App::SceneryResource
{
public:
    BenchView() : SceneryResource("bench", nullptr) {}
    ~BenchView() override { entities.clear(); }

    void showComponent(const StringTemplate<char>&) override {}
    void createTree() override {}
    void updateEntities() override
    {
        entities.clear();
        for (const std::unique_ptr<App::BaseEntity>& entity : owned)
            entities.append(entity.get());
    }
    void renderScene() override { renderScenery(display, false); }
    void render() override
    {
        if (!sceneOnly) {
            SceneryResource::render();
            return;
        }
        const float distance = -camera.offset[2];
        camera.makePerspective(45, clientAspect(), distance / 50, distance * 50);
        applyCamera(camera);
        renderScene();
    }

    // count entities on a square grid in the z = 0 plane, spheres and boxes alternating.
    void fill(int count, float spacing)
    {
        const int side = int(std::ceil(std::sqrt(double(count))));
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<App::BaseEntity> entity =
                i % 2 ? std::make_unique<App::BoxEntity>("Bench::Box", 0, this)
                      : std::make_unique<App::BaseEntity>("Bench::Sphere", 0, this);
            const float offset[3] = {(float(i % side) - float(side) / 2) * spacing,
                                     (float(i / side) - float(side) / 2) * spacing, 0};
            entity->translate(offset, App::BaseEntity::PositionHandle);
            entity->name = "entity";
            entity->caption = "order 0";
            entity->selected = i % 10 == 0;
            owned.push_back(std::move(entity));
        }
        entitiesDirty = true;
    }

    std::vector<std::unique_ptr<App::BaseEntity>> owned;
    bool sceneOnly = false;
};

void PickAgainstBareRayTests(benchmark::State& state)
{
    constexpr int count = 10000;
    BenchView view;
    view.camera.angles[0] = 0;
    view.camera.offset[2] = -400;
    view.camera.updateRotation();
    view.fill(count, 3);
    view.updateEntities();
    view.entitiesDirty = false;
    view.mouse.x = 0.37f;
    view.mouse.y = 0.61f;
    // The same ray in each entity's local space, for the reference.
    float origin[3], direction[3];
    view.pickRay(view.mouse.x, view.mouse.y, origin, direction);
    struct TLocalRay
    {
        float origin[3], direction[3];
        bool box;
    };
    std::vector<TLocalRay> rays;
    std::vector<Math::TBox<float>> boxes;
    for (const std::unique_ptr<App::BaseEntity>& entity : view.owned) {
        TLocalRay ray;
        Mat::transformPoint(origin, entity->inverseFrame, ray.origin);
        Mat::transformVector(direction, entity->inverseFrame, ray.direction);
        ray.box = dynamic_cast<App::BoxEntity*>(entity.get()) != nullptr;
        rays.push_back(ray);
        boxes.push_back(entity->box);
    }
    App::ClickClock::set(App::ClickClock::Clock::time_point(std::chrono::hours(100)));
    int hits = 0;
    compareRunsSideBySide(
        state,
        [&] {
            App::ClickClock::advance(std::chrono::seconds(1));
            view.pickAt();
            hits += view.selection != nullptr;
        },
        [&] {
            float best = FLT_MAX;
            int found = -1;
            for (std::size_t i = 0; i < rays.size(); ++i) {
                const TLocalRay& ray = rays[i];
                if (ray.box) {
                    found = ObjectMath::intersectRayBox(ray.origin, boxes[i], ray.direction, best) ? int(i)
                                                                                                   : found;
                    continue;
                }
                const float* o = ray.origin;
                const float* d = ray.direction;
                Math::QuadraticRoots roots;
                if (!Math::solveQuadratic(roots, d[0] * d[0] + d[1] * d[1] + d[2] * d[2],
                                          2 * (o[0] * d[0] + o[1] * d[1] + o[2] * d[2]),
                                          o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - 1))
                    continue;
                const float hit = roots.smallestNonNegative();
                if (hit >= 0 && hit < best) {
                    best = hit;
                    found = int(i);
                }
            }
            hits += found >= 0;
        },
        1);
    App::ClickClock::release();
    benchmark::DoNotOptimize(hits);
    state.counters["entities"] = count;
}
BENCHMARK(PickAgainstBareRayTests)->Iterations(200)->Unit(benchmark::kMicrosecond);

void ViewFrameAgainstSceneAlone(benchmark::State& state)
{
    auto geometry = std::make_unique<CGS::Geometry<CGS::StdDef>>();
    ScenerySupport::addObject(*geometry, "square", 0, 0, 0);
    ScenerySupport::addMaterial(*geometry, "red", {1, 0, 0, 1}, {{"square"}});
    ScenerySupport::finishGeometry(*geometry);
    {
        BenchView view;
        if (!view.create(40, 40, 400, 400, "view benchmark", Engine::defaultDisplayDescriptor)) {
            state.SkipWithError("the view window could not be created");
            return;
        }
        view.firstFramePending = false;
        view.camera.offset[2] = -150;
        view.camera.updateRotation();
        view.fill(1000, 3);
        for (int i = 0; i < 100; ++i) {
            auto instance = CGS::StaticInstance<CGS::StdDef>::create(*geometry, true);
            instance->matrix[12] = (i % 10 - 5) * 8;
            instance->matrix[13] = (i / 10 - 5) * 8;
            instance->update();
            view.pendingLinks.push_back(instance);
        }
        view.renderNow();
        view.renderNow();
        const auto frame = [&view](bool sceneOnly) {
            view.sceneOnly = sceneOnly;
            view.draw();
            view.callInContext([] { glFinish(); });
        };
        compareRunsSideBySide(
            state, [&] { frame(false); }, [&] { frame(true); });
        state.counters["entities"] = 1000;
        view.destroy();
    }
    // The application forgets its window class with the platform's, so that a later window of this
    // process registers it again.
    Engine::application().shutdown();
    Platform::shutdown();
}
BENCHMARK(ViewFrameAgainstSceneAlone)->Iterations(100)->Unit(benchmark::kMicrosecond);

} // namespace
