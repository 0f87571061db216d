/*
 * Connects the interlude screens to the engine and the story: one function registers the two
 * screens as components under their names, the other adds a builder for cut nodes and one for
 * photo nodes. Each builder checks its screen when it is called and returns null after logging if
 * the screen is unusable.
 */
#include "views/interludes/InterludeComponents.h"

#include "engine/core/Log.h"
#include "views/interludes/CutHandler.h"
#include "views/interludes/CutNodeProcessor.h"
#include "views/interludes/StaticPhotoNodeProcessor.h"
#include "views/interludes/StaticPhotoViewHandler.h"

namespace Views
{

void RegisterInterludeComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<CutHandler>("CutHandler");
    registry.Register<StaticPhotoViewHandler>("StaticPhotoViewHandler");
}

void RegisterInterludeNodeProcessors(StateMachine::NodeProcessorBuilders& builders)
{
    builders.Add<StateMachine::CutNode>(
        [](StateMachine::NodeProcessorFactorySettings& settings)
            -> std::shared_ptr<StateMachine::INodeProcessor>
        {
            // The same cast in the processor's constructor throws on failure; testing first turns
            // that into a logged error and a null result.
            if (!dynamic_cast<ICutHandler*>(settings.CutHandler.Get()))
            {
                // An empty handle and one holding another kind of component both fail the cast;
                // the handle's own test picks the message.
                Engine::Core::Log::Error(settings.CutHandler
                                             ? "CutHandler is not a cut screen; cuts cannot be played"
                                             : "No CutHandler is set; cuts cannot be played");
                return nullptr;
            }
            return std::make_shared<CutNodeProcessor>(settings.CutHandler);
        });
    builders.Add<StateMachine::StaticPhotoNode>(
        [](StateMachine::NodeProcessorFactorySettings& settings)
            -> std::shared_ptr<StateMachine::INodeProcessor>
        {
            if (!dynamic_cast<IStaticPhotoHandler*>(settings.StaticPhotoViewHandler.Get()))
            {
                Engine::Core::Log::Error(
                    settings.StaticPhotoViewHandler
                        ? "StaticPhotoViewHandler is not a photo view; photo sequences cannot be "
                          "played"
                        : "No StaticPhotoViewHandler is set; photo sequences cannot be played");
                return nullptr;
            }
            // Game manager and game-over handler go in unchecked because the processor accepts
            // either one missing. The manager is passed as a raw pointer, so the processor does
            // not keep it alive.
            return std::make_shared<StaticPhotoNodeProcessor>(
                settings.StaticPhotoViewHandler, settings.GameManager.get(), settings.GameOverHandler);
        });
}

} // namespace Views
