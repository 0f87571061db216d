/*
 * Checks the widgets through their own methods, without pointer input: buttons, toggles and their
 * groups, sliders, and the registry that fills components from authored data. Small rigs build a
 * canvas with the widgets and record what the listeners receive, so the tests can compare both the
 * final state and the order and number of events. Clicks and value changes take effect at once;
 * fades, noticing a locked group and removing destroyed objects are checked after world steps. The
 * registry tests create components by name and set their fields while an awake batch is open.
 */
#include "UiTestRig.h"

#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace UiTest;

// Each member uses the ones above it, so their order matters: canvas, rect, image, button. The
// listener captures this, so the rig must not be moved.
struct ButtonRig : Rig
{
    Ui::Canvas& CanvasRef = MakeCanvas({200, 100});
    Ui::RectTransform& Rect = MakeRect(CanvasRef.Object(), "Button", {40, 20});
    Ui::Image& Background = Rect.Object().AddComponent<Ui::Image>();
    Ui::Button& ButtonRef = Rect.Object().AddComponent<Ui::Button>();
    int Clicks = 0;

    ButtonRig()
    {
        ButtonRef.SetTargetGraphic(&Background);
        ButtonRef.OnClick.Subscribe([this] { ++Clicks; });
    }
};

TEST(Button, ClickReachesListenersOnlyWhenItCanBeUsed)
{
    struct Case
    {
        std::string Name;
        std::function<void(ButtonRig&)> Setup;
        int ExpectedClicks;
    };
    // The flags are changed on the button, its object, the canvas and groups above it, since any
    // of these can switch a click off.
    const std::vector<Case> cases{
        {"interactable", [](ButtonRig&) {}, 1},
        {"not interactable", [](ButtonRig& r) { r.ButtonRef.SetInteractable(false); }, 0},
        {"disabled component", [](ButtonRig& r) { r.ButtonRef.SetEnabled(false); }, 0},
        {"inactive object", [](ButtonRig& r) { r.Rect.Object().SetActive(false); }, 0},
        {"inactive canvas", [](ButtonRig& r) { r.CanvasRef.Object().SetActive(false); }, 0},
        {"group above not interactable",
         [](ButtonRig& r) { r.CanvasRef.Object().AddComponent<Ui::CanvasGroup>().SetInteractable(false); },
         0},
        {"disabled group does not count",
         [](ButtonRig& r)
         {
             auto& g = r.CanvasRef.Object().AddComponent<Ui::CanvasGroup>();
             g.SetInteractable(false);
             // A disabled group is ignored completely, so its locked state no longer reaches the
             // button.
             g.SetEnabled(false);
         },
         1},
        {"group ignoring parents shields it",
         [](ButtonRig& r)
         {
             r.CanvasRef.Object().AddComponent<Ui::CanvasGroup>().SetInteractable(false);
             // The inner group ends the search upwards: the canvas's locked group is not asked,
             // and the inner one is interactable by default.
             r.Rect.Object().AddComponent<Ui::CanvasGroup>().SetIgnoreParentGroups(true);
         },
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ButtonRig rig;
        c.Setup(rig);
        rig.ButtonRef.Click();
        EXPECT_EQ(rig.Clicks, c.ExpectedClicks);
        // A bound operation (a button binding or cue) goes through the same checks.
        Ui::RegisterUiComponents(Core::ComponentRegistry::Instance());
        rig.ButtonRef.CallOperation("Click");
        // The count goes on from the direct click, so a usable button stands at 2 and a blocked
        // one still at 0.
        EXPECT_EQ(rig.Clicks, 2 * c.ExpectedClicks);
    }
}

TEST(Button, ListenersCanBeReplacedAndRunInOrder)
{
    ButtonRig rig;
    std::vector<int> order;
    // Drops the rig's own counter as well, which is why Clicks stays 0 below.
    rig.ButtonRef.OnClick.Clear();
    rig.ButtonRef.OnClick.Subscribe([&] { order.push_back(1); });
    rig.ButtonRef.OnClick.Subscribe([&] { order.push_back(2); });
    rig.ButtonRef.Click();
    EXPECT_EQ(order, std::vector<int>({1, 2}));
    EXPECT_EQ(rig.Clicks, 0);
}

TEST(Button, TintFollowsTheStateAndFadesOnRealTime)
{
    ButtonRig rig;
    Ui::ColorBlock colors;
    colors.Highlighted = {0.5f, 0.5f, 0.5f, 1};
    colors.Disabled = {1, 1, 1, 0.25f};
    // Two steps of 0.1 s, so the middle of the fade can be read after the first.
    colors.FadeDuration = 0.2f;
    rig.ButtonRef.SetColors(colors);
    EXPECT_EQ(rig.Background.Tint(), Core::Color::White());

    rig.World.Clock().SetTimeScale(0.0f); // a paused game still tints its menu
    rig.ButtonRef.SetHighlighted(true);
    EXPECT_EQ(rig.ButtonRef.State(), Ui::SelectionState::Highlighted);
    rig.World.Step();
    // From white at 1 towards 0.5, half way is 0.75.
    EXPECT_NEAR(rig.Background.Tint().R, 0.75f, 1e-4f); // half way after 0.1 of 0.2 s
    rig.World.Step();
    EXPECT_NEAR(rig.Background.Tint().R, 0.5f, 1e-4f);

    // A group above that locks interaction is noticed without anyone telling the button.
    rig.CanvasRef.Object().AddComponent<Ui::CanvasGroup>().SetInteractable(false);
    // The fade needs two steps; the third leaves room for the button to notice the lock.
    rig.World.StepFrames(3);
    EXPECT_EQ(rig.ButtonRef.State(), Ui::SelectionState::Disabled);
    EXPECT_NEAR(rig.Background.Tint().A, 0.25f, 1e-4f);
    // The tint's alpha carries through to the image's effective alpha. Locking a group does not
    // fade it any further.
    EXPECT_NEAR(rig.Background.EffectiveAlpha(), 0.25f, 1e-4f);
}

struct ToggleRig : Rig
{
    Ui::Canvas& CanvasRef = MakeCanvas({300, 100});
    Ui::ToggleGroup& Group = CanvasRef.Object().AddComponent<Ui::ToggleGroup>();
    std::vector<Ui::Toggle*> Toggles;
    // One list for all toggles, so it shows the order of events between them: "T0-" means toggle 0
    // went off.
    std::vector<std::string> Events;

    explicit ToggleRig(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& rect = MakeRect(CanvasRef.Object(), "T" + std::to_string(i), {20, 20});
            auto& check = rect.Object().AddComponent<Ui::Image>();
            auto& toggle = rect.Object().AddComponent<Ui::Toggle>();
            toggle.SetCheckGraphic(&check);
            // Joins before the listener is added, so anything the joining does is not recorded.
            toggle.SetGroup(&Group);
            // The index is captured by value, because the loop variable is gone when the events
            // arrive.
            toggle.OnValueChanged.Subscribe(
                [this, i](bool on) { Events.push_back("T" + std::to_string(i) + (on ? "+" : "-")); });
            Toggles.push_back(&toggle);
        }
    }
    std::vector<bool> States() const
    {
        std::vector<bool> s;
        for (auto* t : Toggles)
            s.push_back(t->IsOn());
        return s;
    }
};

