/*
 * Registers the decision panel's components by name and adds the builder that makes a processor
 * for decision nodes. The builder turns the settings' general handles into the types the processor
 * needs; a missing panel stops it, while a missing loader is only logged.
 */
#include "views/decisions/DecisionComponents.h"

#include "engine/core/Log.h"
#include "views/decisions/DecisionNodeProcessor.h"
#include "views/decisions/DecisionView.h"
#include "views/decisions/DecisionsHandler.h"
#include "views/decisions/QuestionUIView.h"
#include "views/decisions/TimerUIView.h"

namespace Views
{

void RegisterDecisionComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<DecisionsHandler>("DecisionsHandler");
    registry.Register<QuestionUIView>("QuestionUIView");
    registry.Register<TimerUIView>("TimerUIView");
    registry.Register<DecisionView>("DecisionView");
}

void RegisterDecisionNodeProcessor(StateMachine::NodeProcessorBuilders& builders)
{
    builders.Add<StateMachine::DecisionNode>(
        [](StateMachine::NodeProcessorFactorySettings& settings)
            -> std::shared_ptr<StateMachine::INodeProcessor>
        {
            // The cast comes back empty both for an unset handle and for one of another type, so
            // the original handle is tested again below to choose the message.
            auto panel = Engine::Core::HandleCast<DecisionsHandler>(settings.DecisionsHandler);
            if (!panel)
            {
                Engine::Core::Log::Error(
                    settings.DecisionsHandler
                        ? "DecisionsHandler is not a decision panel; decisions cannot be played"
                        : "No DecisionsHandler is set; decisions cannot be played");
                return nullptr;
            }
            auto loader = Engine::Core::HandleCast<Nardel::Addressables::IAddressableLoader>(
                settings.AddressablesManager);
            if (!loader)
                Engine::Core::Log::Error(
                    "AddressablesManager is not a content loader; the video before a decision "
                    "is not released when it is answered");
            // The loader handle may be empty here. The processor looks it up at each release and
            // skips the release when there is none.
            return std::make_shared<DecisionNodeProcessor>(panel, loader);
        });
}

} // namespace Views
