#pragma once
// Fades and locks a whole subtree at once: the effective alpha of a graphic is its own alpha
// times the alpha of every canvas group on its object and above it; a group that is not
// interactable makes the selectables below it non-interactable; a group that does not
// block raycasts lets pointer rays pass through its graphics. A group with
// ignoreParentGroups stops the walk up.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace Engine::Ui
{

class CanvasGroup : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<CanvasGroup>& s)
    {
        s.Field("alpha", &CanvasGroup::_alpha)
            .Field("interactable", &CanvasGroup::_interactable)
            .Field("blocksRaycasts", &CanvasGroup::_blocksRaycasts)
            .Field("ignoreParentGroups", &CanvasGroup::_ignoreParentGroups);
    }

    float Alpha() const { return _alpha; }
    void SetAlpha(float alpha); // clamped to 0..1
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool v) { _interactable = v; }
    bool BlocksRaycasts() const { return _blocksRaycasts; }
    void SetBlocksRaycasts(bool v) { _blocksRaycasts = v; }
    bool IgnoreParentGroups() const { return _ignoreParentGroups; }
    void SetIgnoreParentGroups(bool v) { _ignoreParentGroups = v; }

    // What the groups on `object` and its ancestors make of it (enabled groups only).
    static float GroupAlpha(const Core::GameObject& object);
    static bool GroupsAllowInteraction(const Core::GameObject& object);
    static bool GroupsBlockRaycasts(const Core::GameObject& object);

private:
    float _alpha = 1.0f;
    bool _interactable = true;
    bool _blocksRaycasts = true;
    bool _ignoreParentGroups = false;
};

} // namespace Engine::Ui
