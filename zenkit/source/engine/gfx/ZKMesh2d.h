#pragma once

#include "math/ZKVector.h"

#include <cstdint>
#include <vector>

namespace zk {

// A 2D triangle mesh held on the CPU: positions, optional texture coordinates (uvs) and three indices
// per triangle. Move-only, like the GPU buffers that will be made from it.
class Mesh2d
{
public:
    std::vector<TVec2<float>> positions;
    std::vector<TVec2<float>> uvs;
    std::vector<uint32_t> indices;

    Mesh2d() = default;
    Mesh2d(Mesh2d&&) noexcept = default;
    Mesh2d& operator=(Mesh2d&&) noexcept = default;
    Mesh2d(const Mesh2d&) = delete;
    Mesh2d& operator=(const Mesh2d&) = delete;

    void pos(const TVec2<float>& p) { positions.push_back(p); }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c)
    {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }
};

} // namespace zk
