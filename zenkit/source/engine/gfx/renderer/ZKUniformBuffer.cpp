/*
 * Attaches a GL uniform buffer, whole or in part, to numbered binding points and reads the
 * driver's limits for doing so; all of it needs a current GL context.
 */
#include "gfx/renderer/ZKUniformBuffer.h"

#include "gfx/ZKOpenGL.h"

#include <algorithm>

namespace zk {

namespace {

int32_t glInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

UniformBuffer::UniformBuffer() : HardwareBuffer(GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING) {}

void UniformBuffer::bind(uint32_t index)
{
    glBindBufferRange(GL_UNIFORM_BUFFER, index, getGLName(), 0, static_cast<GLsizeiptr>(getSize()));
}

void UniformBuffer::bind(uint32_t index, uint64_t offset, uint64_t size)
{
    // GL accepts only offsets that are multiples of getOffsetAlignment(): with an alignment of
    // 256, a block can start at 0, 256 or 512, but not at 100.
    glBindBufferRange(GL_UNIFORM_BUFFER, index, getGLName(), static_cast<GLintptr>(offset),
                      static_cast<GLsizeiptr>(size));
}

void UniformBuffer::unbind(uint32_t index)
{
    glBindBufferBase(GL_UNIFORM_BUFFER, index, 0);
}

int32_t UniformBuffer::getMaxBoundBuffers(bool perStage)
{
    if (!perStage)
        return glInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS);
    // The minimum is a count that each of the three stages can take.
    return std::min({ glInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS), glInteger(GL_MAX_GEOMETRY_UNIFORM_BLOCKS),
                      glInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS) });
}

int32_t UniformBuffer::getMaxBufferSize()
{
    return glInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
}

int32_t UniformBuffer::getOffsetAlignment()
{
    return glInteger(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
}

} // namespace zk
