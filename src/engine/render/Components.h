#pragma once
// The scene components the renderer draws: the camera rig, mesh renderers (the video sphere
// among them) and particle effects; and the headset view settings a scene authors.
#include "engine/core/Color.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/render/Mesh.h"

#include <glm/glm.hpp>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Engine::Render
{

// The player's view: its transform is the rig (where the player stands and faces), the
// head pose turns the view on top of it. The first active camera is the main camera.
class Camera : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<Camera>& s)
    {
        s.Field("_fieldOfView", &Camera::_fieldOfView)
            .Field("_nearClip", &Camera::_nearClip)
            .Field("_farClip", &Camera::_farClip);
    }

    // Vertical field of view in degrees of one view (the phone view, or one eye).
    float FieldOfView() const { return _fieldOfView; }
    void SetFieldOfView(float degrees) { _fieldOfView = degrees; }
    float NearClip() const { return _nearClip; }
    float FarClip() const { return _farClip; }
    Core::Color ClearColor() const { return _clearColor; }
    void SetClearColor(const Core::Color& color) { _clearColor = color; }

private:
    float _fieldOfView = 75.0f;
    float _nearClip = 0.05f;
    float _farClip = 200.0f;
    Core::Color _clearColor = Core::Color::Black();
};

// Draws a mesh with a material. Material properties ("_Color", "_MainTex" and whatever the
// material's shader reads) are read every frame, so tweening them animates the mesh.
class MeshRenderer : public Core::Component
{
public:
    MeshRenderer();
    static void Describe(Core::TypeSchema<MeshRenderer>& s)
    {
        s.Field("_mesh", &MeshRenderer::_meshName).Field("_shader", &MeshRenderer::_shaderName);
    }
    void Awake() override;

    // "Quad" (1 x 1 in the XY plane, facing -Z toward a viewer at the origin), "Cube",
    // "Sphere" (radius 1, drawn from inside and out).
    void SetMesh(std::shared_ptr<const Mesh> mesh) { _mesh = std::move(mesh); }
    const std::shared_ptr<const Mesh>& GetMesh() const { return _mesh; }
    const std::shared_ptr<Core::Material>& Material() const { return _material; }
    void SetMaterial(std::shared_ptr<Core::Material> material);
    // Tweens write the colour through here (or straight into the material's "_Color").
    Core::Color Color() const { return _material->GetColor("_Color"); }
    void SetColor(const Core::Color& color) { _material->SetColor("_Color", color); }

protected:
    std::string _meshName = "Quad";
    std::string _shaderName = "Unlit";
    std::shared_ptr<const Mesh> _mesh;
    std::shared_ptr<Core::Material> _material;
};

// The 360-degree video: a large sphere around the rig, seen from inside, with the "Video"
// material: the frame (Y, U, V planes or RGBA) in "_MainTex", the still in "_BlurTex",
// and the floats "_Fade" (1 = black), "_Blend" (1 = the still) and "_BlackAndWhite" (1 =
// the still in grey). The video player writes its frames into Material().
class VideoSphere : public MeshRenderer
{
public:
    VideoSphere();
    static void Describe(Core::TypeSchema<VideoSphere>& s) { s.Field("_radius", &VideoSphere::_radius); }
    void Awake() override;
    float Radius() const { return _radius; }

private:
    float _radius = 50.0f;
};

// Textured, additive point particles emitted from the object's position (spread over a
// sphere of `_emitRadius`): Play starts emitting `_rate` particles a second, Stop stops
// emitting and lets the living ones die out. Over its life a particle's colour goes from
// `_color` to `_color` x `_endColor` and its size from `_size` to `_size` x `_endSizeScale`;
// the defaults fade it out at a constant size. All particles of an effect are one draw, so
// a title card's sparkle costs a phone one call per effect. Simulated on game time in
// Update, so a paused game freezes them. `_texture` names the sprite, resolved by the
// world's sprite source when the effect awakes (or given with SetTexture); without one a
// particle is a soft round dot.
class ParticleEffect : public Core::Component
{
public:
    struct Particle
    {
        glm::vec3 Position{0.0f};
        glm::vec3 Velocity{0.0f};
        float Age = 0.0f;
        float Lifetime = 1.0f;
    };

