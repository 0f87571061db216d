#pragma once
// IKeyInput over the engine's input state. Header only: whoever installs it links engine_input.
#include "engine/input/InputState.h"
#include "services/PlaythroughInterfaces.h"

namespace StateMachine
{

class InputStateKeyInput final : public IKeyInput
{
public:
    explicit InputStateKeyInput(const Engine::Input::InputState& input) : _input(input) {}
    bool GetKeyUp(Engine::Input::Key key) const override { return _input.GetKeyUp(key); }

private:
    const Engine::Input::InputState& _input;
};

} // namespace StateMachine
