#pragma once

#include "core/signals/ZKStrategy.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zk {

// Ties hook-ups to the lifetime of an owner: each connection names a strategy and the token of
// the assignment that was made. When the responder goes, every strategy whose token is still
// current drops its function; one assigned anew since keeps the later function. Message thread
// only, like the strategies it detaches.
class Responder
{
public:
    Responder() = default;
    ~Responder() { clear(); }

    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Records the assignment behind the token. The token only stands for the strategy while it
    // lives (the strategy is its one owner), so an expired token never reaches the strategy.
    // Records whose tokens have expired are dropped here: a box bound anew on every refresh
    // keeps one record, not one per binding.
    template <typename Signature>
    void addConnection(Strategy<Signature>& strategy, std::weak_ptr<void> token)
    {
        prune();
        if (token.expired())
            return;
        Strategy<Signature>* hook = &strategy;
        records.push_back(Record{ token, [hook, token] { hook->resetIf(token); } });
    }

    // Detaches every hook whose assignment is still current, the last connection first.
    void clear()
    {
        while (!records.empty())
        {
            Record record = std::move(records.back());
            records.pop_back();
            if (!record.token.expired())
                record.detach();
        }
    }

    size_t getNumConnections() const { return records.size(); }

private:
    struct Record
    {
        std::weak_ptr<void> token;
        std::function<void()> detach;
    };

    void prune()
    {
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](const Record& r) { return r.token.expired(); }),
                      records.end());
    }

    std::vector<Record> records;
};

} // namespace zk
