/*
 * Combines the canvas groups that affect an object. The three static queries share WalkGroups,
 * which climbs from the object through its parents and hands each enabled group to a visitor; the
 * visitor returns false to end the walk early.
 */
#include "engine/ui/CanvasGroup.h"

#include <algorithm>
#include <cmath>

namespace Engine::Ui
{

void CanvasGroup::SetAlpha(float alpha)
{
    // NaN is handled first because clamp would let it through.
    _alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
}

namespace
{
// Visits the enabled groups from `object` upwards until one ignores its parents.
template <class Visit> void WalkGroups(const Core::GameObject& object, Visit&& visit)
{
    for (const Core::GameObject* go = &object; go; go = go->Parent())
    {
        bool stop = false;
        for (CanvasGroup* group : go->GetComponents<CanvasGroup>())
        {
            if (!group->Enabled())
                continue;
            if (!visit(*group))
                return;
            // Only noted here, so the remaining groups on the same object still count before the
            // climb ends.
            stop = stop || group->IgnoreParentGroups();
        }
        if (stop)
            return;
    }
}
} // namespace

float CanvasGroup::GroupAlpha(const Core::GameObject& object)
{
    float alpha = 1.0f;
    WalkGroups(object,
               [&](const CanvasGroup& g)
               {
                   // Alphas multiply, so two nested groups at 0.5 give 0.25.
                   alpha *= std::clamp(g.Alpha(), 0.0f, 1.0f);
                   return true;
               });
    return alpha;
}

bool CanvasGroup::GroupsAllowInteraction(const Core::GameObject& object)
{
    bool allowed = true;
    WalkGroups(object,
               [&](const CanvasGroup& g)
               {
                   allowed = allowed && g.Interactable();
                   // One refusal settles the answer, so the walk ends there.
                   return allowed;
               });
    return allowed;
}

bool CanvasGroup::GroupsBlockRaycasts(const Core::GameObject& object)
{
    bool blocks = true;
    WalkGroups(object,
               [&](const CanvasGroup& g)
               {
                   blocks = blocks && g.BlocksRaycasts();
                   return blocks;
               });
    return blocks;
}

} // namespace Engine::Ui
