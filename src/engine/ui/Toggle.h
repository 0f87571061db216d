#pragma once
// An on/off switch with a check-mark graphic that is shown while it is on. In a ToggleGroup
// at most one toggle is on: turning one on turns the others off, and unless the group
// allows switching off, a click on the one that is on leaves it on. OnValueChanged(isOn)
// is raised for every change of the value made with notification.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/ui/Selectable.h"

#include <vector>

namespace Engine::Ui
{

class Toggle;

class ToggleGroup : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<ToggleGroup>& s)
    {
        s.Field("allowSwitchOff", &ToggleGroup::_allowSwitchOff)
            .Operation("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOffNotify);
    }

    bool AllowSwitchOff() const { return _allowSwitchOff; }
    void SetAllowSwitchOff(bool v) { _allowSwitchOff = v; }

    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    std::vector<Toggle*> Toggles() const;
    void SetAllTogglesOff(bool notify = true);

    // Called by toggles; game code uses Toggle::SetGroup.
    void RegisterToggle(Toggle& toggle);
    void UnregisterToggle(Toggle& toggle);
    // `toggle` went on: every other toggle of the group goes off (with notification).
    void NotifyToggleOn(Toggle& toggle, bool notify = true);

private:
    void SetAllTogglesOffNotify() { SetAllTogglesOff(true); }
    void Prune();

    bool _allowSwitchOff = false;
    std::vector<Core::Handle<Toggle>> _toggles;
};

class Toggle : public Selectable
{
public:
    static void Describe(Core::TypeSchema<Toggle>& s)
    {
        DescribeSelectable(s);
        s.Field("isOn", &Toggle::_isOn)
            .Field("group", &Toggle::_group)
            .Field("graphic", &Toggle::_graphic)
            .Operation("SetIsOn", &Toggle::SetIsOn)
            .Operation("Click", &Toggle::Click);
    }

    Core::Event<bool> OnValueChanged;

    bool IsOn() const { return _isOn; }
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    // What a pointer click does: flips the value (within the group's rule) when
    // active, enabled and interactable.
    void Click();

    ToggleGroup* Group() const { return _group.Get(); }
    void SetGroup(ToggleGroup* group);
    Graphic* CheckGraphic() const { return _graphic.Get(); }
    void SetCheckGraphic(Graphic* graphic);

    void Awake() override;
    void OnDestroy() override;

protected:
    void OnPointerClick() override { Click(); }

private:
    void Set(bool on, bool notify);
    void ApplyGraphic();

    bool _isOn = false;
    Core::Handle<ToggleGroup> _group;
    Core::Handle<Graphic> _graphic;
};

} // namespace Engine::Ui