TEST(ToggleGroup, AtMostOneIsOn)
{
    ToggleRig rig(3);
    rig.Toggles[0]->SetIsOn(true);
    rig.Toggles[2]->Click();
    EXPECT_EQ(rig.States(), std::vector<bool>({false, false, true}));
    // The old toggle reports off before the new one reports on, so a listener that hears "T2+" has
    // already heard "T0-".
    EXPECT_EQ(rig.Events, std::vector<std::string>({"T0+", "T0-", "T2+"}));
    EXPECT_EQ(rig.Group.ActiveToggles(), std::vector<Ui::Toggle*>({rig.Toggles[2]}));

    // The check mark shows the value.
    EXPECT_EQ(rig.Toggles[2]->CheckGraphic()->EffectiveAlpha(), 1.0f);
    // An unchecked toggle hides its check mark through alpha; the image component is still there.
    EXPECT_EQ(rig.Toggles[0]->CheckGraphic()->EffectiveAlpha(), 0.0f);

    // Clicking the one that is on keeps it on: the group must keep one.
    rig.Events.clear();
    rig.Toggles[2]->Click();
    EXPECT_EQ(rig.States(), std::vector<bool>({false, false, true}));
    EXPECT_TRUE(rig.Events.empty());

    // Allowed to switch off, it goes off.
    rig.Group.SetAllowSwitchOff(true);
    // The same click that did nothing above now empties the group.
    rig.Toggles[2]->Click();
    EXPECT_FALSE(rig.Group.AnyTogglesOn());

    // Setting all off works even when clicks may not do it.
    rig.Group.SetAllowSwitchOff(false);
    // The group is empty at this point, so one toggle has to be on before switching all off means
    // anything.
    rig.Toggles[1]->SetIsOn(true);
    rig.Group.SetAllTogglesOff();
    EXPECT_EQ(rig.States(), std::vector<bool>({false, false, false}));
}

