/*
 * Wraps one GL buffer object: allocates its storage, maps it, writes ranges of it and hands it to
 * another wrapper. init creates the GL name, and a name of 0 stands for no storage. The calls that
 * touch the storage sit between startBind and endBind, which keep the caller's binding on a stack,
 * so they may run while another buffer is bound to the same target. init and update find out
 * whether GL refused by clearing its error state before the call and reading it after.
 */
#include "gfx/texture/ZKHardwareBuffer.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"

#include <utility>

namespace zk {

namespace {

GLenum glUsage(HardwareBufferUsage usage)
{
    switch (usage)
    {
    case HBU_DYNAMIC_DRAW: return GL_DYNAMIC_DRAW;
    case HBU_STREAM_DRAW: return GL_STREAM_DRAW;
    case HBU_STATIC_READ: return GL_STATIC_READ;
    case HBU_DYNAMIC_READ: return GL_DYNAMIC_READ;
    case HBU_STREAM_READ: return GL_STREAM_READ;
    default: return GL_STATIC_DRAW;
    }
}

bool fitsGLsizeiptr(uint64_t value)
{
    // GL takes sizes as a signed type: a larger value would arrive there as a negative size.
    return value <= static_cast<uint64_t>(INT64_MAX);
}

} // namespace

HardwareBuffer::HardwareBuffer(uint32_t t, uint32_t query) : target(t), bindingQuery(query) {}

HardwareBuffer::~HardwareBuffer()
{
    if (name != 0)
        glDeleteBuffers(1, &name);
}

bool HardwareBuffer::init(HardwareBufferUsage usage, uint64_t bytes, const void* data)
{
    // Drops the old name first, so a second init neither leaks it nor leaves the old size behind
    // when it fails.
    release();
    if (!fitsGLsizeiptr(bytes))
        return false;
    glGenBuffers(1, &name);
    if (name == 0)
        return false;
    size = bytes;
    startBind();
    // Errors left by earlier GL calls would otherwise be taken for a refusal of this allocation.
    gl::clearErrors();
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, glUsage(usage));
    const GLenum error = glGetError();
    endBind();
    if (error != GL_NO_ERROR)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): GL refused %llu bytes of buffer storage (error 0x%04X).", "init",
                 __LINE__, static_cast<unsigned long long>(bytes), error);
        release();
        return false;
    }
    return true;
}

bool HardwareBuffer::initImmutable(uint64_t, bool, bool, bool)
{
    logPrint(ERROR, "Escaped from error in %s(%i): %s.", "initImmutable", 88,
             "Cannot use immutable hardware buffers, they aren't supported on osx");
    return false;
}

void HardwareBuffer::release()
{
    if (name != 0)
        glDeleteBuffers(1, &name);
    name = 0;
    size = 0;
    GfxObject::release();
}

void* HardwareBuffer::map(bool read, bool write)
{
    if ((!read && !write) || name == 0)
        return nullptr;
    startBind();
    void* memory = glMapBuffer(target, read && write ? GL_READ_WRITE : read ? GL_READ_ONLY : GL_WRITE_ONLY);
    // A mapping belongs to the buffer object, not to the binding, so the pointer stays good after
    // the old binding returns.
    endBind();
    return memory;
}

void* HardwareBuffer::mapRange(uint64_t offset, uint64_t length, bool read, bool write, bool unsynchronized)
{
    if ((!read && !write) || name == 0)
        return nullptr;
    GLbitfield access = 0;
    if (read)
        access |= GL_MAP_READ_BIT;
    if (write)
        access |= GL_MAP_WRITE_BIT;
    // GL then does not wait for commands still using the range; keeping clear of those bytes is up
    // to the caller.
    if (unsynchronized)
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    startBind();
    void* memory = glMapBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length), access);
    endBind();
    return memory;
}

void HardwareBuffer::unmap()
{
    startBind();
    glUnmapBuffer(target);
    endBind();
}

// With size 100, offset 90 and 20 bytes, 90 > 100 - 20 refuses the write. The bytes > size test
// comes first so that the subtraction cannot wrap.
bool HardwareBuffer::update(uint64_t offset, uint64_t bytes, const void* data)
{
    // The range must lie inside the buffer: offset + size, written without overflowing.
    if (name == 0 || bytes > size || offset > size - bytes)
        return false;
    startBind();
    gl::clearErrors();
    glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    const GLenum error = glGetError();
    endBind();
    if (error != GL_NO_ERROR)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): GL refused %llu bytes at %llu (error 0x%04X).", "update",
                 __LINE__, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(offset), error);
        return false;
    }
    return true;
}

void HardwareBuffer::bind()
{
    glBindBuffer(target, name);
}

void HardwareBuffer::unbind()
{
    glBindBuffer(target, 0);
}

void HardwareBuffer::startBind()
{
    GLint current = 0;
    glGetIntegerv(bindingQuery, &current);
    // The binding is saved before it is replaced; each startBind needs its endBind, in reverse
    // order when nested.
    bindStack.push(current);
    glBindBuffer(target, name);
}

void HardwareBuffer::endBind()
{
    if (bindStack.empty())
        return;
    glBindBuffer(target, static_cast<GLuint>(bindStack.top()));
    bindStack.pop();
}

void HardwareBuffer::baseMove(HardwareBuffer& other)
{
    // Released first, so the swaps below leave the other object with no name and size 0, and its
    // destructor deletes nothing.
    release();
    // The target moves too: a pixel buffer may take over one of the other direction.
    std::swap(target, other.target);
    std::swap(bindingQuery, other.bindingQuery);
    std::swap(name, other.name);
    std::swap(size, other.size);
    std::swap(accessFlags, other.accessFlags);
    std::swap(persistentMapping, other.persistentMapping);
}

} // namespace zk