    static void Describe(Core::TypeSchema<ParticleEffect>& s)
    {
        s.Field("_rate", &ParticleEffect::_rate)
            .Field("_lifetime", &ParticleEffect::_lifetime)
            .Field("_speed", &ParticleEffect::_speed)
            .Field("_size", &ParticleEffect::_size)
            .Field("_endSizeScale", &ParticleEffect::_endSizeScale)
            .Field("_color", &ParticleEffect::_color)
            .Field("_endColor", &ParticleEffect::_endColor)
            .Field("_emitRadius", &ParticleEffect::_emitRadius)
            .Field("_texture", &ParticleEffect::_textureReference)
            .Field("_maxParticles", &ParticleEffect::_maxParticles)
            .Field("_playOnAwake", &ParticleEffect::_playOnAwake)
            .Operation("Play", &ParticleEffect::Play)
            .Operation("Stop", &ParticleEffect::Stop)
            .Operation("Clear", &ParticleEffect::Clear);
    }

    void Awake() override;
    void Update() override;

    void Play() { _playing = true; }
    void Stop() { _playing = false; }
    void Clear() { _particles.clear(); }
    bool IsPlaying() const { return _playing; }
    bool IsAlive() const { return _playing || !_particles.empty(); }

    void SetRate(float perSecond) { _rate = perSecond; }
    float Rate() const { return _rate; }
    void SetTexture(std::shared_ptr<Core::Texture> texture) { _texture = std::move(texture); }
    const std::shared_ptr<Core::Texture>& Texture() const { return _texture; }
    Core::Color Color() const { return _color; }
    void SetColor(const Core::Color& color) { _color = color; }
    float Size() const { return _size; }
    Core::Color EndColor() const { return _endColor; }
    float EndSizeScale() const { return _endSizeScale; }
    const Core::AssetRef& TextureReference() const { return _textureReference; }
    // Colour and size of a particle at `life` (0 at birth, 1 at death), as drawn.
    Core::Color ColorAt(float life) const;
    float SizeAt(float life) const;
    const std::vector<Particle>& Particles() const { return _particles; }
    // Advances by dt seconds; Update calls it with the game's delta time.
    void Simulate(float dt);

private:
    float _rate = 20.0f;
    float _lifetime = 1.5f;
    float _speed = 0.5f;
    float _size = 0.05f;
    float _endSizeScale = 1.0f;
    float _emitRadius = 0.0f;
    int _maxParticles = 1000;
    bool _playOnAwake = false;
    bool _playing = false;
    float _emitDebt = 0.0f;
    Core::Color _color = Core::Color::White();
    Core::Color _endColor{1.0f, 1.0f, 1.0f, 0.0f};
    Core::AssetRef _textureReference;
    std::shared_ptr<Core::Texture> _texture;
    std::vector<Particle> _particles;
    std::minstd_rand _random{12345};
};

// A streak of light drawn as a textured quad (the object's scale gives its length and width)
// whose material alpha screens tween to fade it in and out; it starts at `_color`. `_texture`
// names the sprite, taken from the world's sprite source when it awakes (or SetTexture).
class TrailGraphic : public MeshRenderer
{
public:
    static void Describe(Core::TypeSchema<TrailGraphic>& s)
    {
        s.Field("_color", &TrailGraphic::_color).Field("_texture", &TrailGraphic::_textureReference);
    }
    void Awake() override;
    const Core::AssetRef& TextureReference() const { return _textureReference; }
    void SetTexture(std::shared_ptr<Core::Texture> texture)
    {
        _material->SetTexture("_MainTex", std::move(texture));
    }

private:
    Core::Color _color = Core::Color::White();
    Core::AssetRef _textureReference;
};

// Scene settings of the headset view: lens coefficients and eye distance, and whether the
// scene wants the stereo view. Applied to the StereoSwitch service on Awake and whenever an
// operation is called.
class HeadsetView : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<HeadsetView>& s)
    {
        s.Field("_k1", &HeadsetView::_k1)
            .Field("_k2", &HeadsetView::_k2)
            .Field("_ipd", &HeadsetView::_ipd)
            .Field("_setMode", &HeadsetView::_setMode)
            .Field("_stereo", &HeadsetView::_stereo)
            .Operation("EnableStereo", &HeadsetView::EnableStereo)
            .Operation("DisableStereo", &HeadsetView::DisableStereo);
    }
    void Awake() override;
    void EnableStereo();
    void DisableStereo();

private:
    void Apply();
    float _k1 = 0.22f;
    float _k2 = 0.24f;
    float _ipd = 0.064f;
    bool _setMode = false; // false: keep the mode the player chose
    bool _stereo = false;
};

void RegisterRenderComponents(Core::ComponentRegistry& registry);

} // namespace Engine::Render
