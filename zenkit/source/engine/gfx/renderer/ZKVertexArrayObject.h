#pragma once

#include <cstdint>

namespace zk {

// A GL vertex-array object. VAOs are not shared between contexts: use and release one on the
// context that made it.
class VertexArrayObject
{
public:
    VertexArrayObject() = default;
    ~VertexArrayObject();

    VertexArrayObject(const VertexArrayObject&) = delete;
    VertexArrayObject& operator=(const VertexArrayObject&) = delete;

    // Deletes an existing name and makes a new one; true when one was made.
    bool initialize();
    // False without a name.
    bool bind();
    void unbind();
    void release();
    uint32_t getGLID() const { return name; }

private:
    uint32_t name = 0;
};

} // namespace zk
