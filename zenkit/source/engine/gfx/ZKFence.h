#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zk {

// A GL sync object placed in the command stream of the current context. Fences cross threads and
// contexts of one share group (the DMA thread fences uploads the render thread waits for; the
// streaming ring buffers fence their buckets). A fence that another context will wait on must be
// created with flush set: a fence that was never flushed need never signal.
class Fence
{
public:
    // GL's answer to one client wait step: (flags, timeout in ns) -> GL_ALREADY_SIGNALED,
    // GL_CONDITION_SATISFIED, GL_TIMEOUT_EXPIRED or GL_WAIT_FAILED.
    using ClientWait = std::function<uint32_t(uint32_t flags, uint64_t timeoutNs)>;

    static constexpr uint64_t DEFAULT_TIMEOUT_MS = 10000;
    static constexpr uint64_t WAIT_STEP_MS = 100;

    // A fence after every GL command issued so far (flushed when asked), or null with an ERROR
    // line when GL gives no sync object.
    static std::unique_ptr<Fence> create(bool flush);
    ~Fence();

    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    // Makes the GPU wait for the fence before later commands of the current context.
    void insertGPUFence();
    // Blocks until the fence is signalled, flushing the waiting context's commands and waiting
    // in steps of WAIT_STEP_MS; after timeoutMs it gives up with an ERROR line and returns
    // GL_TIMEOUT_EXPIRED. Returns GL's result otherwise.
    uint32_t waitForDone(uint64_t timeoutMs = DEFAULT_TIMEOUT_MS);
    bool isDone();
    // Milliseconds since creation on the tick clock.
    double getTimePassed() const;

    // The bounded wait itself: at least one step, then as many as timeoutMs allows.
    static uint32_t waitInSteps(const ClientWait& clientWait, uint64_t timeoutMs);

private:
    struct Pimpl;
    explicit Fence(std::unique_ptr<Pimpl> pimpl);

    std::unique_ptr<Pimpl> pimpl;
};

} // namespace zk
