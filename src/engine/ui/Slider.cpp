/*
 * Keeps a number inside a range and shows it by moving the anchors of a fill rect and a handle
 * rect. Changes to the value, the range or whole-number mode end in Set, which clamps, stores,
 * updates the rects and only then raises the event. A drag takes the same path: the pointer's
 * position becomes a fraction of the slider's rect, the fraction a value, and the value goes to
 * Set. Awake corrects authored values without that path, so it raises nothing.
 */
#include "engine/ui/Slider.h"

#include "engine/core/Errors.h"

#include <algorithm>
#include <cmath>

namespace Engine::Ui
{

// The bounds are sorted first because std::clamp needs lo <= hi, while a minimum above the maximum
// is accepted here as a reversed range.
float Slider::Clamp(float value) const
{
    const float lo = std::min(_minValue, _maxValue);
    const float hi = std::max(_minValue, _maxValue);
    value = std::clamp(value, lo, hi);
    if (_wholeNumbers)
    {
        // Rounding can step outside a fractional range, so the result is pulled back in. In
        // 1.2..3.7, 3.7 rounds to 4 and becomes 3, and 1.2 rounds to 1 and becomes 2. In 1.2..1.8
        // no integer fits: 1 becomes 2, then 1, and the last test settles on 1.2, so staying in
        // range wins over being whole.
        value = std::round(value);
        if (value < lo)
            value = std::ceil(lo);
        if (value > hi)
            value = std::floor(hi);
        if (value < lo) // no whole number in the range
            value = lo;
    }
    return value;
}

void Slider::Set(float value, bool notify)
{
    // Checked before anything is stored, so a rejected value leaves the slider as it was.
    if (!std::isfinite(value))
        throw Core::ArgumentException("Slider value must be a finite number.", "value");
    const float clamped = Clamp(value);
    const bool changed = clamped != _value;
    _value = clamped;
    // Runs even when the value is unchanged, because a new range moves the fraction: 5 in 0..10
    // sits at 0.5, but in 0..20 at 0.25, with no event raised.
    UpdateVisuals();
    if (changed && notify)
        OnValueChanged.Raise(_value);
}

void Slider::SetMinValue(float v)
{
    if (!std::isfinite(v))
        throw Core::ArgumentException("Slider range must be finite.", "value");
    // Stored before Set, which clamps the current value against the fields.
    _minValue = v;
    Set(_value, true);
}

void Slider::SetMaxValue(float v)
{
    if (!std::isfinite(v))
        throw Core::ArgumentException("Slider range must be finite.", "value");
    _maxValue = v;
    Set(_value, true);
}

void Slider::SetWholeNumbers(bool v)
{
    _wholeNumbers = v;
    Set(_value, true);
}

void Slider::SetDirection(SliderDirection d)
{
    _direction = d;
    UpdateVisuals();
}

// Also works for a reversed range: with minimum 10, maximum 0 and value 2.5 it gives -7.5 / -10 =
// 0.75. Equal bounds return early to avoid dividing by zero.
float Slider::NormalizedValue() const
{
    if (_maxValue == _minValue)
        return 0.0f;
    return std::clamp((_value - _minValue) / (_maxValue - _minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float fraction)
{
    if (!std::isfinite(fraction))
        throw Core::ArgumentException("Slider value must be a finite number.", "value");
    // A fraction of 0.25 in 10..20 gives 12.5, which whole numbers then round to 13.
    SetValue(_minValue + (_maxValue - _minValue) * std::clamp(fraction, 0.0f, 1.0f));
}

void Slider::SetFillRect(RectTransform* rect)
{
    _fillRect = rect ? rect->HandleTo(rect) : Core::Handle<RectTransform>{};
    UpdateVisuals();
}

void Slider::SetHandleRect(RectTransform* rect)
{
    _handleRect = rect ? rect->HandleTo(rect) : Core::Handle<RectTransform>{};
    UpdateVisuals();
}

void Slider::Awake()
{
    Selectable::Awake();
    // Authored values may be out of range; the slider never shows one.
    if (!std::isfinite(_value))
        _value = _minValue;
    // Assigned directly rather than through Set, so correcting an authored value notifies no
    // listener.
    if (std::isfinite(_minValue) && std::isfinite(_maxValue))
        _value = Clamp(_value);
    UpdateVisuals();
}

// Only the anchors along the slider's axis are written; those across it keep their authored
// values. With n = 0.3 a reversed slider fills 0.7..1 and puts the handle at 0.7.
void Slider::UpdateVisuals()
{
    const float n = NormalizedValue();
    const bool vertical =
        _direction == SliderDirection::BottomToTop || _direction == SliderDirection::TopToBottom;
    const bool reversed =
        _direction == SliderDirection::RightToLeft || _direction == SliderDirection::TopToBottom;
    const int axis = vertical ? 1 : 0;
    if (RectTransform* fill = _fillRect.Get())
    {
        glm::vec2 lo = fill->AnchorMin();
        glm::vec2 hi = fill->AnchorMax();
        lo[axis] = reversed ? 1.0f - n : 0.0f;
        hi[axis] = reversed ? 1.0f : n;
        fill->SetAnchors(lo, hi);
    }
    if (RectTransform* handle = _handleRect.Get())
    {
        glm::vec2 lo = handle->AnchorMin();
        glm::vec2 hi = handle->AnchorMax();
        lo[axis] = hi[axis] = reversed ? 1.0f - n : n;
        handle->SetAnchors(lo, hi);
    }
}

void Slider::OnPointerDrag(glm::vec2 localPoint)
{
    const RectTransform* rect = GetComponent<RectTransform>();
    if (!rect)
        return;
    const Rect r = rect->GetRect();
    const bool vertical =
        _direction == SliderDirection::BottomToTop || _direction == SliderDirection::TopToBottom;
    const bool reversed =
        _direction == SliderDirection::RightToLeft || _direction == SliderDirection::TopToBottom;
    const int axis = vertical ? 1 : 0;
    // Written as a negated test so that a NaN size is refused along with zero and negative ones,
    // before the division below.
    if (!(r.Size[axis] > 0.0f))
        return;
    // With Min -100 and size 200, a pointer at 50 gives 150 / 200 = 0.75, or 0.25 once reversed.
    // Past either end the fraction stays at 0 or 1.
    float f = std::clamp((localPoint[axis] - r.Min[axis]) / r.Size[axis], 0.0f, 1.0f);
    SetNormalizedValue(reversed ? 1.0f - f : f);
}

} // namespace Engine::Ui
