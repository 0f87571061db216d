#pragma once
// Emoji reactions over the video: one image that fades in, holds and fades out, with a short
// sound. A scene shows one emoji, a chain of emojis one after another, or a timed set of
// emojis each with its own start and timing; every form shares the one image, so whatever
// started last owns the picture.
#include "engine/core/Handle.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioSource.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Image.h"
#include "services/OverlayInterfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace Views
{

// A picture an overlay can put on an image: the content reference it was named by and the
// loaded texture (null when it could not be loaded; the image then shows its plain colour).
struct EmojiPicture
{
    Engine::Core::AssetRef Reference;
    std::shared_ptr<Engine::Core::Texture> Texture;
};

// The name an image is known by in a catalogue: the last segment of its reference.
std::string PictureName(const Engine::Core::AssetRef& reference);

// Puts the picture on the image.
void ShowPicture(Engine::Ui::Image& image, const EmojiPicture& picture);

// The picture loaded for `reference` through the world's media asset resolver.
EmojiPicture ResolvePicture(Engine::Core::World& world, const Engine::Core::AssetRef& reference);

class EmojisHandler : public Engine::Core::Component, public IEmojisHandler
{
public:
    class EmojisVisualizer
    {
    public:
        // White with alpha 0.
        void Init();
        // One fade cycle with the visualizer's own timings, started now. Returns it.
        Engine::Tween::SequenceHandle ShowEmoji(const EmojiPicture& picture);
        // One timed emoji: fades in over `animationTime` after `startTime` (the picture and
        // the sound change when that fade starts), holds `animationDelay`, fades out.
        void ShowEmoji(const EmojiPicture& picture, float animationTime, float animationDelay,
                       float startTime, Engine::Media::AudioSource* sound);
        // The pictures one after another, a fade cycle and a sound each.
        void ShowSequence(std::vector<EmojiPicture> pictures, Engine::Media::AudioSource* sound);
        void SetAnimationDelay(float delay) { _animationDelay = delay; }
        void StartEmojisPlayback(const std::vector<EmojiPlaybackContainer>& containers,
                                 const std::vector<EmojiPicture>& pictures,
                                 Engine::Media::AudioSource* sound);

        float AnimationTime() const { return _animationTime; }
        float AnimationDelay() const { return _animationDelay; }
        int Index() const { return _i; }
        Engine::Ui::Image* Image() const { return _emojisImage.Get(); }

    private:
        friend class EmojisHandler;
        using Chain = std::shared_ptr<const std::vector<EmojiPicture>>;

        void StartSequence(Chain chain, Engine::Core::Handle<Engine::Media::AudioSource> sound);
        Engine::Tween::SequenceHandle GetEmojiSequence(float shownAlpha);
        float ShownAlpha(const EmojiPicture& picture) const;

        Engine::Core::Handle<Engine::Ui::Image> _emojisImage;
        float _animationTime = 0.5f;
        float _animationDelay = 2.0f;
        float _fadeValue = 1.0f;
        // Shared by every running chain: a new chain restarts it and both advance it.
        int _i = 0;
        // Outlives the handler's callbacks: a chain step that runs after the handler is gone
        // finds it expired.
        std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    };

    static void Describe(Engine::Core::TypeSchema<EmojisHandler>& s);

    void Start() override;

    // By name: a catalogue entry of the same name is shown in its place.
    void ShowEmoji(const Engine::Core::AssetRef& emojiSprite) override;
    void ShowEmojiSequence(const std::vector<Engine::Core::AssetRef>& emojisSprites) override;
    void StartEmojisPlayback(const std::vector<EmojiPlaybackContainer>& emojiPlaybackContainers) override;
    void SetEmojiSequenceDelay(float emojiSequenceDelay) override;

    // The catalogue entry named like `emojiSprite`, else `emojiSprite` itself.
    Engine::Core::AssetRef FindInCatalogue(const Engine::Core::AssetRef& emojiSprite) const;

    const EmojisVisualizer& Visualizer() const { return _emojisVisualizer; }
    void SetImage(Engine::Ui::Image* image);
    void SetAudioSource(Engine::Media::AudioSource* source);
    void SetCatalogue(std::vector<Engine::Core::AssetRef> sprites) { _emojiSprites = std::move(sprites); }

private:
    EmojiPicture Picture(const Engine::Core::AssetRef& emojiSprite);

    EmojisVisualizer _emojisVisualizer;
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    std::vector<Engine::Core::AssetRef> _emojiSprites;
};

} // namespace Views
