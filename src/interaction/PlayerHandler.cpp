/*
 * Runs the player's frame: it aims a ray from the head pose or the screen pointer, finds what it
 * hits, times the dwell, moves the cursor and dispatches the actions. Awake builds these parts and
 * joins them with properties whose lambdas call back into this object, so values are pulled when
 * needed. Update then drives the parts in a fixed order. The active ray caster's hit is the state
 * they share: dwell, gaze and click targets come from it, except for a direct tap, which casts a
 * ray of its own.
 */
#include "interaction/PlayerHandler.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/physics/Physics.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/render/View.h"
#include "engine/ui/EventSystem.h"

#include <cmath>
#include <sstream>

namespace Interaction
{

using Engine::Core::GameObject;
using Engine::Core::Handle;
using Nardel::Utilities::Common::ComponentResolver;
using Nardel::Utilities::Common::ReadOnlyProperty;

namespace
{

// The caller has to name T, because it cannot be deduced from a lambda.
template <class T, class Fn> std::shared_ptr<ReadOnlyProperty<T>> Property(Fn getter)
{
    return std::make_shared<ReadOnlyProperty<T>>(std::function<T()>(std::move(getter)));
}

// Authored references point at components, while the settings need the object that carries them.
// An unset or dead reference becomes an empty handle.
Handle<GameObject> ObjectOf(const Handle<Engine::Core::Component>& component)
{
    if (Engine::Core::Component* c = component.Get())
        return c->Object().SelfHandle();
    return {};
}

} // namespace

PlayerHandler::PlayerHandler() : _gazedObjectsCache(ComponentResolver::Instance()) {}

PlayerHandler::~PlayerHandler() = default;

void PlayerHandler::Describe(Engine::Core::TypeSchema<PlayerHandler>& s)
{
    // The dotted names are field paths, but the members behind them are flat; Awake copies many of
    // them into settings objects. A later change to a copied member, such as the ray length, has
    // no effect, whereas flags such as _mouseRaycast and _freshGaze are read again every frame.
    s.Field("_raycastSettings.MaxDistance", &PlayerHandler::_raycastMaxDistance)
        .Field("_raycastSettings.LayerMask", &PlayerHandler::_raycastLayerMask)
        .Field("_camera", &PlayerHandler::_camera)
        .Field("_vrRaycastSettings.RaycastOrigin", &PlayerHandler::_raycastOrigin)
        .Field("_vrRaycastSettings.Cursor", &PlayerHandler::_cursor)
        .Field("_vrRaycastSettings.CursorMaxDistance", &PlayerHandler::_cursorMaxDistance)
        .Field("_vrRaycastSettings.KeepAngularSize", &PlayerHandler::_keepCursorAngularSize)
        .Field("_moveSettings.PlayerTransform", &PlayerHandler::_movePlayerTransform)
        .Field("_moveSettings.CameraTransform", &PlayerHandler::_moveCameraTransform)
        .Field("_moveSettings.Speed", &PlayerHandler::_moveSpeed)
        .Field("_rotateSettings.CameraTransform", &PlayerHandler::_rotateCameraTransform)
        .Field("_gazeInputProviderSettings.SubmitTime", &PlayerHandler::_submitTime)
        .Field("_gazeInputProviderSettings.FreshGaze", &PlayerHandler::_freshGaze)
        .Field("_gazeTimerVisualizer", &PlayerHandler::_gazeTimerVisualizer)
        .Field("_mouseRaycast", &PlayerHandler::_mouseRaycast)
        .Field("_tapThroughPoint", &PlayerHandler::_tapThroughPoint)
        .Field("_followHeadPose", &PlayerHandler::_followHeadPose);
}

namespace
{
// Streams the number to keep it short: 1.5 prints as 1.5, where std::to_string would give
// 1.500000.
std::string Seconds(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
} // namespace

void PlayerHandler::Awake()
{
    _gazeInputProviderSettings = std::make_shared<InputProviders::GazeInputProviderSettings>();
    // A dwell time the provider cannot divide by is refused on its own: touch, the cursor and
    // the actions keep working, and the gaze dwells for the default time.
    if (!InputProviders::IsValidSubmitTime(_submitTime))
    {
        Engine::Core::Log::Error(
            "PlayerHandler on " + Object().Path() +
            ": _gazeInputProviderSettings.SubmitTime must be a number of seconds above 0, got " +
            Seconds(_submitTime) + "; using " + Seconds(InputProviders::DefaultSubmitTime) + " s");
        _submitTime = InputProviders::DefaultSubmitTime;
    }
    _gazeInputProviderSettings->SubmitTime = _submitTime;
    // The isfinite test is needed beside the comparison: NaN <= 0 is false, so NaN would otherwise
    // pass as a valid length. Unlike the dwell time, a bad ray length has no fallback and stops
    // Awake.
    if (!std::isfinite(_raycastMaxDistance) || _raycastMaxDistance <= 0.0f)
        throw Engine::Core::ArgumentOutOfRangeException(
            "MaxDistance",
            "The ray length _raycastSettings.MaxDistance must be a positive number of scene units, got " +
                std::to_string(_raycastMaxDistance) + ".");

    _raycastSettings = std::make_shared<Raycast::RaycastControllerSettings>();
    _raycastSettings->MaxDistance = _raycastMaxDistance;
    _raycastSettings->LayerMask = _raycastLayerMask;
    _vrRaycastSettings.RaycastOrigin = ObjectOf(_raycastOrigin);
    _vrRaycastSettings.Cursor = ObjectOf(_cursor);
    _vrRaycastSettings.CursorMaxDistance = _cursorMaxDistance;
    _vrRaycastSettings.KeepAngularSize = _keepCursorAngularSize;

    // 1. Both ray casters share the settings.
    const auto& physics = Engine::Physics::Physics::Install(World());
    _physics = &physics;
    _vrRaycastController = std::make_unique<Raycast::RaycastController>(
        physics, _raycastSettings, Property<Engine::Physics::Ray>([this] { return GazeRay(); }));
    _screenRaycastController = std::make_unique<Raycast::RaycastController>(
        physics, _raycastSettings, Property<Engine::Physics::Ray>([this] { return ScreenRay(); }));
    // Both casters are enabled, but Update casts only the one _raycaster points to; the other
    // keeps the hit of its own last cast.
    _vrRaycastController->SetEnabled(true);
    _screenRaycastController->SetEnabled(true);

    // 2. The cursor follows the gaze ray's hit.
    _vrRaycastView = std::make_unique<Raycast::VrRaycastView>(
        _vrRaycastSettings, Property<float>([this] { return _vrRaycastController->Hit().Distance; }));
    _vrRaycastView->SetEnabled(true);

    // 3. Dwell timing on real time, so a paused game still selects by gaze.
    using Focus = InputProviders::GazeInputProvider::FocusedObject;
    // The dwell watches DwellTarget, not FocusedGazeable. A target held back as stale is therefore
    // hidden from the timer alone: it still gets its gaze-on call and can still be clicked by a
    // press.
    _gazeInputProvider = std::make_shared<InputProviders::GazeInputProvider>(
        _gazeInputProviderSettings, Property<Focus>([this] { return Focus(DwellTarget()); }),
        Property<double>([this] { return World().Clock().UnscaledTime(); }));

    // 4. Every action passes the mask.
    _dispatcher = std::make_unique<ActionSystem::ActionDispatcher>();
    _dispatcher->SetFlags(ActionSystem::ActionFlags::BuildMode | ActionSystem::ActionFlags::DebugMode);

    // 5. The dwell timer fills in step with the dwell.
    if (GazeTimerVisualizer* visualizer = _gazeTimerVisualizer.Get())
        visualizer->Init(_gazeInputProvider, _gazeInputProviderSettings->SubmitTime);

    // 6. Head-tracked video wants a high frame rate: ask the platform for it.
    if (auto* display = World().FindService<Engine::Platform::DisplaySettings>())
        display->SetTargetFrameRate(TargetFrameRate);
    // Comes after the dispatcher and the gaze provider are built, since the actions go into the
    // first and the click input reads the second.
    RegisterActions();
    SetRaycaster(_mouseRaycast);
    // Set last, because Update, OnEnable and OnDisable use the parts built above without null
    // checks and return early while this is false.
    _ready = true;
}

void PlayerHandler::RegisterActions()
{
    // Looks the service up at each read and keeps no pointer. Without an input service the axes
    // read zero and the buttons read as up, so moving and rotating rest while gaze selection goes
    // on.
    auto input = [this]() -> const Engine::Input::InputState*
    { return World().FindService<Engine::Input::InputState>(); };

    // Filled by position in the field order of MoveActionSettings. Both handles have the same
    // type, so swapping them would compile and move the camera object instead of the player.
    Actions::MoveActionSettings move{ObjectOf(_movePlayerTransform), ObjectOf(_moveCameraTransform),
                                     _moveSpeed};
    _dispatcher->RegisterAction(std::make_shared<Actions::MoveAction>(
        move,
        Property<glm::vec2>(
            [input]
            {
                const auto* in = input();
                return in ? glm::vec2(in->GetAxis("Horizontal"), in->GetAxis("Vertical")) : glm::vec2(0.0f);
            }),
        Property<float>([this] { return World().Clock().DeltaTime(); })));

    Actions::RotateActionSettings rotate{ObjectOf(_rotateCameraTransform)};
    _dispatcher->RegisterAction(std::make_shared<Actions::RotateAction>(
        rotate,
        Property<bool>(
            [input]
            {
                const auto* in = input();
                return in && in->GetMouseButton(1);
            }),
        Property<glm::vec2>(
            [input]
            {
                const auto* in = input();
                return in ? glm::vec2(in->GetAxis("Mouse X"), in->GetAxis("Mouse Y")) : glm::vec2(0.0f);
            })));

    _dispatcher->RegisterAction(std::make_shared<Actions::GazeAction>(
        Property<Handle<IGazeable>>([this] { return FocusedGazeable(); })));

    _dispatcher->RegisterAction(std::make_shared<Actions::ClickAction>(
        Property<Handle<IClickable>>(
            [this]
            {
                // A tapped object takes precedence over the gazed one for this frame's click, even
                // if a dwell on something else completes in the same frame.
                if (_tapTarget)
                    return _tapTarget;
                return Engine::Core::HandleCast<IClickable>(FocusedGazeable());
            }),
        Property<bool>(
            [this, input]
            {
                const auto* in = input();
                // Either source makes a click. A press is ignored when it landed on a screen
                // widget, but a completed dwell is not, because it has nothing to do with the
                // pointer.
                return (in && in->GetMouseButtonDown(0) && !_pressOnScreenUi) || _gazeInputProvider->Submit();
            })));
}

void PlayerHandler::SetRaycaster(bool mouseRaycast)
{
    // A non-owning pointer into one of the two unique_ptr members, so neither controller may be
    // replaced without calling this again.
    _raycaster = mouseRaycast ? _screenRaycastController.get() : _vrRaycastController.get();
    // The gaze cursor shows only while the gaze ray is the active one.
    _vrRaycastView->SetEnabled(!mouseRaycast);
}

void PlayerHandler::CheckMouseRaycast()
{
    // Allows the flag to be flipped at run time. Without the comparison SetRaycaster would run
    // every frame and overwrite the cursor view's enabled state.
    if (_mouseRaycast == _lastMouseRaycastValue)
        return;
    SetRaycaster(_mouseRaycast);
    _lastMouseRaycastValue = _mouseRaycast;
}

void PlayerHandler::OnEnable()
{
    if (!_ready)
        return;
    _gazeInputProvider->SetEnabled(true);
    _vrRaycastView->SetEnabled(true);
    _dispatcher->SetEnabled(true);
}

void PlayerHandler::OnDisable()
{
    if (!_ready)
        return;
    _gazeInputProvider->SetEnabled(false);
    _vrRaycastView->SetEnabled(false);
    _dispatcher->SetEnabled(false);
}

void PlayerHandler::OnDestroy()
{
    // Tested on its own, not through _ready, since Awake can throw before the dispatcher exists.
    if (_dispatcher)
        _dispatcher->Dispose();
}

// The order matters: the provider reads last frame's hit, the cursor and the actions this
// frame's.
void PlayerHandler::Update()
{
    if (!_ready)
        return;
    // The head pose comes first so that this frame's ray starts from the current pose, and the
    // caster switch comes before the cast that uses it.
    FollowHeadPose();
    CheckMouseRaycast();
    if (_gazeInputProvider->Enabled())
        _gazeInputProvider->Update();
    _raycaster->Raycast();
    // Has to follow the cast, whose new hit it judges. The provider has already run this frame, so
    // a target that appears in frame 10 is marked in frame 10 and first offered to the dwell in
    // frame 11, with the mark in place.
    TrackFreshGaze();
    _pressOnScreenUi = PressOnScreenUi();
    // Both values must be set before the dispatcher runs, because the click inputs read them. A
    // press taken by a widget clears the tap target, so one press cannot act on both the screen
    // and the world.
    _tapTarget = _pressOnScreenUi ? Handle<IClickable>{} : TappedClickable();
    if (_vrRaycastView->Enabled())
        _vrRaycastView->Update();
    if (_dispatcher->Enabled())
        _dispatcher->Update();
}

void PlayerHandler::FollowHeadPose()
{
    if (!_followHeadPose)
        return;
    const auto* tracking = World().FindService<Engine::Render::HeadTracking>();
    GameObject* origin = _vrRaycastSettings.RaycastOrigin.Get();
    if (!tracking || !origin)
        return;
    Engine::Render::Camera* camera = _camera.Get();
    // An authored camera wins; the world's main camera is only the fallback.
    if (!camera)
        camera = Engine::Render::HeadTracking::MainCamera(World());
    if (!camera)
    {
        // With no camera there is no position to copy, so the origin stays in place and only turns
        // with the head.
        origin->Transform().SetRotation(tracking->Pose().Rotation());
        return;
    }
    // The camera's own transform is the rig the head pose sits on; turning it would add the
    // pose again every frame.
    if (&camera->Object() == origin)
        return;
    origin->Transform().SetPosition(camera->Transform().Position());
    origin->Transform().SetRotation(tracking->ViewRotation(*camera));
}

Engine::Physics::Ray PlayerHandler::GazeRay() const
{
    GameObject* origin = _vrRaycastSettings.RaycastOrigin.Get();
    if (!origin)
        return {glm::vec3(0.0f), glm::vec3(0.0f)}; // a zero direction hits nothing
    return {origin->Transform().Position(), origin->Transform().Forward()};
}

Engine::Physics::Ray PlayerHandler::ScreenRay() const
{
    const auto* input = World().FindService<Engine::Input::InputState>();
    const auto* screen = World().FindService<Engine::Ui::IScreenRays>();
    Engine::Physics::Ray ray{glm::vec3(0.0f), glm::vec3(0.0f)};
    // Zeroes the ray again when the conversion fails, dropping whatever the call may have written.
    // A missing service leaves the initial zero ray, so in both cases nothing is hit.
    if (input && screen && !screen->ScreenPointToRay(input->PointerPosition(), ray))
        ray = {glm::vec3(0.0f), glm::vec3(0.0f)};
    return ray;
}

bool PlayerHandler::CastHits(const Engine::Physics::Ray& ray, Engine::Physics::RaycastHit& hit) const
{
    // Uses the same length and layer mask as the casters, so its hits can be compared with theirs.
    // The cast to unsigned keeps the bits: a mask of -1 becomes 32 set bits.
    return _physics && _physics->Raycast(ray, _raycastSettings->MaxDistance,
                                         static_cast<std::uint32_t>(_raycastSettings->LayerMask), hit);
}

void PlayerHandler::TrackFreshGaze()
{
    // Rebuilt from the same source as the active caster's ray, to be kept as _lastRay for the next
    // frame.
    const Engine::Physics::Ray ray = _raycaster == _screenRaycastController.get() ? ScreenRay() : GazeRay();
    Handle<IGazeable> focus = FocusedGazeable();
    // Judged only when the focus changes. If a panel opens in front of a still head, last frame's
    // ray, cast into the present scene, hits it as well, so it is stale. If the head turns from
    // empty space onto a button, the old ray still misses the button, so the dwell may start.
    if (_freshGaze && !(focus == _lastFocus))
    {
        // Cleared on every change, including a change to nothing, so a stale target the gaze has
        // left is judged anew when it is next focused.
        _staleFocus = {};
        Engine::Physics::RaycastHit hit;
        // The ray that missed it a frame ago hits it now: the target moved in, not the gaze.
        if (focus && CastHits(_lastRay, hit) && hit.Collider == _raycaster->HitCollider())
            _staleFocus = focus;
        if (auto* collider = focus ? _raycaster->HitCollider().Get() : nullptr)
            Engine::Core::Log::Debug(
                _staleFocus ? "fresh gaze: " + collider->Object().Path() +
                                  " came under the resting gaze; no dwell until the gaze comes back onto it"
                            : "fresh gaze: the gaze moved onto " + collider->Object().Path());
    }
    // Switching the option off also releases a target that is being held back at that moment.
    if (!_freshGaze)
        _staleFocus = {};
    // Focus and ray are stored every frame, even with the option off, so switching it on compares
    // against the previous frame and not against old data.
    _lastFocus = focus;
    _lastRay = ray;
}

Handle<IGazeable> PlayerHandler::DwellTarget()
{
    Handle<IGazeable> focus = FocusedGazeable();
    if (_staleFocus && focus == _staleFocus)
        return {};
    return focus;
}

bool PlayerHandler::PressOnScreenUi()
{
    const auto* input = World().FindService<Engine::Input::InputState>();
    // Without a known pointer position there is no point to test against the widgets, so the press
    // is not claimed for the screen.
    if (!input || !input->GetMouseButtonDown(0) || !input->PointerKnown())
        return false;
    Engine::Ui::Selectable* widget = Engine::Ui::ScreenSelectableAt(World(), input->PointerPosition());
    if (!widget)
        return false;
    Engine::Core::Log::Debug("player: the press went to " + widget->Object().Path() +
                             " on the screen; nothing in the world is clicked");
    return true;
}

Handle<IClickable> PlayerHandler::TappedClickable()
{
    // A headset's screen tap is its select button: it clicks what the gaze rests on.
    if (!_tapThroughPoint || _mouseRaycast)
        return {};
    // With stereo on there is no tap target, and the click input falls back to the gazed object.
    if (const auto* stereo = World().FindService<Engine::Render::StereoSwitch>(); stereo && stereo->Enabled())
        return {};
    const auto* input = World().FindService<Engine::Input::InputState>();
    if (!input || !input->GetMouseButtonDown(0) || !input->PointerKnown())
        return {};
    Engine::Physics::RaycastHit hit;
    // Casts separately from the active caster, so the gaze focus stays where it was and the tapped
    // object gets a click without a gaze-on call first.
    if (!CastHits(ScreenRay(), hit))
        return {};
    // Resolved through the same cache as the gaze focus. A hit on something that is not clickable
    // gives no tap target, and the press then goes to whatever the gaze rests on.
    return Engine::Core::HandleCast<IClickable>(_gazedObjectsCache.TryGetGazedObject(hit.Collider));
}

Handle<IGazeable> PlayerHandler::FocusedGazeable()
{
    // Asks the cache with an empty collider when no caster has been chosen, which stands for
    // nothing being hit.
    return _gazedObjectsCache.TryGetGazedObject(_raycaster ? _raycaster->HitCollider()
                                                           : Handle<Engine::Physics::BoxCollider>());
}

} // namespace Interaction
