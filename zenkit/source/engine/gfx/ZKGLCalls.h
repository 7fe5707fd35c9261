/*
 * Forwards GL calls one to one, reporting the function's name to an optional observer just before
 * each. The wrappers keep no GL state and check neither arguments nor errors, so GL's own rules
 * apply unchanged. They are const, so one shared const object can serve many users. A new wrapper
 * has to call note with the exact GL name first, or observers miss the call.
 */
#pragma once

#include "gfx/ZKOpenGL.h"

#include <functional>
#include <utility>

namespace zk {

// The GL entry points that the state cache, the shader compiler and shader programs call, gathered
// in one object so that every call they make can be watched: an observer, when set, hears the GL
// function's name before each call (GL debugging, tests that check a cached setter issues nothing).
// The object is handed in at construction and must outlive its users; direct() is the shared one
// without observer. Calls need a GL context current on the calling thread, as GL itself does.
class GLCalls
{
public:
    using Observer = std::function<void(const char* functionName)>;

    // Leaves the observer empty, which reduces note to a single test.
    GLCalls() = default;
    // The observer is fixed here for the object's life. It runs on whichever thread makes the GL
    // call, so an object used from several threads needs an observer that can bear that.
    explicit GLCalls(Observer callObserver) : observer(std::move(callObserver)) {}

    // Plain GL, nobody listening.
    static const GLCalls& direct();

    // Fixed-function state.
    void enable(GLenum cap) const { note("glEnable"); glEnable(cap); }
    void disable(GLenum cap) const { note("glDisable"); glDisable(cap); }
    void polygonMode(GLenum face, GLenum mode) const { note("glPolygonMode"); glPolygonMode(face, mode); }
    void frontFace(GLenum mode) const { note("glFrontFace"); glFrontFace(mode); }
    void blendEquation(GLenum mode) const { note("glBlendEquation"); glBlendEquation(mode); }
    void blendFunc(GLenum source, GLenum target) const { note("glBlendFunc"); glBlendFunc(source, target); }
    void blendFuncSeparate(GLenum sourceColor, GLenum targetColor, GLenum sourceAlpha, GLenum targetAlpha) const
    {
        // Colour and alpha factors are separate here, while blendFunc sets both pairs at once; a
        // cache of blend state has to treat the two calls as writing the same state.
        note("glBlendFuncSeparate"); glBlendFuncSeparate(sourceColor, targetColor, sourceAlpha, targetAlpha);
    }
    void depthMask(GLboolean flag) const { note("glDepthMask"); glDepthMask(flag); }
    void depthFunc(GLenum func) const { note("glDepthFunc"); glDepthFunc(func); }
    void colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) const
    {
        note("glColorMask"); glColorMask(r, g, b, a);
    }
    // data must have room for as many values as the name yields: one for a limit, four for
    // GL_VIEWPORT. On an error GL leaves it unwritten, so callers should preset it.
    void getIntegerv(GLenum name, GLint* data) const { note("glGetIntegerv"); glGetIntegerv(name, data); }

    // Textures and samplers.
    void activeTexture(GLenum unit) const { note("glActiveTexture"); glActiveTexture(unit); }
    // Binds to the unit chosen by the last activeTexture, so the order of the two calls matters.
    void bindTexture(GLenum target, GLuint texture) const { note("glBindTexture"); glBindTexture(target, texture); }
    void genSamplers(GLsizei n, GLuint* samplers) const { note("glGenSamplers"); glGenSamplers(n, samplers); }
    void deleteSamplers(GLsizei n, const GLuint* samplers) const
    {
        note("glDeleteSamplers"); glDeleteSamplers(n, samplers);
    }
    // Takes the plain unit number 0, 1, 2, unlike activeTexture, which takes GL_TEXTURE0 plus the
    // number. A bound sampler overrides the texture's own sampling parameters; 0 gives them back.
    void bindSampler(GLuint unit, GLuint sampler) const { note("glBindSampler"); glBindSampler(unit, sampler); }
    void samplerParameteri(GLuint sampler, GLenum name, GLint value) const
    {
        note("glSamplerParameteri"); glSamplerParameteri(sampler, name, value);
    }

