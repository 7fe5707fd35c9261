#pragma once

// A serial queue: one thread running blocks one after another in the order queued. sync() queues
// a block and waits for it, so sync of an empty block waits until everything queued before it
// has run. Destruction runs what is still queued, then ends the thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zk::avl {

class SerialQueue
{
public:
    using Block = std::function<void()>;

    // The label names the thread (cut to 15 characters); empty gives "serial queue".
    explicit SerialQueue(std::string label = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Block block);
    // Runs the block on the queue and waits for it. From the queue's own thread (which would
    // wait for itself forever) the block runs at once instead.
    void sync(const Block& block);
    // Waits until every block queued before this call has run.
    void drain() { sync([] {}); }

    bool isCurrent() const { return std::this_thread::get_id() == threadId_; }

private:
    // Shared with the thread, so that a block may destroy its own queue.
    struct Shared
    {
        mutable std::mutex m;
        std::condition_variable cv;
        std::deque<Block> blocks;
        bool stop = false;
    };
    static void run(std::shared_ptr<Shared> shared, std::string name);

    const std::string label_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace zk::avl
