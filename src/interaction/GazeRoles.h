#pragma once
// The roles an object plays for the gaze ray and the click action. Virtual bases: a button
// is gazeable and clickable, and both roles share the one existence test.
namespace Interaction
{

class IExistential
{
public:
    virtual ~IExistential() = default;
    // Whether the object may still be used.
    virtual bool Exists() const = 0;
};

class IGazeable : public virtual IExistential
{
public:
    virtual void OnGazeOn() = 0;
    virtual void OnGazeOff() = 0;
};

class IClickable : public virtual IExistential
{
public:
    virtual void OnClick() = 0;
    virtual bool IsClicked() const = 0;
};

} // namespace Interaction
