#pragma once
// The click subscriptions a screen component makes on its authored buttons. A click reaches
// the component only while it lives (the button may outlive it), and Clear gives every
// subscription back to the buttons that still exist.
#include "engine/core/Handle.h"
#include "engine/ui/Button.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace Shell
{

class ButtonClicks
{
public:
    template <class T>
    void Wire(T& owner, const Engine::Core::Handle<Engine::Ui::Button>& button, void (T::*action)())
    {
        Wire(owner, button, [action](T& me) { (me.*action)(); });
    }

    // Any action on the owner, e.g. one that reaches a record inside it.
    template <class T, class F>
    requires std::is_invocable_v<F, T&>
    void Wire(T& owner, const Engine::Core::Handle<Engine::Ui::Button>& button, F action)
    {
        auto* target = button.Get();
        if (!target)
            return;
        auto self = owner.HandleTo(&owner);
        _clicks.emplace_back(button, target->OnClick.Subscribe(
                                         [self, action]
                                         {
                                             if (auto* me = self.Get())
                                                 action(*me);
                                         }));
    }

    void Clear()
    {
        for (auto& [button, id] : _clicks)
            if (auto* target = button.Get())
                target->OnClick.Unsubscribe(id);
        _clicks.clear();
    }

private:
    std::vector<std::pair<Engine::Core::Handle<Engine::Ui::Button>, Engine::Core::SubscriptionId>> _clicks;
};

} // namespace Shell
