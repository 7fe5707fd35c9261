#pragma once

// The one place the library takes its OpenGL declarations from: the core-profile header with
// prototypes (resolved by the vendor-neutral libOpenGL), plus the few enums of older or
// vendor-specific extensions that the texture formats name but a core header does not carry.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

// Compatibility-profile float intensity and luminance formats (ARB_texture_float). A core
// context refuses them; they only take part in memory accounting and in the format table.
#ifndef GL_INTENSITY32F_ARB
#define GL_INTENSITY32F_ARB 0x8817
#endif
#ifndef GL_INTENSITY16F_ARB
#define GL_INTENSITY16F_ARB 0x881D
#endif
#ifndef GL_LUMINANCE16F_ARB
#define GL_LUMINANCE16F_ARB 0x881E
#endif

// Apple's packed 4:2:2 formats (APPLE_rgb_422, APPLE_ycbcr_422). Other drivers refuse them.
#ifndef GL_RGB_422_APPLE
#define GL_RGB_422_APPLE 0x8A1F
#endif
#ifndef GL_UNSIGNED_SHORT_8_8_APPLE
#define GL_UNSIGNED_SHORT_8_8_APPLE 0x85BA
#endif
#ifndef GL_YCBCR_422_APPLE
#define GL_YCBCR_422_APPLE 0x85B9
#endif

#include <climits>
#include <cstdint>

namespace zk::gl {

// Drops every pending GL error of the current context, so that the next glGetError answers for
// the calls that follow.
inline void clearErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

// Sets one integer pixel-store parameter (alignment, row length) for a transfer and restores it.
class ScopedPixelStore
{
public:
    ScopedPixelStore(GLenum parameter, GLint value) : parameter(parameter)
    {
        glGetIntegerv(parameter, &saved);
        glPixelStorei(parameter, value);
    }
    ~ScopedPixelStore() { glPixelStorei(parameter, saved); }

    ScopedPixelStore(const ScopedPixelStore&) = delete;
    ScopedPixelStore& operator=(const ScopedPixelStore&) = delete;

private:
    GLenum parameter;
    GLint saved = 0;
};

// Binds a buffer name to a target for a scope (0: unbinds, e.g. so that a read-back writes to
// memory rather than into a bound pixel-pack buffer) and rebinds what was there.
class ScopedBufferBinding
{
public:
    ScopedBufferBinding(GLenum target, GLenum bindingQuery, GLuint name) : target(target)
    {
        glGetIntegerv(bindingQuery, &saved);
        glBindBuffer(target, name);
    }
    ~ScopedBufferBinding() { glBindBuffer(target, static_cast<GLuint>(saved)); }

    ScopedBufferBinding(const ScopedBufferBinding&) = delete;
    ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

private:
    GLenum target;
    GLint saved = 0;
};

// Whether a size or offset fits GL's signed 32-bit sizes.
inline bool fitsSizei(uint64_t value)
{
    return value <= static_cast<uint64_t>(INT_MAX);
}

// The pixel format that GL accepts for CPU data of an integer internal format: integer
// textures take and give their data only through the *_INTEGER formats.
GLenum transferFormat(GLint64 internalFormat, GLint64 pixelFormat);

} // namespace zk::gl
