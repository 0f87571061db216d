#pragma once
// A small world for the cue-driven overlays: fixed 10 ms frames, pictures that resolve by
// reference, and a null audio device that notes when each source starts playing.
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "interaction/InteractionComponents.h"
#include "services/MediaAssetResolver.h"
#include "views/overlays/OverlayComponents.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OverlayTests
{

inline void SetField(Engine::Core::Component& c, const std::string& name, const Engine::Core::Value& value)
{
    const Engine::Core::FieldInfo* field = c.Type()->FindField(name);
    ASSERT_NE(field, nullptr) << name;
    field->Set(c, value);
}

class Pictures : public Timeline::IMediaAssetResolver
{
public:
    std::shared_ptr<Engine::Core::Texture> Add(const std::string& reference)
    {
        auto texture = std::make_shared<Engine::Core::Texture>(8, 8, Engine::Core::PixelFormat::Rgba8);
        _textures[reference] = texture;
        return texture;
    }
    std::shared_ptr<Engine::Media::AudioClip> FindAudioClip(const Engine::Core::AssetRef&) override
    {
        return nullptr;
    }
    std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef& reference) override
    {
        auto it = _textures.find(reference.Reference);
        return it == _textures.end() ? nullptr : it->second;
    }
    std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const Engine::Core::AssetRef&) override
    {
        return nullptr;
    }

private:
    std::map<std::string, std::shared_ptr<Engine::Core::Texture>> _textures;
};

// Notes the game time of every Play.
class PlayNotingAudio : public Engine::Media::NullAudioBackend
{
public:
    explicit PlayNotingAudio(Engine::Core::World& world) : _world(world) {}
    void Play(Engine::Media::AudioSourceId source) override
    {
        Plays.push_back(_world.Clock().Time());
        NullAudioBackend::Play(source);
    }
    std::vector<double> Plays;

private:
    Engine::Core::World& _world;
};

struct OverlayWorld
{
    OverlayWorld()
    {
        Views::RegisterOverlayComponents(Engine::Core::ComponentRegistry::Instance());
        Interaction::RegisterInteractionComponents(Engine::Core::ComponentRegistry::Instance());
        World.SetService<Timeline::IMediaAssetResolver>(&Resolver);
        World.SetService<Engine::Media::IAudioBackend>(&Audio);
    }
    ~OverlayWorld()
    {
        for (Engine::Core::Scene* scene : World.Scenes())
            World.UnloadScene(*scene);
    }

    // A source with a short clip, so Play reaches the device.
    Engine::Media::AudioSource& SoundOn(Engine::Core::GameObject& object)
    {
        auto& source = object.AddComponent<Engine::Media::AudioSource>();
        source.SetPlayOnAwake(false);
        source.SetClip(
            std::make_shared<Engine::Media::AudioClip>("blip", 8000, 1, std::vector<std::int16_t>(800, 0)));
        return source;
    }

    // Steps 10 ms frames until game time reaches `t` (seconds from the start of the world).
    void Until(double t)
    {
        while (World.Clock().Time() + 1e-6 < t)
            World.Step();
    }
    double Now() const { return World.Clock().Time(); }

    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 0.01f};
    Engine::Core::Scene& Scene = World.CreateScene("Main");
    Pictures Resolver;
    PlayNotingAudio Audio{World};
};

// The times (to the frame) at which `probe` turned from false to true, sampled every frame
// until `end`.
template <class Probe> std::vector<double> Rises(OverlayWorld& w, double end, Probe probe)
{
    std::vector<double> rises;
    bool last = probe();
    while (w.Now() + 1e-6 < end)
    {
        w.World.Step();
        const bool now = probe();
        if (now && !last)
            rises.push_back(w.Now());
        last = now;
    }
    return rises;
}

// Whether a captured line at `level` contains `part`.
inline bool LogHas(const Engine::Core::ScopedLogCapture& log, std::string_view part,
                   Engine::Core::LogLevel level)
{
    for (const std::string& line : log.Lines(level))
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

inline void ExpectTimes(const std::vector<double>& got, const std::vector<double>& want, const char* what,
                        double tolerance = 0.021)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " #" << i;
}

} // namespace OverlayTests
