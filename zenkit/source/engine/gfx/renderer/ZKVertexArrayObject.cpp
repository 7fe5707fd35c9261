/*
 * Owns one GL vertex-array name, where 0 means none.
 */
#include "gfx/renderer/ZKVertexArrayObject.h"

#include "gfx/ZKOpenGL.h"

namespace zk {

VertexArrayObject::~VertexArrayObject()
{
    release();
}

bool VertexArrayObject::initialize()
{
    release();
    glGenVertexArrays(1, &name);
    return name != 0;
}

bool VertexArrayObject::bind()
{
    if (name == 0)
        return false;
    glBindVertexArray(name);
    return true;
}

void VertexArrayObject::unbind()
{
    glBindVertexArray(0);
}

void VertexArrayObject::release()
{
    // The zero check lets an object that was never initialized be destroyed without touching GL.
    if (name != 0)
        glDeleteVertexArrays(1, &name);
    name = 0;
}

} // namespace zk