TEST(ToggleGroup, JoiningWithAToggleOnTurnsTheOthersOff)
{
    ToggleRig rig(2);
    rig.Toggles[0]->SetIsOn(true);
    auto& rect = rig.MakeRect(rig.CanvasRef.Object(), "Late", {20, 20});
    auto& late = rect.Object().AddComponent<Ui::Toggle>();
    // On before it joins and without an event, so that joining is what makes the group settle the
    // conflict. The newcomer wins.
    late.SetIsOnWithoutNotify(true);
    late.SetGroup(&rig.Group);
    EXPECT_FALSE(rig.Toggles[0]->IsOn());
    EXPECT_TRUE(late.IsOn());

    // A destroyed member leaves the group.
    Core::Scene::Destroy(late.Object());
    // The removal is checked after a step, when the destroyed toggle has left the group's list and
    // the two original ones remain.
    rig.World.Step();
    EXPECT_EQ(rig.Group.Toggles().size(), 2u);
    // Toggle 0 was switched off by the late one and does not come back when that one goes; the
    // group picks no replacement.
    EXPECT_FALSE(rig.Group.AnyTogglesOn());
}

TEST(Toggle, WithoutAGroupClicksFlipAndNonInteractableDoesNothing)
{
    Rig rig;
    auto& canvas = rig.MakeCanvas({100, 100});
    auto& toggle = rig.MakeRect(canvas.Object(), "T", {10, 10}).Object().AddComponent<Ui::Toggle>();
    std::vector<bool> seen;
    toggle.OnValueChanged.Subscribe([&](bool on) { seen.push_back(on); });
    toggle.Click();
    toggle.Click();
    toggle.SetIsOnWithoutNotify(true);
    toggle.SetInteractable(false);
    toggle.Click();
    EXPECT_TRUE(toggle.IsOn());
    // Just the first two clicks are heard: the silent set sends no event, and the click on the
    // locked toggle changes nothing.
    EXPECT_EQ(seen, std::vector<bool>({true, false}));
}

