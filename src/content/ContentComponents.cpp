/*
 * Registers the two content loader components by name, and the builder that makes a processor for
 * memory-release nodes.
 */
#include "content/ContentComponents.h"

#include "content/AddressableAsyncLoader.h"
#include "content/AddressablesManager.h"
#include "content/MemoryReleaseNodeProcessor.h"
#include "engine/core/World.h"
#include "services/IVideoPlayer.h"

namespace Nardel::Addressables
{

void RegisterContentComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<AddressableAsyncLoader>("AddressableAsyncLoader");
    registry.Register<AddressablesManager>("AddressablesManager");
}

namespace
{
// Takes the world from the video player or, if that reference is empty, from the addressables
// manager. With neither set it returns null, and the processor then logs an error and completes
// its node at once.
Engine::Core::World* WorldOf(const StateMachine::NodeProcessorFactorySettings& settings)
{
    for (const StateMachine::ComponentRef* ref : {&settings.VideoPlayer, &settings.AddressablesManager})
        if (Engine::Core::Component* component = ref->Get())
            return &component->World();
    return nullptr;
}
} // namespace

void RegisterContentNodeProcessors(StateMachine::NodeProcessorBuilders& builders)
{
    builders.Add<StateMachine::MemoryReleaseNode>(
        [](StateMachine::NodeProcessorFactorySettings& settings)
        {
            // Gives null when the reference is empty or its component does not implement the
            // interface; the processor only stores the pointer.
            auto* videoPlayer = dynamic_cast<Timeline::IVideoPlayer*>(settings.VideoPlayer.Get());
            return std::make_shared<StateMachine::MemoryReleaseNodeProcessor>(settings.GameManager.get(),
                                                                              videoPlayer, WorldOf(settings));
        });
}

} // namespace Nardel::Addressables
