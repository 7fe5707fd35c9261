/*
 * Points one GL framebuffer at the textures of changing render targets while making as few
 * attachment calls as it can. It remembers what each colour slot and the depth point hold, and
 * bindRenderTarget compares the target with that record, attaches only the differences and then
 * checks completeness. The record must therefore match GL's state at all times: whatever detaches
 * textures or drops the framebuffer also clears it. initialize must succeed before a target can be
 * bound.
 */
#include "gfx/rendertarget/ZKFrameBufferObject.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"

namespace zk {

// Entry i names colour attachment i, so passing the first n entries to GL sends fragment outputs 0
// to n - 1 to the slots of the same number.
FrameBufferObject::FrameBufferObject()
    : drawBuffers{ GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3 }
{
}

FrameBufferObject::~FrameBufferObject()
{
    release();
}

bool FrameBufferObject::initialize()
{
    release();
    glGenFramebuffers(1, &name);
    if (name == 0)
    {
        ZK_LOG_ESCAPE("initialize", "Failed generating FrameBufferObject");
        return false;
    }
    return true;
}

void FrameBufferObject::release()
{
    if (name != 0)
        glDeleteFramebuffers(1, &name);
    name = 0;
    // A newly generated framebuffer has no attachments, so a record kept from the old one would
    // make bindRenderTarget skip textures that still need attaching.
    attached = {};
    attachedDepth = {};
    // No real count is -1, so the next bind sets the draw buffers even for a target without colour
    // textures.
    drawBufferCount = -1;
}

bool FrameBufferObject::bindRenderTarget(RenderTarget& target)
{
    // Name 0 is the back buffer: attaching to it would only raise GL errors.
    if (name == 0)
    {
        ZK_LOG_ESCAPE("bindRenderTarget", "FrameBufferObject is not initialized");
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    int32_t empty = 0;
    for (uint32_t slot = 0; slot < attached.size(); ++slot)
    {
        const Texture* texture = target.getTexture(slot);
        // The name is compared as well as the pointer because one texture object can come to hold
        // a different GL name, which has to be attached anew.
        const Attachment wanted{ texture, texture ? texture->getGLName() : 0u };
        if (!texture)
            ++empty;
        if (wanted == attached[slot])
            continue;
        if (texture)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, texture->getTarget(),
                                   texture->getGLName(), 0);
        else
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, 0, 0);
        attached[slot] = wanted;
    }
    // Colour textures are expected in the lowest slots.
    const int32_t count = static_cast<int32_t>(attached.size()) - empty;
    // Draw and read buffers are state of the framebuffer object and survive unbinding, so they are
    // set only when the count changes. With textures in slots 0 and 1, two of four slots are empty
    // and the count is 2.
    if (count != drawBufferCount)
    {
        glDrawBuffers(count, drawBuffers.data());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        drawBufferCount = count;
    }
    const DepthStencilBuffer* depth = target.getDepthStencilBuffer();
    const Texture* depthTexture = depth ? depth->getTexture().get() : nullptr;
    const Attachment wantedDepth{ depthTexture, depthTexture ? depthTexture->getGLName() : 0u };
    if (!(wantedDepth == attachedDepth))
    {
        // Without a depth texture the name is 0, which detaches the one left by the previous
        // target.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, wantedDepth.glName, 0);
        attachedDepth = wantedDepth;
    }
    return checkFramebufferStatus();
}

void FrameBufferObject::unbindFBO()
{
    if (name != 0)
    {
        // The detach calls act on the bound framebuffer, which may be another one by now, so this
        // one is bound first.
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        for (uint32_t slot = 0; slot < attached.size(); ++slot)
            if (attached[slot].texture)
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, 0, 0);
        if (attachedDepth.texture)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    }
    attached = {};
    attachedDepth = {};
    // Framebuffer 0 has to be bound before GL_BACK is selected, since GL_BACK names a buffer of
    // the default framebuffer. drawBufferCount stays as it is, because the framebuffer object
    // keeps its own draw buffers.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

// Reads the attached textures, which live while their target is bound.
bool FrameBufferObject::checkFramebufferStatus()
{
    // GL reports on the framebuffer bound at this moment, so the result concerns this object only
    // while it is bound, as it is when bindRenderTarget calls.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    {
        ScopedLog block(ERROR, "Invalid framebuffer configuration encountered:");
        logPrint(ERROR, "fbo id: %u", name);
        {
            ScopedLog attachments(ERROR, "Attachments: ");
            // Lists the colour slots only; a depth texture does not appear in the log.
            for (const Attachment& a : attached)
            {
                if (!a.texture)
                    continue;
                logPrint(ERROR, "tex id: %u", a.texture->getGLName());
                logPrint(ERROR, "tex target: %u", a.texture->getTarget());
                logPrint(ERROR, "format: %s", a.texture->getFormat().getName().c_str());
                logPrint(ERROR, "hw size: %u, %u", static_cast<unsigned>(a.texture->getHardwareWidth()),
                         static_cast<unsigned>(a.texture->getHardwareHeight()));
                logPrint(ERROR, "content size: %u, %u", static_cast<unsigned>(a.texture->getWidth()),
                         static_cast<unsigned>(a.texture->getHeight()));
            }
        }
        switch (status)
        {
        case GL_FRAMEBUFFER_UNDEFINED:
            logPrint(ERROR, "GL error: GL_FRAMEBUFFER_UNDEFINED (default framebuffer doesn't exist?)");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            logPrint(ERROR, "GL error: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            logPrint(ERROR, "GL error: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
            logPrint(ERROR, "GL error: GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
            logPrint(ERROR, "GL error: GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER");
            break;
        case GL_FRAMEBUFFER_UNSUPPORTED: logPrint(ERROR, "GL error: GL_FRAMEBUFFER_UNSUPPORTED"); break;
        default: logPrint(ERROR, "Unknown GL_FRAMEBUFFER error : %u", status); break;
        }
    }
    return false;
}

} // namespace zk
