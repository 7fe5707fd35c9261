/*
 * Blocks run in order on one worker thread, which holds its own reference to the mutex, condition
 * variable, deque and stop flag. async appends under the lock and wakes the worker; sync queues a
 * wrapper block and waits on a local condition. The worker ends only once stop is set and the
 * deque is empty.
 */
#include "ZKSerialQueue.h"

#include <pthread.h>

namespace zk::avl {

SerialQueue::SerialQueue(std::string label)
    : label_(label.empty() ? "serial queue" : std::move(label)), shared_(std::make_shared<Shared>())
{
    thread_ = std::thread(&SerialQueue::run, shared_, label_.substr(0, 15));
    threadId_ = thread_.get_id();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard<std::mutex> g(shared_->m);
        shared_->stop = true;
    }
    shared_->cv.notify_all();
    if (isCurrent())
        thread_.detach(); // a block released its own queue: the thread ends after the queued blocks
    else
        thread_.join();
}

void SerialQueue::async(Block block)
{
    if (!block)
        return;
    // The block may release this queue before async returns: only the shared state is used after.
    const std::shared_ptr<Shared> s = shared_;
    {
        std::lock_guard<std::mutex> g(s->m);
        s->blocks.push_back(std::move(block));
    }
    s->cv.notify_all();
}

void SerialQueue::sync(const Block& block)
{
    if (isCurrent())
    {
        if (block)
            block();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        if (block)
            block();
        std::lock_guard<std::mutex> g(doneLock);
        done = true;
        // Notified with doneLock held, so sync cannot return and destroy these locals before the
        // notification is done.
        doneCv.notify_all();
    });
    std::unique_lock<std::mutex> lk(doneLock);
    doneCv.wait(lk, [&] { return done; });
}

void SerialQueue::run(std::shared_ptr<Shared> s, std::string name)
{
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock<std::mutex> lk(s->m);
    for (;;)
    {
        s->cv.wait(lk, [&] { return s->stop || !s->blocks.empty(); });
        if (s->blocks.empty())
            return; // stopped and drained
        Block b = std::move(s->blocks.front());
        s->blocks.pop_front();
        // Unlocked while the block runs, so the block itself may call async on this queue.
        lk.unlock();
        b();
        // Captures are destroyed before relocking, since their destructors may queue blocks too.
        b = nullptr;
        lk.lock();
    }
}

} // namespace zk::avl
