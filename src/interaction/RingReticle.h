#pragma once
// A gaze reticle people can see on any picture: a light ring inside a dark outline, drawn
// from ring textures it makes itself. It grows while the player's ray rests on something
// selectable; the dwell fill image (the GazeTimerVisualizer's TimerImage) gets a ring
// texture too, so the dwell fills as a ring around the centre instead of a disc.
//
// Put it on a child of the cursor object: the cursor keeps its constant angular size, and
// the reticle's own scale only carries the growth.
#include "engine/core/Handle.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Image.h"

#include <memory>

namespace Interaction
{

class PlayerHandler;

class RingReticle : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<RingReticle>& s);

    void Awake() override;
    void LateUpdate() override;

    // A white ring of the given texture size: inner radius innerFraction of the outer one,
    // with a one-texel soft edge so the ring keeps round at any scale.
    static std::shared_ptr<Engine::Core::Texture> MakeRingTexture(int size, float innerFraction);

    float CurrentScale() const { return _scale; }

private:
    Engine::Core::Handle<PlayerHandler> _player;
    Engine::Core::Handle<Engine::Ui::Image> _outline;
    Engine::Core::Handle<Engine::Ui::Image> _ring;
    Engine::Core::Handle<Engine::Ui::Image> _dwellFill;
    // The timer's background: gets the outline ring, so the filling ring keeps its outline.
    Engine::Core::Handle<Engine::Ui::Image> _dwellBackground;
    // Ring widths as a fraction of each image's radius.
    float _ringWidth = 0.3f;
    float _outlineWidth = 0.45f;
    float _hoverScale = 1.6f;
    // Seconds to grow to the hover size and back (real time).
    float _growTime = 0.12f;

    glm::vec3 _baseScale{1.0f};
    float _scale = 1.0f;
};

} // namespace Interaction