    // Buffers and vertex attributes.
    void bindBuffer(GLenum target, GLuint buffer) const { note("glBindBuffer"); glBindBuffer(target, buffer); }
    void enableVertexAttribArray(GLuint index) const
    {
        note("glEnableVertexAttribArray"); glEnableVertexAttribArray(index);
    }
    void disableVertexAttribArray(GLuint index) const
    {
        note("glDisableVertexAttribArray"); glDisableVertexAttribArray(index);
    }
    // With a buffer bound to GL_ARRAY_BUFFER, pointer is a byte offset into it, and GL records
    // that buffer for the attribute. Hence bindBuffer has to come before this call.
    void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                             const void* pointer) const
    {
        note("glVertexAttribPointer"); glVertexAttribPointer(index, size, type, normalized, stride, pointer);
    }
    // For integer shader inputs: the values arrive unconverted, which is why there is no
    // normalized flag.
    void vertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer) const
    {
        note("glVertexAttribIPointer"); glVertexAttribIPointer(index, size, type, stride, pointer);
    }

    // Shaders and programs.
    GLuint createShader(GLenum type) const { note("glCreateShader"); return glCreateShader(type); }
    // Null lengths mean that each string ends with a zero. GL copies the text, so the strings may
    // be freed after the call.
    void shaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) const
    {
        note("glShaderSource"); glShaderSource(shader, count, strings, lengths);
    }
    // Reports no failure itself; the result comes from getShaderiv with GL_COMPILE_STATUS.
    void compileShader(GLuint shader) const { note("glCompileShader"); glCompileShader(shader); }
    void getShaderiv(GLuint shader, GLenum name, GLint* value) const
    {
        note("glGetShaderiv"); glGetShaderiv(shader, name, value);
    }
    // size includes the terminating zero, whereas the length written back does not.
    void getShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log) const
    {
        note("glGetShaderInfoLog"); glGetShaderInfoLog(shader, size, length, log);
    }
    // A shader still attached to a program is only marked and goes away once it is detached.
    void deleteShader(GLuint shader) const { note("glDeleteShader"); glDeleteShader(shader); }
    GLuint createProgram() const { note("glCreateProgram"); return glCreateProgram(); }
    void attachShader(GLuint program, GLuint shader) const { note("glAttachShader"); glAttachShader(program, shader); }
    // Takes effect at the next linkProgram; a program that is already linked keeps its locations.
    void bindAttribLocation(GLuint program, GLuint index, const GLchar* name) const
    {
        note("glBindAttribLocation"); glBindAttribLocation(program, index, name);
    }
    // Like bindAttribLocation, this has to precede linkProgram to have any effect.
    void transformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* names, GLenum mode) const
    {
        note("glTransformFeedbackVaryings"); glTransformFeedbackVaryings(program, count, names, mode);
    }
    void linkProgram(GLuint program) const { note("glLinkProgram"); glLinkProgram(program); }
    void getProgramiv(GLuint program, GLenum name, GLint* value) const
    {
        note("glGetProgramiv"); glGetProgramiv(program, name, value);
    }
    void getProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log) const
    {
        note("glGetProgramInfoLog"); glGetProgramInfoLog(program, size, length, log);
    }
    // A program in use is only marked, and is deleted when it is no longer current.
    void deleteProgram(GLuint program) const { note("glDeleteProgram"); glDeleteProgram(program); }
    void useProgram(GLuint program) const { note("glUseProgram"); glUseProgram(program); }
    void programParameteri(GLuint program, GLenum name, GLint value) const
    {
        note("glProgramParameteri"); glProgramParameteri(program, name, value);
    }

    // Uniforms.
    GLint getUniformLocation(GLuint program, const GLchar* name) const
    {
        // Gives -1 for a name that is not an active uniform, including one the shader compiler
        // dropped as unused. The uniform setters silently ignore location -1, so callers need not
        // test for it.
        note("glGetUniformLocation"); return glGetUniformLocation(program, name);
    }
    // index runs from 0 to GL_ACTIVE_UNIFORMS - 1 and is not a location. For an array, count
    // receives the number of elements.
    void getActiveUniform(GLuint program, GLuint index, GLsizei size, GLsizei* length, GLint* count, GLenum* type,
                          GLchar* name) const
    {
        note("glGetActiveUniform"); glGetActiveUniform(program, index, size, length, count, type, name);
    }
    // Gives GL_INVALID_INDEX, not -1 as a signed value, when there is no such active block.
    GLuint getUniformBlockIndex(GLuint program, const GLchar* name) const
    {
        note("glGetUniformBlockIndex"); return glGetUniformBlockIndex(program, name);
    }
    void uniformBlockBinding(GLuint program, GLuint index, GLuint binding) const
    {
        note("glUniformBlockBinding"); glUniformBlockBinding(program, index, binding);
    }
    // The uniform setters write to the program made current by useProgram, so that call has to
    // come first.
    void uniform1i(GLint l, GLint x) const { note("glUniform1i"); glUniform1i(l, x); }
    void uniform2i(GLint l, GLint x, GLint y) const { note("glUniform2i"); glUniform2i(l, x, y); }
    void uniform3i(GLint l, GLint x, GLint y, GLint z) const { note("glUniform3i"); glUniform3i(l, x, y, z); }
    void uniform4i(GLint l, GLint x, GLint y, GLint z, GLint w) const
    {
        note("glUniform4i"); glUniform4i(l, x, y, z, w);
    }
    // In the vector forms n counts array elements, not numbers: uniform3iv with n = 2 reads 6
    // integers from v.
    void uniform1iv(GLint l, GLsizei n, const GLint* v) const { note("glUniform1iv"); glUniform1iv(l, n, v); }
    void uniform2iv(GLint l, GLsizei n, const GLint* v) const { note("glUniform2iv"); glUniform2iv(l, n, v); }
    void uniform3iv(GLint l, GLsizei n, const GLint* v) const { note("glUniform3iv"); glUniform3iv(l, n, v); }
    void uniform4iv(GLint l, GLsizei n, const GLint* v) const { note("glUniform4iv"); glUniform4iv(l, n, v); }
    void uniform1f(GLint l, GLfloat x) const { note("glUniform1f"); glUniform1f(l, x); }
    void uniform2f(GLint l, GLfloat x, GLfloat y) const { note("glUniform2f"); glUniform2f(l, x, y); }
    void uniform3f(GLint l, GLfloat x, GLfloat y, GLfloat z) const { note("glUniform3f"); glUniform3f(l, x, y, z); }
    void uniform4f(GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) const
    {
        note("glUniform4f"); glUniform4f(l, x, y, z, w);
    }
    void uniform1fv(GLint l, GLsizei n, const GLfloat* v) const { note("glUniform1fv"); glUniform1fv(l, n, v); }
    void uniform2fv(GLint l, GLsizei n, const GLfloat* v) const { note("glUniform2fv"); glUniform2fv(l, n, v); }
    void uniform3fv(GLint l, GLsizei n, const GLfloat* v) const { note("glUniform3fv"); glUniform3fv(l, n, v); }
    void uniform4fv(GLint l, GLsizei n, const GLfloat* v) const { note("glUniform4fv"); glUniform4fv(l, n, v); }
    // n counts matrices of 16 floats each; with transpose false they are read column by column.
    void uniformMatrix4fv(GLint l, GLsizei n, GLboolean transpose, const GLfloat* v) const
    {
        note("glUniformMatrix4fv"); glUniformMatrix4fv(l, n, transpose, v);
    }

private:
    // Runs before the GL call, so an observer that throws keeps that call from being made.
    void note(const char* name) const
    {
        // Calling an empty std::function would throw, hence the test.
        if (observer)
            observer(name);
    }

    Observer observer;
};

} // namespace zk
