/*
 * Checks that an event calls its handlers in subscription order and tolerates handlers that change
 * the list during a raise, by comparing the trace the handlers leave behind.
 */
#include "engine/core/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine::Core;

TEST(Events, RaiseInSubscriptionOrderAndUnsubscribe)
{
    Event<int> e;
    std::vector<std::string> calls;
    EXPECT_FALSE(e.HasSubscribers());
    e.Raise(1); // nobody listens: nothing happens
    auto a = e.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    e.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    e.Raise(1);
    e.Unsubscribe(a);
    e.Raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST(Events, HandlersMayChangeTheListWhileItIsRaised)
{
    Event<> e;
    std::vector<std::string> calls;
    // Captured by reference, so the first handler sees the id assigned only after its own
    // subscription.
    SubscriptionId second = 0;
    e.Subscribe(
        [&]
        {
            calls.push_back("first");
            e.Unsubscribe(second); // removal takes effect at once
            e.Subscribe([&] { calls.push_back("added"); });
        });
    second = e.Subscribe([&] { calls.push_back("second"); });
    e.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    // This raise subscribes one more "added" handler, but a handler joins from the next raise on,
    // so "added" appears once.
    e.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(Events, AHandlerMayUnsubscribeItself)
{
    Event<> e;
    int calls = 0;
    SubscriptionId self = 0;
    self = e.Subscribe(
        [&]
        {
            ++calls;
            e.Unsubscribe(self);
        });
    e.Raise();
    // The handler is gone by now, so the counter stays at 1.
    e.Raise();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(e.Count(), 0u);
}
