#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zk {

class RenderTarget;
class Texture;

// The renderer's one GL framebuffer, to which the pushed render target's textures are attached.
// Attachments change only where the target differs from what is attached (same texture object and
// same GL name). Framebuffers are not shared between contexts: use it on its renderer's context.
class FrameBufferObject
{
public:
    FrameBufferObject();
    ~FrameBufferObject();

    FrameBufferObject(const FrameBufferObject&) = delete;
    FrameBufferObject& operator=(const FrameBufferObject&) = delete;

    bool initialize();
    void release();
    // Binds the framebuffer with the target's textures of its current side; false (after the
    // diagnostic block) when the result is not complete.
    bool bindRenderTarget(RenderTarget& target);
    // Detaches everything and draws to the back buffer again.
    void unbindFBO();
    bool checkFramebufferStatus();
    uint32_t getID() const { return name; }

private:
    struct Attachment
    {
        const Texture* texture = nullptr;
        uint32_t glName = 0;
        bool operator==(const Attachment& o) const { return texture == o.texture && glName == o.glName; }
    };

    uint32_t name = 0;
    std::array<Attachment, 4> attached;
    std::vector<uint32_t> drawBuffers;
    Attachment attachedDepth;
    // Entries last given to glDrawBuffers; -1 before the first.
    int32_t drawBufferCount = -1;
};

} // namespace zk
