#pragma once
// The scene that clears the memory before the main scene: once before its first frame it
// collects garbage, drops every tween, gives back what the content loaders hold and unloads
// the assets nothing uses any more; when that unloading has completed, after `Delay` seconds,
// LoadSceneDelayed loads the scene of content address "MainScene" (load priority 100),
// replacing every open scene. Each step is logged ("LoadScene: ..."), the load as
// "load scene MainScene", then "scene MainScene loaded".
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

#include <string>

namespace Shell
{

inline constexpr const char* MainSceneAddress = "MainScene";
inline constexpr int MainSceneLoadPriority = 100;

class LoadScene : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<LoadScene>& s);

    void Start() override;
    void OnDestroy() override;
    void LoadSceneDelayed();

private:
    float Delay = 0.5f;
    bool _loadRequested = false;
};

} // namespace Shell
