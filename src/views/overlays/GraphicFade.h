#pragma once
// The alpha tween every overlay here fades its graphics with: only the alpha changes, on game
// time, with the library's default ease unless the caller sets one. A time of 0 is a tween
// of zero length, so callbacks still fire.
#include "engine/core/Handle.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Graphic.h"

#include <algorithm>

namespace Views
{

inline Engine::Tween::TweenHandle FadeGraphic(Engine::Ui::Graphic& graphic, float alpha, float time)
{
    Engine::Core::Handle<Engine::Ui::Graphic> target = graphic.HandleTo(&graphic);
    return Engine::Tween::Tweens(graphic.World())
        .ToAlpha(
            target, [target] { return target.Get()->Color(); },
            [target](Engine::Core::Color c) { target.Get()->SetColor(c); }, alpha, std::max(time, 0.0f));
}

} // namespace Views
