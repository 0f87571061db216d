/*
 * Implements on/off switches and the group that keeps at most one of them on. A change goes
 * through Toggle::Set, which applies the group's rule, stores the value, has the group turn the
 * others off, updates the check graphic and then raises the event. The group holds handles to its
 * toggles rather than owning them, and skips those that no longer exist.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

namespace Engine::Ui
{

// ToggleGroup

void ToggleGroup::Prune()
{
    std::erase_if(_toggles, [](const Core::Handle<Toggle>& t) { return !t.Exists(); });
}

void ToggleGroup::RegisterToggle(Toggle& toggle)
{
    // Dead handles are dropped here, and registering a toggle twice keeps a single entry.
    Prune();
    for (auto& t : _toggles)
        if (t.Get() == &toggle)
            return;
    _toggles.push_back(toggle.HandleTo(&toggle));
}

void ToggleGroup::UnregisterToggle(Toggle& toggle)
{
    std::erase_if(_toggles, [&](const Core::Handle<Toggle>& t) { return !t.Exists() || t.Get() == &toggle; });
}

// Returns a separate list, so callers can loop over it while event handlers register or unregister
// toggles.
std::vector<Toggle*> ToggleGroup::Toggles() const
{
    std::vector<Toggle*> result;
    for (auto& t : _toggles)
        if (Toggle* toggle = t.Get())
            result.push_back(toggle);
    return result;
}

bool ToggleGroup::AnyTogglesOn() const
{
    return !ActiveToggles().empty();
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const
{
    std::vector<Toggle*> result;
    for (Toggle* t : Toggles())
        if (t->IsOn())
            result.push_back(t);
    return result;
}

void ToggleGroup::SetAllTogglesOff(bool notify)
{
    // Switching all off is an explicit request, allowed even when clicks may not do it.
    const bool allow = _allowSwitchOff;
    // Without this, Toggle::Set would refuse to turn off the last toggle that is on.
    _allowSwitchOff = true;
    for (Toggle* t : Toggles())
        notify ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
    _allowSwitchOff = allow;
}

// Expects the given toggle to be registered and already on. The others are turned off through Set,
// which calls back into the group only for a toggle going on, so this does not recurse.
void ToggleGroup::NotifyToggleOn(Toggle& toggle, bool notify)
{
    for (Toggle* t : Toggles())
        if (t != &toggle && t->IsOn())
            notify ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
}

// Toggle

void Toggle::Awake()
{
    Selectable::Awake();
    if (ToggleGroup* group = _group.Get())
    {
        // Registration comes before the notification: the group must count this toggle as on, or
        // the other one would look like the only one on and refuse to go off. If several are
        // authored on, each one waking silently turns off those registered before it, so the last
        // stays on.
        group->RegisterToggle(*this);
        if (_isOn)
            group->NotifyToggleOn(*this, false);
    }
    ApplyGraphic();
}

void Toggle::OnDestroy()
{
    if (ToggleGroup* group = _group.Get())
        group->UnregisterToggle(*this);
}

void Toggle::SetGroup(ToggleGroup* group)
{
    // Leaves the old group first, so the toggle is never listed in two groups; a null group just
    // leaves it ungrouped.
    if (ToggleGroup* old = _group.Get())
        old->UnregisterToggle(*this);
    _group = group ? group->HandleTo(group) : Core::Handle<ToggleGroup>{};
    if (group)
    {
        group->RegisterToggle(*this);
        // Joining a group with this one on keeps this one and turns the others off.
        if (_isOn)
            group->NotifyToggleOn(*this);
    }
}

void Toggle::SetCheckGraphic(Graphic* graphic)
{
    _graphic = graphic ? graphic->HandleTo(graphic) : Core::Handle<Graphic>{};
    ApplyGraphic();
}

void Toggle::Click()
{
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    SetIsOn(!_isOn);
}

void Toggle::Set(bool on, bool notify)
{
    if (on == _isOn)
        return;
    ToggleGroup* group = _group.Get();
    // In a group that must keep one on, the one that is on cannot be switched off directly.
    if (!on && group && !group->AllowSwitchOff() && !group->ActiveToggles().empty() &&
        group->ActiveToggles().size() == 1 && group->ActiveToggles().front() == this)
        return;
    // Must be stored before the group is told. With A on and B turning on, both count as on for a
    // moment, so the guard above lets A go off. A's event is therefore raised before B's.
    _isOn = on;
    if (on && group)
        group->NotifyToggleOn(*this, notify);
    ApplyGraphic();
    if (notify)
        OnValueChanged.Raise(_isOn);
}

void Toggle::ApplyGraphic()
{
    if (Graphic* g = _graphic.Get())
    {
        Core::Color tint = g->Tint();
        // Only the alpha is replaced, so the check mark keeps its colour; an authored alpha is
        // overwritten.
        tint.A = _isOn ? 1.0f : 0.0f;
        g->SetTint(tint);
    }
}

} // namespace Engine::Ui
