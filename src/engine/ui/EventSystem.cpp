/*
 * Turns one frame of pointer state into hover, press, drag and click calls on selectables. Process
 * casts the pointer against the world's graphics, maps the frontmost hit to a selectable, and
 * compares that with two handles kept between frames: what is hovered and what is pressed. Screen
 * canvases are fitted before the cast, and the press is handled before the release, so a frame
 * that reports both still clicks.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiRaycast.h"

#include <cmath>

namespace Engine::Ui
{

namespace
{
// The first active, enabled selectable on the graphic's object or above it.
Selectable* SelectableFor(Graphic* graphic)
{
    for (Core::GameObject* go = graphic ? &graphic->Object() : nullptr; go; go = go->Parent())
        for (Selectable* s : go->GetComponents<Selectable>())
            if (s->IsActiveAndEnabled())
                return s;
    return nullptr;
}

// Where the pointer is on the selectable's rect plane.
bool PointerOnPlane(const Selectable& selectable, glm::vec2 pointer, const Physics::Ray* ray,
                    glm::vec2& local)
{
    // The walk goes on to the top of the tree, so the outermost canvas wins and its render mode
    // decides how the pointer is read.
    const Canvas* canvas = nullptr;
    for (Core::GameObject* go = &selectable.Object(); go; go = go->Parent())
        if (auto* c = go->GetComponent<Canvas>())
            canvas = c;
    if (!canvas)
        return false;
    const Core::Transform& t = selectable.Transform();
    if (canvas->RenderMode() == RenderMode::ScreenOverlay)
    {
        // Pointer y runs down and canvas y runs up: on a screen 1080 high, pixel y 100 becomes
        // 980. The flipped pixel is then used as a world point at z 0.
        const glm::vec2 screen(pointer.x, canvas->ScreenSize().y - pointer.y);
        local = glm::vec2(t.InverseTransformPoint(glm::vec3(screen, 0.0f)));
        return true;
    }
    if (!ray)
        return false;
    // In local space the rect lies on z = 0. The origin takes w = 1 and the direction w = 0, so
    // only the origin is translated.
    const glm::mat4 toLocal = t.WorldToLocal();
    const glm::vec3 o = glm::vec3(toLocal * glm::vec4(ray->Origin, 1.0f));
    const glm::vec3 d = glm::vec3(toLocal * glm::vec4(ray->Direction, 0.0f));
    // Rejects a ray that runs along the plane; written as a negated test, it rejects NaN as well.
    if (!(std::abs(d.z) > 1e-12f))
        return false;
    // Solves o.z + s * d.z = 0: with o.z = -10 and d.z = 2, s is 5. A negative s means the plane
    // is behind the ray's origin.
    const float s = -o.z / d.z;
    if (s < 0.0f)
        return false;
    local = glm::vec2(o + d * s);
    return true;
}
} // namespace

Selectable* ScreenSelectableAt(Core::World& world, glm::vec2 pointerPixels)
{
    // Without a world ray only the overlay canvases are cast against.
    const std::vector<GraphicHit> hits = RaycastAll(world, pointerPixels, nullptr, 0.0f);
    return hits.empty() ? nullptr : SelectableFor(hits.front().Target);
}

void EventSystem::SetHovered(Selectable* selectable)
{
    Selectable* old = _hovered.Get();
    if (old == selectable)
        return;
    if (old)
        old->SetHighlighted(false);
    _hovered = selectable ? selectable->HandleTo(selectable) : Core::Handle<Selectable>{};
    if (selectable)
        selectable->SetHighlighted(true);
}

void EventSystem::OnDisable()
{
    SetHovered(nullptr);
    if (Selectable* pressed = _pressed.Get())
        pressed->SetPressed(false);
    _pressed = {};
}

void EventSystem::Process()
{
    auto* input = World().FindService<Input::InputState>();
    if (!input)
        return;
    auto* rays = World().FindService<IScreenRays>();
    if (rays)
        Canvas::UpdateScreenCanvases(World(), rays->ScreenSize());

    const glm::vec2 pointer = input->PointerPosition();
    Physics::Ray ray;
    // ray holds a usable value only when this is true; the calls below pass null otherwise.
    const bool hasRay = rays && input->PointerKnown() && rays->ScreenPointToRay(pointer, ray);

    Selectable* under = nullptr;
    if (input->PointerKnown())
    {
        std::vector<GraphicHit> hits = RaycastAll(World(), pointer, hasRay ? &ray : nullptr, _maxRayDistance);
        // The topmost graphic decides, even when it belongs to nothing clickable: a panel
        // in front of a button keeps the button from being clicked through it.
        if (!hits.empty())
            under = SelectableFor(hits.front().Target);
    }

    // A finger has no hover: only a mouse highlights what it is over.
    const bool touching = input->TouchCount() > 0;
    // under itself is kept, so a touch can still press and click.
    SetHovered(touching ? nullptr : under);

    if (input->GetMouseButtonDown(0) && under)
    {
        _pressed = under->HandleTo(under);
        under->SetPressed(true);
        glm::vec2 local;
        if (PointerOnPlane(*under, pointer, hasRay ? &ray : nullptr, local))
            under->PointerDrag(local);
    }
    else if (input->GetMouseButton(0) && input->PointerDelta() != glm::vec2(0.0f))
    {
        // The drag goes to the selectable that was pressed, even after the pointer has left it.
        if (Selectable* pressed = _pressed.Get())
        {
            glm::vec2 local;
            if (PointerOnPlane(*pressed, pointer, hasRay ? &ray : nullptr, local))
                pressed->PointerDrag(local);
        }
    }

    if (input->GetMouseButtonUp(0))
    {
        Selectable* pressed = _pressed.Get();
        // Cleared before the click runs, so a click handler that disables this component leaves
        // OnDisable no press to release.
        _pressed = {};
        if (pressed)
        {
            pressed->SetPressed(false);
            if (pressed == under)
                pressed->PointerClick();
        }
    }
}

} // namespace Engine::Ui
