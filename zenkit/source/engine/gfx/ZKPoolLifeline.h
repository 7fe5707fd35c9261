#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zk {

// Lets the handles a pool lent outlive the pool: their return function gives the item back while
// the pool lives and hands it to a fallback once it is gone. Any thread may return items; cut
// (the pool's destructor, first of all) waits for returns under way.
template <typename Pool, typename T>
class PoolLifeline
{
public:
    explicit PoolLifeline(Pool& pool) : life(std::make_shared<Life>(pool)) {}
    ~PoolLifeline() { cut(); }

    PoolLifeline(const PoolLifeline&) = delete;
    PoolLifeline& operator=(const PoolLifeline&) = delete;

    void cut()
    {
        std::unique_lock<std::shared_mutex> guard(life->lock);
        life->pool = nullptr;
    }

    // give(pool, item) while the pool lives, else orphan(item); nothing for null.
    std::function<void(T*)> returnFunction(void (Pool::*give)(T*), void (*orphan)(T*)) const
    {
        return [life = life, give, orphan](T* item) {
            if (!item)
                return;
            std::shared_lock<std::shared_mutex> guard(life->lock);
            if (life->pool)
                (life->pool->*give)(item);
            else
                orphan(item);
        };
    }

private:
    struct Life
    {
        explicit Life(Pool& p) : pool(&p) {}
        std::shared_mutex lock;
        Pool* pool;
    };

    std::shared_ptr<Life> life;
};

} // namespace zk
