#pragma once

#include "gfx/renderer/ZKIndexBuffer.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <vector>

namespace zk {

class Renderer;

// A 2D triangle mesh: positions, optional texture coordinates (empty or one per position) and
// three indices per triangle, filled on any thread; init() makes its GL buffers and render()
// draws it, both on the GL thread. Call init again after changing the arrays. Move-only.
class Mesh2d
{
public:
    std::vector<TVec2<float>> positions;
    std::vector<TVec2<float>> uvs;
    std::vector<uint32_t> indices;

    Mesh2d() = default;
    ~Mesh2d() { release(); }
    Mesh2d(Mesh2d&&) noexcept = default;
    Mesh2d& operator=(Mesh2d&&) noexcept = default;
    Mesh2d(const Mesh2d&) = delete;
    Mesh2d& operator=(const Mesh2d&) = delete;

    void pos(const TVec2<float>& p) { positions.push_back(p); }
    void uv(const TVec2<float>& t) { uvs.push_back(t); }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c)
    {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }

    // Releases both buffers and makes them anew from the arrays. False (ERROR line) for a uv
    // array that is neither empty nor one per position, or when GL refuses the storage.
    bool init();
    static bool initBuffers(Mesh2d& mesh, VertexBuffer& vertexBuffer, IndexBuffer& indexBuffer);
    // The buffers hold exactly the arrays' vertex and index counts.
    bool isInitialized() const;
    // Draws the triangles through the renderer's state cache with the caller's shader and a vertex
    // array bound (both buffers unbound afterwards); nothing for an empty or uninitialised mesh.
    void render(Renderer& renderer);
    // Releases both buffers; the arrays stay.
    void release();

    const VertexBuffer& getVertexBuffer() const { return vertexBuffer; }
    const IndexBuffer& getIndexBuffer() const { return indexBuffer; }

private:
    VertexBuffer vertexBuffer;
    IndexBuffer indexBuffer;
};

} // namespace zk
