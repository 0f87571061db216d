#pragma once
// Where to look: when a question opens outside the view, an arrow at the edge of the view
// points the way to it until the player has it in view. It stays off for that question
// after that, and comes back for the next question that opens out of view.
//
// The arrow is an image on a canvas that moves with the view (a child of the ray origin);
// the component places it on a circle of _edgeRadius canvas units round the view centre, in
// the direction of the target, and turns it so that its +X points there. The question is
// open while any of the _openWhen graphics shows (effective alpha at least one half); it is
// in view while the target lies within _inViewAngle degrees of the view's forward axis.
#include "engine/core/Handle.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"

#include <glm/glm.hpp>

#include <memory>
#include <vector>

namespace Views
{

class OffViewArrow : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<OffViewArrow>& s);

    void Awake() override;
    void LateUpdate() override;

    bool Showing() const { return _showing; }
    // The arrow's direction on the view plane (x right, y up), unit length while showing.
    glm::vec2 Direction() const { return _direction; }

    // A white arrow head pointing to +X, as an RGBA texture of size x size.
    static std::shared_ptr<Engine::Core::Texture> MakeArrowTexture(int size);

private:
    bool QuestionOpen() const;

    Engine::Core::Handle<Engine::Core::Component> _target;
    Engine::Core::Handle<Engine::Core::Component> _view;
    std::vector<Engine::Core::Handle<Engine::Ui::Graphic>> _openWhen;
    Engine::Core::Handle<Engine::Ui::Image> _arrow;
    float _edgeRadius = 300.0f;
    float _inViewAngle = 25.0f;

    bool _wasOpen = false;
    bool _seen = false;
    bool _showing = false;
    glm::vec2 _direction{1.0f, 0.0f};
};

} // namespace Views
