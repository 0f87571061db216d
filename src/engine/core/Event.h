#pragma once
// Events: ordered callback lists raised synchronously in subscription order. A handler may
// subscribe or unsubscribe (itself or others) while the event is being raised: removals take
// effect at once, additions from the next raise.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Engine::Core
{

using SubscriptionId = std::uint64_t;

template <class... Args> class Event
{
public:
    using Handler = std::function<void(Args...)>;

    SubscriptionId Subscribe(Handler handler)
    {
        SubscriptionId id = ++_nextId;
        _handlers.push_back({id, std::move(handler)});
        return id;
    }

    void Unsubscribe(SubscriptionId id)
    {
        for (auto& entry : _handlers)
            if (entry.Id == id)
                entry.Id = 0;
        if (_raising == 0)
            Compact();
    }

    void Clear()
    {
        for (auto& entry : _handlers)
            entry.Id = 0;
        if (_raising == 0)
            Compact();
    }

    bool HasSubscribers() const
    {
        for (auto& entry : _handlers)
            if (entry.Id != 0)
                return true;
        return false;
    }

    std::size_t Count() const
    {
        std::size_t n = 0;
        for (auto& entry : _handlers)
            n += entry.Id != 0;
        return n;
    }

    void Raise(Args... args)
    {
        ++_raising;
        struct Guard
        {
            Event* Self;
            ~Guard()
            {
                if (--Self->_raising == 0)
                    Self->Compact();
            }
        } guard{this};
        const std::size_t count = _handlers.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            if (_handlers[i].Id == 0)
                continue;
            // Copy: the handler may unsubscribe itself, or subscribe others and grow the list.
            Handler handler = _handlers[i].Callback;
            handler(args...);
        }
    }

private:
    struct Entry
    {
        SubscriptionId Id;
        Handler Callback;
    };

    void Compact()
    {
        std::erase_if(_handlers, [](const Entry& e) { return e.Id == 0; });
    }

    std::vector<Entry> _handlers;
    SubscriptionId _nextId = 0;
    int _raising = 0;
};

} // namespace Engine::Core
