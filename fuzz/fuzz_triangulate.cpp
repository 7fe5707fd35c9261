// Point lists from hostile bytes triangulated by zk::triangulate, as one outline or as a shape of
// several. Byte 0 picks the winding rule (values past 4 included), byte 1 the contour count and
// how the rest reads: raw 32-bit floats (NaN, infinities, denormals, huge values), or small
// grid coordinates from one signed byte each (coincident points, collinear and overlapping edges).
#include "math/ZKShape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto winding = static_cast<zk::Winding>(data[0] % 8);
    const int contours = 1 + (data[1] & 7);
    const bool rawFloats = (data[1] & 8) != 0;
    data += 2;
    size -= 2;

    std::vector<zk::TVec2<float>> points;
    if (rawFloats)
    {
        for (size_t i = 0; i + 8 <= size && points.size() < 512; i += 8)
        {
            float xy[2];
            std::memcpy(xy, data + i, 8);
            points.emplace_back(xy[0], xy[1]);
        }
    }
    else
    {
        for (size_t i = 0; i + 2 <= size && points.size() < 512; i += 2)
            points.emplace_back(float(int8_t(data[i])), float(int8_t(data[i + 1])));
    }

    zk::Mesh2d mesh;
    if (contours == 1)
    {
        mesh = zk::triangulate(points.data(), int(points.size()), winding);
    }
    else
    {
        zk::Shape shape;
        const size_t per = points.size() / size_t(contours) + 1;
        for (size_t start = 0; start < points.size(); start += per)
        {
            zk::Contour c;
            for (size_t i = start; i < points.size() && i < start + per; ++i)
                c.addPoint(points[i]);
            c.close();
            shape.appendContour(c);
        }
        mesh = zk::triangulate(shape, winding, 1.0f);
    }

    // Whatever comes out is a whole mesh of finite vertices.
    if (mesh.indices.size() % 3 != 0)
        abort();
    for (uint32_t index : mesh.indices)
        if (index >= mesh.positions.size())
            abort();
    for (const auto& p : mesh.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            abort();
    return 0;
}
