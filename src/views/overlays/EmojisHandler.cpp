/*
 * Fades emoji pictures in and out on one image, singly, as a chain or on a timetable. The handler
 * turns references into EmojiPicture values and passes them to its visualizer, which builds the
 * tweens. A single emoji and a chain step share the same fade cycle, the chain starting its next
 * step from the cycle's completion, while a timed set schedules independent fades at once. Tween
 * callbacks run later, so they rely on handles, shared pictures and a weak life token.
 */
#include "views/overlays/EmojisHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"
#include "views/overlays/GraphicFade.h"

namespace Views
{

using Engine::Core::AssetRef;
using Engine::Core::Handle;
using Engine::Media::AudioSource;

// "faces/smile" gives "smile"; without a slash the whole reference is the name, and a trailing
// slash gives an empty one.
std::string PictureName(const AssetRef& reference)
{
    const std::string& r = reference.Reference;
    const std::size_t slash = r.find_last_of('/');
    return slash == std::string::npos ? r : r.substr(slash + 1);
}

void ShowPicture(Engine::Ui::Image& image, const EmojiPicture& picture)
{
    image.SetSpriteReference(picture.Reference);
    image.SetSprite(picture.Texture);
}

// The reference is kept even when no texture is found, so logs can still name the picture. Nothing
// is logged here; EmojisHandler::Picture does that.
EmojiPicture ResolvePicture(Engine::Core::World& world, const AssetRef& reference)
{
    EmojiPicture picture{reference, nullptr};
    if (reference.Reference.empty())
        return picture;
    if (auto* resolver = world.FindService<Timeline::IMediaAssetResolver>())
        picture.Texture = resolver->FindTexture(reference);
    return picture;
}

namespace
{

void PlaySound(AudioSource* sound)
{
    if (sound)
        sound->Play();
}

} // namespace

// ---- the visualizer -----------------------------------------------------------------------

// An image without a picture would show as a plain square: a picture that could not be loaded
// keeps its time and sound but stays transparent.
float EmojisHandler::EmojisVisualizer::ShownAlpha(const EmojiPicture& picture) const
{
    return picture.Texture ? _fadeValue : 0.0f;
}

void EmojisHandler::EmojisVisualizer::Init()
{
    if (Engine::Ui::Image* image = _emojisImage.Get())
        image->SetColor(Engine::Core::Color{1.0f, 1.0f, 1.0f, 0.0f});
}

// With the defaults a cycle lasts 0.5 + 2 + 0.5 = 3 s. The image is used unchecked, so the caller
// must have found it alive, as ShowEmoji does.
Engine::Tween::SequenceHandle EmojisHandler::EmojisVisualizer::GetEmojiSequence(float shownAlpha)
{
    Engine::Ui::Image* image = _emojisImage.Get();
    auto& tweens = Engine::Tween::Tweens(image->World());
    return tweens.Sequence()
        .Append(FadeGraphic(*image, shownAlpha, _animationTime))
        .AppendInterval(_animationDelay)
        .Append(FadeGraphic(*image, 0.0f, _animationTime));
}

Engine::Tween::SequenceHandle EmojisHandler::EmojisVisualizer::ShowEmoji(const EmojiPicture& picture)
{
    Engine::Ui::Image* image = _emojisImage.Get();
    if (!image)
        return {};
    ShowPicture(*image, picture);
    return GetEmojiSequence(ShownAlpha(picture));
}

// With a start of 4, a fade of 0.5 and a hold of 2, the picture and sound change at 4 s, the
// picture is full at 4.5, starts to fade at 6.5 and is gone at 7. The picture is captured by
// value, so its texture stays alive through the wait.
void EmojisHandler::EmojisVisualizer::ShowEmoji(const EmojiPicture& picture, float animationTime,
                                                float animationDelay, float startTime, AudioSource* sound)
{
    Engine::Ui::Image* image = _emojisImage.Get();
    if (!image)
        return;
    Handle<Engine::Ui::Image> target = _emojisImage;
    Handle<AudioSource> soundHandle = sound ? sound->HandleTo(sound) : Handle<AudioSource>();
    // The new picture is set in OnStart, not here, so an emoji still on the image is not swapped
    // out during the wait.
    FadeGraphic(*image, ShownAlpha(picture), animationTime)
        .SetDelay(startTime)
        .OnStart(
            [target, picture, soundHandle]
            {
                if (Engine::Ui::Image* shown = target.Get())
                    ShowPicture(*shown, picture);
                PlaySound(soundHandle.Get());
            })
        .OnComplete(
            [target, animationTime, animationDelay]
            {
                if (Engine::Ui::Image* shown = target.Get())
                    FadeGraphic(*shown, 0.0f, animationTime).SetDelay(animationDelay);
            });
}

void EmojisHandler::EmojisVisualizer::ShowSequence(std::vector<EmojiPicture> pictures, AudioSource* sound)
{
    _i = 0;
    // The list is moved into one shared constant vector, which the step callbacks keep alive
    // without copying the pictures.
    StartSequence(std::make_shared<const std::vector<EmojiPicture>>(std::move(pictures)),
                  sound ? sound->HandleTo(sound) : Handle<AudioSource>());
}

// Shows picture _i and books the next step for the end of its cycle. A lone chain of three runs
// with _i at 0, 1 and 2, and at 3 the range check ends it; an empty list ends there before a sound
// is played.
void EmojisHandler::EmojisVisualizer::StartSequence(Chain chain, Handle<AudioSource> sound)
{
    if (_i < 0 || _i >= static_cast<int>(chain->size()))
        return;
    PlaySound(sound.Get());
    Engine::Tween::SequenceHandle cycle = ShowEmoji((*chain)[static_cast<std::size_t>(_i)]);
    if (!cycle.IsActive())
        return;
    // _alive goes with the visualizer, so the callback must test this token before it touches
    // `this`.
    std::weak_ptr<bool> alive = _alive;
    cycle.OnComplete(
        [this, alive, chain, sound]
        {
            if (alive.expired())
                return;
            ++_i;
            StartSequence(chain, sound);
        });
}

void EmojisHandler::EmojisVisualizer::StartEmojisPlayback(
    const std::vector<EmojiPlaybackContainer>& containers, const std::vector<EmojiPicture>& pictures,
    AudioSource* sound)
{
    // All the fades are scheduled in this loop, so start times count from this call and not from
    // the previous emoji: 0 and 3 begin 3 s apart. The lists pair by index, and the loop stops at
    // the shorter.
    for (std::size_t k = 0; k < containers.size() && k < pictures.size(); ++k)
        ShowEmoji(pictures[k], containers[k].AnimationTime, containers[k].AnimationDelay,
                  containers[k].StartTime, sound);
}

// ---- the handler --------------------------------------------------------------------------

void EmojisHandler::Describe(Engine::Core::TypeSchema<EmojisHandler>& s)
{
    s.Field("_emojisVisualizer._emojisImage", &EmojisHandler::_emojisVisualizer,
            &EmojisVisualizer::_emojisImage)
        .Field("_emojisVisualizer._animationTime", &EmojisHandler::_emojisVisualizer,
               &EmojisVisualizer::_animationTime)
        .Field("_emojisVisualizer._animationDelay", &EmojisHandler::_emojisVisualizer,
               &EmojisVisualizer::_animationDelay)
        .Field("_emojisVisualizer._fadeValue", &EmojisHandler::_emojisVisualizer,
               &EmojisVisualizer::_fadeValue)
        .Field("_audioSource", &EmojisHandler::_audioSource)
        .Field("_emojiSprites", &EmojisHandler::_emojiSprites)
        .Operation("ShowEmoji", &EmojisHandler::ShowEmoji)
        .Operation("ShowEmojiSequence", &EmojisHandler::ShowEmojiSequence)
        .Operation("SetEmojiSequenceDelay", &EmojisHandler::SetEmojiSequenceDelay);
}

void EmojisHandler::Start()
{
    _emojisVisualizer.Init();
}

void EmojisHandler::SetImage(Engine::Ui::Image* image)
{
    _emojisVisualizer._emojisImage = image ? image->HandleTo(image) : Handle<Engine::Ui::Image>();
}

void EmojisHandler::SetAudioSource(AudioSource* source)
{
    _audioSource = source ? source->HandleTo(source) : Handle<AudioSource>();
}

// Folders are ignored, so "a/smile" finds "b/smile". Of two entries with the same name the first
// wins.
AssetRef EmojisHandler::FindInCatalogue(const AssetRef& emojiSprite) const
{
    const std::string name = PictureName(emojiSprite);
    for (const AssetRef& entry : _emojiSprites)
        if (PictureName(entry) == name)
            return entry;
    return emojiSprite;
}

// A picture without a texture is returned all the same, so lists built from it keep one entry per
// request and their timing.
EmojiPicture EmojisHandler::Picture(const AssetRef& emojiSprite)
{
    EmojiPicture picture = ResolvePicture(World(), emojiSprite);
    if (!picture.Texture)
        Engine::Core::Log::Error("EmojisHandler on " + Object().Path() + ": no picture " +
                                 emojiSprite.Reference + " is loaded; nothing is shown in its time");
    return picture;
}

void EmojisHandler::ShowEmoji(const AssetRef& emojiSprite)
{
    // The single emoji goes through the catalogue; chains and timed sets load the given references
    // directly.
    const AssetRef shown = FindInCatalogue(emojiSprite);
    Engine::Core::Log::Debug("EmojisHandler: emoji " + PictureName(shown));
    _emojisVisualizer.ShowEmoji(Picture(shown));
    PlaySound(_audioSource.Get());
}

void EmojisHandler::ShowEmojiSequence(const std::vector<AssetRef>& emojisSprites)
{
    std::vector<EmojiPicture> pictures;
    std::string names;
    for (const AssetRef& sprite : emojisSprites)
    {
        pictures.push_back(Picture(sprite));
        names += (names.empty() ? "" : ", ") + PictureName(sprite);
    }
    Engine::Core::Log::Debug("EmojisHandler: emoji chain of " + std::to_string(pictures.size()) + " (" +
                             names + ")");
    _emojisVisualizer.ShowSequence(std::move(pictures), _audioSource.Get());
}

void EmojisHandler::StartEmojisPlayback(const std::vector<EmojiPlaybackContainer>& emojiPlaybackContainers)
{
    std::vector<EmojiPicture> pictures;
    for (const EmojiPlaybackContainer& container : emojiPlaybackContainers)
    {
        pictures.push_back(Picture(container.EmojiSprite));
        Engine::Core::Log::Debug("EmojisHandler: timed emoji " + PictureName(container.EmojiSprite) +
                                 " at +" + std::to_string(container.StartTime) + " s");
    }
    _emojisVisualizer.StartEmojisPlayback(emojiPlaybackContainers, pictures, _audioSource.Get());
}

void EmojisHandler::SetEmojiSequenceDelay(float emojiSequenceDelay)
{
    // A cycle already built keeps its hold; the next step of a running chain picks up the new
    // value.
    _emojisVisualizer.SetAnimationDelay(emojiSequenceDelay);
}

} // namespace Views
