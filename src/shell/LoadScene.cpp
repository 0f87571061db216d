#include "shell/LoadScene.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/scene/SceneManager.h"
#include "engine/tween/TweenManager.h"
#include "services/IAddressableLoader.h"

namespace Shell
{

using Engine::Core::Log;

void LoadScene::Describe(Engine::Core::TypeSchema<LoadScene>& s)
{
    s.Field("Delay", &LoadScene::Delay).Operation("LoadSceneDelayed", &LoadScene::LoadSceneDelayed);
}

void LoadScene::Start()
{
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    Log::Info("LoadScene: garbage collected (" + std::to_string(assets ? assets->CollectGarbage() : 0) +
              " assets)");

    // Callbacks of the dropped tweens would reach into a scene that is about to go.
    auto& tweens = Engine::Tween::Tweens(World());
    tweens.Clear();
    tweens.SetDefaultEase(Engine::Tween::Ease::Default);
    Log::Info("LoadScene: tweens cleared");

    // What the content system holds for the open scenes: every loader's clip and chapter.
    int loaders = 0;
    for (Engine::Core::Scene* scene : World().Scenes())
        for (auto* component : scene->FindComponents<Engine::Core::Component>(true))
            if (auto* loader = dynamic_cast<Nardel::Addressables::IAddressableLoader*>(component))
            {
                loader->ReleaseAll();
                ++loaders;
            }
    Log::Info("LoadScene: content released (" + std::to_string(loaders) + " loaders)");

    const float delay = Delay;
    auto self = HandleTo(this);
    const auto loadLater = [self, delay]
    {
        if (auto* me = self.Get())
            me->Invoke("LoadSceneDelayed", delay, [me] { me->LoadSceneDelayed(); });
    };
    if (!assets)
    {
        Log::Info("LoadScene: no content system; nothing to unload");
        loadLater();
        return;
    }
    assets->UnloadUnusedAssets()->OnCompleted(
        [self, loadLater](Engine::Assets::Operation&)
        {
            if (!self.Get())
                return;
            Log::Info("LoadScene: unused assets unloaded");
            loadLater();
        });
}

void LoadScene::OnDestroy()
{
    CancelInvoke("LoadSceneDelayed");
}

void LoadScene::LoadSceneDelayed()
{
    if (_loadRequested)
        return;
    auto* scenes = World().FindService<Engine::Scene::SceneManager>();
    if (!scenes)
    {
        Log::Error(std::string("LoadScene: no scene manager to load ") + MainSceneAddress);
        return;
    }
    _loadRequested = true;
    Log::Info(std::string("load scene ") + MainSceneAddress + " (priority " +
              std::to_string(MainSceneLoadPriority) + ")");
    // The scene manager activates a scene as soon as it is built; it loads one scene at a
    // time, so the priority has nothing to go ahead of and is not handed on.
    scenes->LoadSceneByAddress(MainSceneAddress)
        ->OnCompleted(
            [](Engine::Assets::Operation& operation)
            {
                if (operation.Succeeded())
                    Log::Info(std::string("scene ") + MainSceneAddress + " loaded");
            });
}

} // namespace Shell
