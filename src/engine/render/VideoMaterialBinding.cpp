/*
 * On Awake it reads the material from its mesh renderer and sets it as its video player's target;
 * when either handle is empty it logs an error and changes nothing.
 */
#include "engine/render/VideoMaterialBinding.h"

#include "engine/core/Log.h"
#include "engine/media/VideoPlayer.h"
#include "engine/render/Components.h"

namespace Engine::Render
{

using Core::Log;

void VideoMaterialBinding::Describe(Core::TypeSchema<VideoMaterialBinding>& s)
{
    // A scene document sets these fields by these exact strings, so renaming one breaks the scenes
    // that use it.
    s.Field("_videoPlayer", &VideoMaterialBinding::_videoPlayer)
        .Field("_renderer", &VideoMaterialBinding::_renderer);
}

void VideoMaterialBinding::Awake()
{
    Media::VideoPlayer* player = _videoPlayer.Get();
    MeshRenderer* renderer = _renderer.Get();
    if (!player || !renderer)
    {
        Log::Error("VideoMaterialBinding on " + Object().Path() + " needs a video player and a renderer");
        return;
    }
    player->SetTargetMaterial(renderer->Material());
}

void RegisterVideoMaterialBinding(Core::ComponentRegistry& registry)
{
    registry.Register<VideoMaterialBinding>("VideoMaterialBinding");
}

} // namespace Engine::Render
