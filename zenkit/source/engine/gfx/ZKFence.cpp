/*
 * Wraps a GL sync object with its creation time and offers a GPU-side wait, a bounded CPU wait and
 * a poll. The CPU wait is cut into steps by waitInSteps, which takes the GL call as a function and
 * so runs without a context.
 */
#include "gfx/ZKFence.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"

namespace zk {

struct Fence::Pimpl
{
    GLsync sync = nullptr;
    double created = 0;
};

Fence::Fence(std::unique_ptr<Pimpl> p) : pimpl(std::move(p)) {}

Fence::~Fence()
{
    // GL postpones the deletion while a wait on the sync is still pending.
    if (pimpl && pimpl->sync)
        glDeleteSync(pimpl->sync);
}

std::unique_ptr<Fence> Fence::create(bool flush)
{
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!sync)
    {
        ZK_LOG_ESCAPE("create", "Failed creating fence");
        return nullptr;
    }
    // The flush has to follow glFenceSync, or the fence itself would stay behind in the unflushed
    // commands.
    if (flush)
        glFlush();
    auto pimpl = std::make_unique<Pimpl>();
    pimpl->sync = sync;
    pimpl->created = getTickCount();
    return std::unique_ptr<Fence>(new Fence(std::move(pimpl)));
}

void Fence::insertGPUFence()
{
    // GL accepts no other flags or timeout here; the calling thread does not block.
    glWaitSync(pimpl->sync, 0, GL_TIMEOUT_IGNORED);
}

uint32_t Fence::waitInSteps(const ClientWait& clientWait, uint64_t timeoutMs)
{
    // Rounds up, with one step for zero: 250 ms gives 2 + 1 = 3 steps, so up to 300 ms; 0 gives 1.
    const uint64_t steps = timeoutMs / WAIT_STEP_MS + (timeoutMs % WAIT_STEP_MS != 0 || timeoutMs == 0 ? 1 : 0);
    // Only the first step needs the flush: it makes sure the fence of the waiting context
    // reaches the GPU at all.
    uint32_t flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    for (uint64_t i = 0; i < steps; ++i)
    {
        const uint32_t result = clientWait(flags, WAIT_STEP_MS * 1000000ull);
        if (result != GL_TIMEOUT_EXPIRED)
        {
            if (result == GL_WAIT_FAILED)
                ZK_LOG_ESCAPE("waitForDone", "Waiting for the fence failed");
            return result;
        }
        flags = 0;
    }
    logPrint(ERROR, "Escaped from error in %s(%i): %s %llu ms.", "waitForDone", __LINE__,
             "Gave up waiting for a fence after", static_cast<unsigned long long>(timeoutMs));
    return GL_TIMEOUT_EXPIRED;
}

uint32_t Fence::waitForDone(uint64_t timeoutMs)
{
    GLsync sync = pimpl->sync;
    return waitInSteps([sync](uint32_t flags, uint64_t ns) { return glClientWaitSync(sync, flags, ns); },
                       timeoutMs);
}

bool Fence::isDone()
{
    // Preset, so a failed query reads as not done.
    GLint status = GL_UNSIGNALED;
    GLsizei length = 0;
    glGetSynciv(pimpl->sync, GL_SYNC_STATUS, 1, &length, &status);
    return status == GL_SIGNALED;
}

double Fence::getTimePassed() const
{
    return getTickCount() - pimpl->created;
}

} // namespace zk
