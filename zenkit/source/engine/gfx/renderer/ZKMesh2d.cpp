/*
 * Turns the mesh's arrays into one interleaved vertex buffer and one 32-bit index buffer, then
 * draws them. init drops the old buffers before initBuffers makes new ones, and render draws only
 * while the buffers' counts match the arrays. That check sees sizes, not contents: a position
 * changed in place is drawn with its old value until init runs again.
 */
#include "gfx/renderer/ZKMesh2d.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"

#include <cstring>

namespace zk {

bool Mesh2d::init()
{
    release();
    return initBuffers(*this, vertexBuffer, indexBuffer);
}

bool Mesh2d::initBuffers(Mesh2d& mesh, VertexBuffer& vertexBuffer, IndexBuffer& indexBuffer)
{
    // Anything else than no uvs or one per position would be read past its end below.
    const bool hasUvs = !mesh.uvs.empty();
    if (hasUvs && mesh.uvs.size() != mesh.positions.size())
    {
        ZK_LOG_ESCAPE("initBuffers", "Cannot init 2d mesh, mismatch between number of positions and uvs");
        return false;
    }
    VertexFormat format;
    format.addAttribute(VAL_POSITION, 2, VAT_FLOAT);
    if (hasUvs)
        format.addAttribute(VAL_UV1, 2, VAT_FLOAT);
    if (!vertexBuffer.init(format, mesh.positions.size(), HBU_STATIC_DRAW))
        return false;
    // With no positions there is nothing to write, so the buffer is not mapped.
    if (!mesh.positions.empty())
    {
        auto* out = static_cast<float*>(vertexBuffer.map(false, true));
        if (!out)
        {
            vertexBuffer.release();
            return false;
        }
        for (size_t i = 0; i < mesh.positions.size(); ++i)
        {
            *out++ = mesh.positions[i].x;
            *out++ = mesh.positions[i].y;
            // The order must follow the format above: with uvs a vertex is four floats in 16
            // bytes, without them two floats in 8.
            if (hasUvs)
            {
                *out++ = mesh.uvs[i].x;
                *out++ = mesh.uvs[i].y;
            }
        }
        vertexBuffer.unmap();
    }
    if (!indexBuffer.init(IT_32BIT, mesh.indices.data(), mesh.indices.size(), HBU_STATIC_DRAW))
    {
        // Dropping the vertices as well keeps a failed init from leaving half a mesh behind.
        vertexBuffer.release();
        return false;
    }
    return true;
}

bool Mesh2d::isInitialized() const
{
    return vertexBuffer.getMaxNumVertices() == positions.size() && indexBuffer.getNumIndices() == indices.size();
}

void Mesh2d::render(Renderer& renderer)
{
    if (positions.empty() || indices.empty())
        return;
    if (!uvs.empty() && uvs.size() != positions.size())
    {
        ZK_LOG_ESCAPE("render", "Cannot render 2d mesh, mismatch between number of positions and uvs");
        return;
    }
    if (!isInitialized())
        return;
    RenderContext& state = renderer.getRenderContext();
    if (!state.bindVBO(vertexBuffer, 0) || !state.bindIBO(indexBuffer))
    {
        state.unbindBuffers();
        return;
    }
    // With an index buffer bound, nullptr means byte offset 0 in it, and GL_UNSIGNED_INT matches
    // the IT_32BIT chosen in initBuffers.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    state.unbindIBO();
    state.unbindVBOs();
}

void Mesh2d::release()
{
    vertexBuffer.release();
    indexBuffer.release();
}

} // namespace zk
