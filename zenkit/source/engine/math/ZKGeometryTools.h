#pragma once

#include "math/ZKMatrix4x4.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <vector>

namespace zk {

// m * (v, 1) for a point, m * (v, 0) for a direction; the fourth row is dropped, nothing divided.
template <typename T>
TVec3<T> mul(const TVec3<T>& v, const Matrix4x4& m, bool asPoint)
{
    T w = asPoint ? T(1) : T(0);
    return { m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z + m.m[12] * w,
             m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z + m.m[13] * w,
             m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z + m.m[14] * w };
}

void transformPoints(const std::vector<TVec3<float>>& in, const Matrix4x4& m, std::vector<TVec3<float>>& out);

class GeometryTools
{
public:
    // Outline of a rounded rectangle centred on (x, y), y pointing down: pointsPerCorner points
    // per corner arc, starting at the top end of the top-right arc and running clockwise.
    static std::vector<TVec2<float>> buildRoundedRectPoints(float x, float y, float width, float height,
                                                            float radius, uint64_t pointsPerCorner);

    // The rounded cube's mesh as plain lists (208 vertices, 1236 indices); the GPU buffers are
    // filled from these by the graphics layer.
    struct RoundedCubeMesh
    {
        std::vector<TVec3<float>> positions;
        std::vector<TVec3<float>> normals;
        std::vector<uint16_t> indices;
    };
    static RoundedCubeMesh buildRoundedCubeMesh(float size, float radius);
};

} // namespace zk
