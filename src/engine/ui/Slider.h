#pragma once
// A value between a minimum and a maximum shown by a fill rect and a handle rect. Every
// value set is clamped into the range and, with whole numbers, rounded to the nearest
// integer; OnValueChanged(value) is raised when the stored value actually changes.
// Changing the range re-clamps the value. A non-finite value is an argument error.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace Engine::Ui
{

enum class SliderDirection
{
    LeftToRight = 0,
    RightToLeft = 1,
    BottomToTop = 2,
    TopToBottom = 3,
};

class Slider : public Selectable
{
public:
    static void Describe(Core::TypeSchema<Slider>& s)
    {
        DescribeSelectable(s);
        s.Field("minValue", &Slider::_minValue)
            .Field("maxValue", &Slider::_maxValue)
            .Field("value", &Slider::_value)
            .Field("wholeNumbers", &Slider::_wholeNumbers)
            .Field("direction", &Slider::_direction)
            .Field("fillRect", &Slider::_fillRect)
            .Field("handleRect", &Slider::_handleRect)
            .Operation("SetValue", &Slider::SetValue);
    }

    Core::Event<float> OnValueChanged;

    float Value() const { return _value; }
    void SetValue(float value) { Set(value, true); }
    void SetValueWithoutNotify(float value) { Set(value, false); }
    float MinValue() const { return _minValue; }
    float MaxValue() const { return _maxValue; }
    void SetMinValue(float v);
    void SetMaxValue(float v);
    bool WholeNumbers() const { return _wholeNumbers; }
    void SetWholeNumbers(bool v);
    SliderDirection Direction() const { return _direction; }
    void SetDirection(SliderDirection d);

    // The value as a fraction of the range (0 when the range is empty).
    float NormalizedValue() const;
    void SetNormalizedValue(float fraction);

    RectTransform* FillRect() const { return _fillRect.Get(); }
    void SetFillRect(RectTransform* rect);
    RectTransform* HandleRect() const { return _handleRect.Get(); }
    void SetHandleRect(RectTransform* rect);

    void Awake() override;

protected:
    // Dragging sets the value from where the pointer is along the slider's rect.
    void OnPointerDrag(glm::vec2 localPoint) override;

private:
    void Set(float value, bool notify);
    float Clamp(float value) const;
    void UpdateVisuals();

    float _minValue = 0.0f;
    float _maxValue = 1.0f;
    float _value = 0.0f;
    bool _wholeNumbers = false;
    SliderDirection _direction = SliderDirection::LeftToRight;
    Core::Handle<RectTransform> _fillRect;
    Core::Handle<RectTransform> _handleRect;
};

} // namespace Engine::Ui
