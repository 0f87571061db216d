/*
 * Turns the fields a scene authored into working state when components awake, and advances
 * particles on game time. Meshes and sprites are looked up by name or reference in Awake; an
 * unknown mesh or a bad radius is logged and replaced, so the scene still runs. The sprite source
 * and the stereo switch are optional world services, and without them the step that needs them is
 * skipped. Update passes the clock's delta to Simulate, which owns the particle list.
 */
#include "engine/render/Components.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/render/View.h"
#include "engine/ui/SpriteSource.h"

#include <algorithm>
#include <cmath>

namespace Engine::Render
{

MeshRenderer::MeshRenderer() : _material(std::make_shared<Core::Material>("Unlit")) {}

void MeshRenderer::Awake()
{
    // A mesh given through SetMesh before this point wins over the authored name.
    if (!_mesh)
    {
        _mesh = Mesh::Builtin(_meshName);
        if (!_mesh)
        {
            Core::Log::Error("MeshRenderer on " + Object().Path() + ": unknown mesh \"" + _meshName + "\"");
            _mesh = Mesh::Builtin("Quad");
        }
    }
    if (_material->Shader() != _shaderName && !_shaderName.empty())
        _material->SetShader(_shaderName);
}

void MeshRenderer::SetMaterial(std::shared_ptr<Core::Material> material)
{
    // Color, SetColor and Awake use _material without a null test, so null is refused here.
    if (!material)
        throw Core::ArgumentNullException("material");
    _material = std::move(material);
    // Keeps the name in step with the material; otherwise a later Awake would switch the new
    // material back to the old shader.
    _shaderName = _material->Shader();
}

VideoSphere::VideoSphere()
{
    _meshName = "VideoSphere";
    _shaderName = "Video";
    _material->SetShader("Video");
}

void VideoSphere::Awake()
{
    MeshRenderer::Awake();
    // The negated comparison also catches NaN, and isfinite catches infinity.
    if (!(_radius > 0.0f) || !std::isfinite(_radius))
    {
        Core::Log::Error("VideoSphere on " + Object().Path() + ": radius must be above 0");
        _radius = 50.0f;
    }
}

namespace
{
// A sprite named by reference comes from the world's sprite source, if one is installed.
std::shared_ptr<Core::Texture> FindSprite(Core::World& world, const Core::AssetRef& reference)
{
    if (reference.Reference.empty())
        return nullptr;
    auto* source = world.FindService<Ui::ISpriteSource>();
    return source ? source->FindSprite(reference) : nullptr;
}
} // namespace

void ParticleEffect::Awake()
{
    if (!_texture)
        _texture = FindSprite(World(), _textureReference);
    if (_playOnAwake)
        _playing = true;
}

void ParticleEffect::Update()
{
    Simulate(World().Clock().DeltaTime());
}

// Ages, moves and removes the living first and emits afterwards, so a newborn stays at age 0 where
// it was emitted until the next call.
void ParticleEffect::Simulate(float dt)
{
    if (!(dt > 0.0f))
        return;
    for (Particle& p : _particles)
    {
        p.Age += dt;
        p.Position += p.Velocity * dt;
    }
    std::erase_if(_particles, [](const Particle& p) { return p.Age >= p.Lifetime; });
    if (!_playing || !(_rate > 0.0f))
    {
        // Dropping the fraction keeps a later Play from starting with a leftover particle.
        _emitDebt = 0.0f;
        return;
    }
    // Carries fractions between frames: at rate 20 and dt 0.08 the debt is 1.6, so one particle is
    // born and 0.6 stays; the next frame reaches 2.2 and bears two.
    _emitDebt += _rate * dt;
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    glm::vec3 origin = Object().Transform().Position();
    const auto cap = static_cast<std::size_t>(std::max(0, _maxParticles));
    while (_emitDebt >= 1.0f)
    {
        _emitDebt -= 1.0f;
        // The debt is still paid when the effect is full, so the loop ends and no burst follows
        // once room appears.
        if (_particles.size() >= cap)
            continue;
        glm::vec3 direction(unit(_random), unit(_random), unit(_random));
        // A vector this short has no dependable direction to normalize, so it becomes straight up.
        if (glm::length(direction) < 1e-3f)
            direction = {0, 1, 0};
        Particle p;
        p.Position = origin;
        if (_emitRadius > 0.0f)
            p.Position += glm::vec3(unit(_random), unit(_random), unit(_random)) * _emitRadius;
        p.Velocity = glm::normalize(direction) * _speed;
        // The factor runs from 0.75 to 1.25, so a lifetime of 1.5 s gives 1.125 to 1.875 s and
        // particles born together do not vanish together.
        p.Lifetime = _lifetime * (0.75f + 0.25f * (unit(_random) + 1.0f));
        _particles.push_back(p);
    }
}

Core::Color ParticleEffect::ColorAt(float life) const
{
    const float t = std::clamp(life, 0.0f, 1.0f);
    auto mix = [t](float end) { return 1.0f + (end - 1.0f) * t; };
    return {_color.R * mix(_endColor.R), _color.G * mix(_endColor.G), _color.B * mix(_endColor.B),
            _color.A * mix(_endColor.A)};
}

float ParticleEffect::SizeAt(float life) const
{
    const float t = std::clamp(life, 0.0f, 1.0f);
    // With size 0.05 and end scale 3, a particle at half its life measures 0.05 x 2 = 0.1.
    return _size * (1.0f + (_endSizeScale - 1.0f) * t);
}

void TrailGraphic::Awake()
{
    MeshRenderer::Awake();
    SetColor(_color);
    // A sprite that is found replaces a texture set earlier; when none is found, the earlier one
    // stays.
    if (auto sprite = FindSprite(World(), _textureReference))
        SetTexture(std::move(sprite));
}

void HeadsetView::Awake()
{
    Apply();
}

void HeadsetView::EnableStereo()
{
    _setMode = true;
    _stereo = true;
    Apply();
}

void HeadsetView::DisableStereo()
{
    _setMode = true;
    _stereo = false;
    Apply();
}

void HeadsetView::Apply()
{
    StereoSwitch* stereo = World().FindService<StereoSwitch>();
    if (!stereo)
        return;
    try
    {
        stereo->SetLens({_k1, _k2, _ipd});
    }
    catch (const Core::ArgumentException& e)
    {
        // Rejected lens values are only logged, and the stereo mode below is still applied.
        Core::Log::Error("HeadsetView on " + Object().Path() + ": " + e.what());
    }
    if (_setMode)
        stereo->SetEnabled(_stereo);
}

void RegisterRenderComponents(Core::ComponentRegistry& registry)
{
    registry.Register<Camera>("Camera");
    registry.Register<MeshRenderer>("MeshRenderer");
    registry.Register<VideoSphere>("VideoSphere");
    registry.Register<ParticleEffect>("ParticleEffect");
    registry.Register<TrailGraphic>("TrailGraphic");
    registry.Register<HeadsetView>("HeadsetView");
}

} // namespace Engine::Render
