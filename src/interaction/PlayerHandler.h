#pragma once
// The player rig's input component: each frame it casts the active ray (the view centre's
// gaze ray, or the pointer's ray with _mouseRaycast), times the gaze dwell, places the gaze
// cursor and runs the four actions. A touch or primary click selects what the active ray
// hits at once; resting the gaze on a clickable for the dwell time selects it too.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/BoxCollider.h"
#include "engine/render/Components.h"
#include "interaction/ActionSystem.h"
#include "interaction/GazeInputProvider.h"
#include "interaction/GazeRoles.h"
#include "interaction/GazeableButtons.h"
#include "interaction/PlayerActions.h"
#include "interaction/Raycast.h"

#include <memory>

namespace Interaction
{

class PlayerHandler : public Engine::Core::Component
{
public:
    // The frame rate the player controls ask the platform for when they are set up.
    static constexpr int TargetFrameRate = 120;

    PlayerHandler();
    ~PlayerHandler() override;

    // Nested settings records are authored as dotted field names
    // ("_raycastSettings.MaxDistance"); transforms as a reference to any component on the object.
    static void Describe(Engine::Core::TypeSchema<PlayerHandler>& s);

    // Refuses a dwell time of 0 or less and a ray length of 0 or less with a clear error;
    // the component then stays inert.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

    bool MouseRaycast() const { return _mouseRaycast; }
    // Takes effect on the next frame.
    void SetMouseRaycast(bool mouseRaycast) { _mouseRaycast = mouseRaycast; }
    // Fresh gaze: a dwell starts only when the gaze moves onto a target that is already
    // there, never on one that appears under a resting gaze.
    bool FreshGaze() const { return _freshGaze; }
    void SetFreshGaze(bool freshGaze) { _freshGaze = freshGaze; }

    bool IsReady() const { return _ready; }
    // The active ray rests on something that can be selected (read after this frame's Update).
    bool OverSelectable() const
    {
        return static_cast<bool>(Engine::Core::HandleCast<IClickable>(_lastFocus));
    }
    const Raycast::IRaycastController* ActiveRaycaster() const { return _raycaster; }
    const Raycast::RaycastController* GazeRaycaster() const { return _vrRaycastController.get(); }
    const Raycast::RaycastController* ScreenRaycaster() const { return _screenRaycastController.get(); }
    const Raycast::VrRaycastView* CursorView() const { return _vrRaycastView.get(); }
    const InputProviders::GazeInputProvider* GazeProvider() const { return _gazeInputProvider.get(); }
    const ActionSystem::ActionDispatcher* Dispatcher() const { return _dispatcher.get(); }

private:
    void RegisterActions();
    void SetRaycaster(bool mouseRaycast);
    void CheckMouseRaycast();
    // Turns the ray origin with the head pose, so the gaze ray and the cursor follow the view.
    void FollowHeadPose();

    Engine::Physics::Ray GazeRay() const;
    Engine::Physics::Ray ScreenRay() const;
    Engine::Core::Handle<IGazeable> FocusedGazeable();
    // What the dwell counts on: the focus, unless fresh gaze holds it back because it came
    // under a resting gaze.
    Engine::Core::Handle<IGazeable> DwellTarget();
    // After this frame's cast: a focus that the last frame's ray would hit now appeared under
    // the gaze rather than being looked at.
    void TrackFreshGaze();
    // A primary press this frame on a screen-overlay widget: the widget has it, the world
    // does not (a tap on the menu's corner button must not also answer the question the view
    // centre rests on).
    bool PressOnScreenUi();
    // In phone mode, what a primary press this frame hits through the pressed point.
    Engine::Core::Handle<IClickable> TappedClickable();
    bool CastHits(const Engine::Physics::Ray& ray, Engine::Physics::RaycastHit& hit) const;

    // Settings (authored)
    float _raycastMaxDistance = 0.0f;
    int _raycastLayerMask = -1;
    Engine::Core::Handle<Engine::Render::Camera> _camera;
    Engine::Core::Handle<Engine::Core::Component> _raycastOrigin;
    Engine::Core::Handle<Engine::Core::Component> _cursor;
    float _cursorMaxDistance = 10.0f;
    bool _keepCursorAngularSize = true;
    Engine::Core::Handle<Engine::Core::Component> _movePlayerTransform;
    Engine::Core::Handle<Engine::Core::Component> _moveCameraTransform;
    float _moveSpeed = 1.0f;
    Engine::Core::Handle<Engine::Core::Component> _rotateCameraTransform;
    float _submitTime = 0.0f;
    Engine::Core::Handle<GazeTimerVisualizer> _gazeTimerVisualizer;
    bool _mouseRaycast = false;
    bool _followHeadPose = true;
    // Off: a gaze resting where a target appears starts its dwell at once.
    bool _freshGaze = false;
    // Off: in phone mode too, a tap clicks what the view centre points at.
    bool _tapThroughPoint = false;

    // Working state
    std::shared_ptr<Raycast::RaycastControllerSettings> _raycastSettings;
    Raycast::VrRaycastSettings _vrRaycastSettings;
    std::shared_ptr<InputProviders::GazeInputProviderSettings> _gazeInputProviderSettings;
    std::unique_ptr<Raycast::RaycastController> _vrRaycastController;
    std::unique_ptr<Raycast::RaycastController> _screenRaycastController;
    std::unique_ptr<Raycast::VrRaycastView> _vrRaycastView;
    Raycast::IRaycastController* _raycaster = nullptr;
    std::unique_ptr<ActionSystem::ActionDispatcher> _dispatcher;
    std::shared_ptr<InputProviders::GazeInputProvider> _gazeInputProvider;
    Raycast::ObjectCache<Engine::Physics::BoxCollider, IGazeable> _gazedObjectsCache;
    const Engine::Physics::Physics* _physics = nullptr;
    Engine::Physics::Ray _lastRay{glm::vec3(0.0f), glm::vec3(0.0f)};
    Engine::Core::Handle<IGazeable> _lastFocus;
    Engine::Core::Handle<IGazeable> _staleFocus;
    Engine::Core::Handle<IClickable> _tapTarget;
    bool _pressOnScreenUi = false;
    bool _lastMouseRaycastValue = false;
    bool _ready = false;
};

} // namespace Interaction