TEST(Slider, ClampsRoundsAndNotifiesOnChangeOnly)
{
    struct Case
    {
        float Min, Max;
        bool Whole;
        float Input, Expected;
    };
    // Whole numbers must also lie inside the range: 0.5..3.5 allows 1 to 3, so 0.2 gives 1 and 3.5
    // gives 3. In 0.2..0.8 there is no whole number, and the minimum is used. A reversed range
    // such as 10..0 still clamps between its two ends, so 20 gives 10.
    const std::vector<Case> cases{
        {0, 1, false, 0.25f, 0.25f}, {0, 1, false, -3, 0},        {0, 1, false, 7, 1},
        {0, 10, true, 3.4f, 3},      {0, 10, true, 3.5f, 4},      {0, 10, true, 12.7f, 10},
        {-5, 5, true, -5.6f, -5},    {0.5f, 3.5f, true, 0.2f, 1}, {0.5f, 3.5f, true, 3.5f, 3},
        {10, 0, false, 5, 5},        {10, 0, false, 20, 10},      {0.2f, 0.8f, true, 0.5f, 0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.Min << ".." << c.Max << (c.Whole ? " whole " : " ") << c.Input);
        Rig rig;
        auto& canvas = rig.MakeCanvas({100, 20});
        auto& slider = canvas.Object().AddComponent<Ui::Slider>();
        // With a minimum of 10 the range is reversed for a moment, as the maximum is still its
        // default 1; the setter has to accept that. The value comes last, so it meets the final
        // range and rounding.
        slider.SetMinValue(c.Min);
        slider.SetMaxValue(c.Max);
        slider.SetWholeNumbers(c.Whole);
        slider.SetValue(c.Input);
        EXPECT_FLOAT_EQ(slider.Value(), c.Expected);
    }

    Rig rig;
    auto& canvas = rig.MakeCanvas({100, 20});
    auto& slider = canvas.Object().AddComponent<Ui::Slider>();
    std::vector<float> seen;
    slider.OnValueChanged.Subscribe([&](float v) { seen.push_back(v); });
    slider.SetValue(0.5f);
    slider.SetValue(0.5f);    // no change, no event
    slider.SetValue(2.0f);    // clamped to 1
    slider.SetValue(3.0f);    // still 1: no event
    // Lowering the maximum pulls the value from 1 to 0.8, and that counts as a change and sends an
    // event.
    slider.SetMaxValue(0.8f); // the range shrinks under the value
    slider.SetValueWithoutNotify(0.1f);
    EXPECT_EQ(seen, std::vector<float>({0.5f, 1.0f, 0.8f}));
    // 0.1 / 0.8 = 0.125: the share of the current range, not of the default one.
    EXPECT_FLOAT_EQ(slider.NormalizedValue(), 0.125f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(slider.SetValue(nan), Core::ArgumentException);
    EXPECT_THROW(slider.SetValue(std::numeric_limits<float>::infinity()), Core::ArgumentException);
    EXPECT_THROW(slider.SetMinValue(nan), Core::ArgumentException);
    // The rejected calls threw before changing anything, so the last good value is still there.
    EXPECT_FLOAT_EQ(slider.Value(), 0.1f);
}

TEST(Slider, FillAndHandleFollowTheValue)
{
    Rig rig;
    auto& canvas = rig.MakeCanvas({200, 20});
    auto& slider = canvas.Object().AddComponent<Ui::Slider>();
    auto& fill = rig.MakeRect(canvas.Object(), "Fill", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    // Both x anchors are equal, so the handle keeps its width of 10 and the slider moves it by
    // shifting them together.
    auto& handle = rig.MakeRect(canvas.Object(), "Handle", {0, 0}, {0, 1}, {0, 0}, {10, 0});
    slider.SetFillRect(&fill);
    slider.SetHandleRect(&handle);
    slider.SetValue(0.25f);
    // The slider writes anchors, not sizes: the fill stretches from 0 to 0.25 of 200 units, which
    // is 50 wide. The handle's centre is at -100 + 50 = -50.
    EXPECT_FLOAT_EQ(fill.AnchorMax().x, 0.25f);
    EXPECT_FLOAT_EQ(fill.RectInRoot().Width(), 50.0f);
    EXPECT_FLOAT_EQ(handle.RectInRoot().Center().x, -50.0f);
    slider.SetDirection(Ui::SliderDirection::RightToLeft);
    // Seen from the right the same value fills 1 - 0.25 = 0.75 up to 1. The change of direction
    // moves the anchors without a new value being set.
    EXPECT_FLOAT_EQ(fill.AnchorMin().x, 0.75f);
    EXPECT_FLOAT_EQ(fill.AnchorMax().x, 1.0f);
}

TEST(UiRegistry, AuthoredFieldsReachTheWidgets)
{
    Core::ComponentRegistry& registry = Core::ComponentRegistry::Instance();
    // The registry is one shared instance and several tests register the same components, so
    // registering again has to be harmless.
    Ui::RegisterUiComponents(registry);
    for (const char* name : {"Canvas", "RectTransform", "CanvasGroup", "Image", "Text", "Button", "Toggle",
                             "ToggleGroup", "Slider", "EventSystem"})
        EXPECT_NE(registry.Find(name), nullptr) << name;

    Rig rig;
    Core::GameObject& go = rig.Scene.CreateObject("Bar");
    const Core::TypeInfo& imageInfo = *registry.Find("Image");
    // Holds back Awake while the fields are filled, so the component wakes with its authored
    // values and not with defaults.
    Core::Scene::AwakeBatch batch(rig.Scene);
    // The cast is right because this type info is the one registered for Image; Create returns the
    // base component.
    auto& image = static_cast<Ui::Image&>(imageInfo.Create(go));
    using Core::Value;
    using Core::ValueList;
    // Three numbers are enough: alpha is then 1. Whole numbers and fractions may be mixed.
    imageInfo.FindField("color")->Set(image, Value(ValueList{Value(1), Value(0.5f), Value(0)}));
    imageInfo.FindField("fillAmount")->Set(image, Value(0.4f));
    // Enums are authored as their number, and 3 has to stay Radial360 for authored data to keep
    // its meaning.
    imageInfo.FindField("fillMethod")->Set(image, Value(3));
    imageInfo.FindField("sprite")->Set(image, Value(Core::AssetRef{"ui/timer"}));
    imageInfo.FindField("raycastTarget")->Set(image, Value(false));
    EXPECT_EQ(image.Color(), (Core::Color{1, 0.5f, 0, 1}));
    EXPECT_FLOAT_EQ(image.FillAmount(), 0.4f);
    EXPECT_EQ(image.FillMethod(), Ui::FillMethod::Radial360);
    EXPECT_EQ(image.SpriteReference().Reference, "ui/timer");
    EXPECT_FALSE(image.RaycastTarget());
    // A colour needs 3 or 4 numbers.
    EXPECT_THROW(imageInfo.FindField("color")->Set(image, Value(ValueList{Value(1), Value(0)})),
                 Core::ArgumentException);
    // A single number is the wrong kind of value, not a list of the wrong length, so it raises a
    // different exception.
    EXPECT_THROW(imageInfo.FindField("color")->Set(image, Value(0.5f)), Core::InvalidCastException);
    EXPECT_EQ(imageInfo.FindField("color")->Default.AsList().size(), 4u);
    // Defaults a loader can show.
    EXPECT_FLOAT_EQ(registry.Find("Text")->FindField("fontSize")->Default.AsFloat(), 14.0f);
    EXPECT_FLOAT_EQ(registry.Find("Slider")->FindField("maxValue")->Default.AsFloat(), 1.0f);
}

TEST(UiRegistry, AuthoredOutOfRangeSliderValueIsClampedAtAwake)
{
    Core::ComponentRegistry& registry = Core::ComponentRegistry::Instance();
    Ui::RegisterUiComponents(registry);
    Rig rig;
    Core::GameObject& go = rig.Scene.CreateObject("S");
    // Declared outside the block, because the slider is read after the batch has ended.
    Ui::Slider* slider = nullptr;
    {
        // The batch ends with the block, and the slider wakes there with all three fields in
        // place.
        Core::Scene::AwakeBatch batch(rig.Scene);
        const Core::TypeInfo& info = *registry.Find("Slider");
        slider = static_cast<Ui::Slider*>(&info.Create(go));
        info.FindField("maxValue")->Set(*slider, Core::Value(10));
        info.FindField("wholeNumbers")->Set(*slider, Core::Value(true));
        info.FindField("value")->Set(*slider, Core::Value(12.6f));
    }
    // 12.6 is over the maximum of 10 and not whole; what remains is the maximum, itself a whole
    // number.
    EXPECT_FLOAT_EQ(slider->Value(), 10.0f);
}

} // namespace
