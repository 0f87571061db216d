#include "interaction/Properties.h"

namespace Nardel::Utilities::Common
{

ComponentResolver& ComponentResolver::Instance()
{
    static ComponentResolver instance;
    return instance;
}

Engine::Core::Component* ComponentResolver::Find(const Engine::Core::GameObject& object,
                                                 const Matcher& matches) const
{
    // The same rule as GameObject::GetComponent: the first live component that matches.
    for (const auto& component : object.Components())
        if (!component->IsDestroyed() && matches(*component))
            return component.get();
    return nullptr;
}

} // namespace Nardel::Utilities::Common
