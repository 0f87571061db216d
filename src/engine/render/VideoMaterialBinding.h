#pragma once
// A scene component that hands a video player's picture to a mesh's material.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace Engine::Media
{
class VideoPlayer;
}

namespace Engine::Render
{

class MeshRenderer;

// Points a video player's picture at a mesh's material (the video sphere's).
class VideoMaterialBinding : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<VideoMaterialBinding>& s);
    void Awake() override;

private:
    Core::Handle<Media::VideoPlayer> _videoPlayer;
    Core::Handle<MeshRenderer> _renderer;
};

void RegisterVideoMaterialBinding(Core::ComponentRegistry& registry);

} // namespace Engine::Render
