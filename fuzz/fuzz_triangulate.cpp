// Point lists from hostile bytes triangulated by zk::triangulate, as one outline or as a shape of
// several. Byte 0 picks the winding rule (values past 4 included), byte 1 the contour count and
// how the rest reads: raw 32-bit floats (NaN, infinities, denormals, huge values), or small
// grid coordinates from one signed byte each (coincident points, collinear and overlapping edges).
// The same contours also go straight to the tessellator twice, once with its sweep keeping trees
// from the start: both outputs must be identical to the last bit.
#include "math/ZKShape.h"
#include "math/ZKTessInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Output
{
    int result = 0;
    std::vector<float> vertices;
    std::vector<zk::TessIndex> elements;
};

Output tessellate(const std::vector<std::vector<zk::TVec2<float>>>& contours, int rule, bool treesAtOnce)
{
    Output out;
    zk::TessTesselator* tess = zk::tessNewTess(nullptr);
    if (!tess)
        return out;
    tess->treesAtOnce = treesAtOnce;
    for (const auto& c : contours)
        zk::tessAddContour(tess, 2, c.data(), sizeof(c[0]), int(c.size()));
    out.result = zk::tessTesselate(tess, rule, zk::TessPolygons, 3, 2, nullptr);
    const float* v = zk::tessGetVertices(tess);
    const zk::TessIndex* e = zk::tessGetElements(tess);
    if (v)
        out.vertices.assign(v, v + size_t(zk::tessGetVertexCount(tess)) * 2);
    if (e)
        out.elements.assign(e, e + size_t(zk::tessGetElementCount(tess)) * 3);
    zk::tessDeleteTess(tess);
    return out;
}

} // namespace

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
        for (size_t i = 0; i + 8 <= size && points.size() < 96; i += 8)
        {
            float xy[2];
            std::memcpy(xy, data + i, 8);
            points.emplace_back(xy[0], xy[1]);
        }
    }
    else
    {
        for (size_t i = 0; i + 2 <= size && points.size() < 96; i += 2)
            points.emplace_back(float(int8_t(data[i])), float(int8_t(data[i + 1])));
    }

    std::vector<std::vector<zk::TVec2<float>>> split;
    const size_t per = points.size() / size_t(contours) + 1;
    for (size_t start = 0; start < points.size(); start += per)
        split.emplace_back(points.begin() + long(start), points.begin() + long(std::min(points.size(), start + per)));

    zk::Mesh2d mesh;
    if (contours == 1)
    {
        mesh = zk::triangulate(points.data(), int(points.size()), winding);
    }
    else
    {
        zk::Shape shape;
        for (const auto& part : split)
        {
            zk::Contour c;
            for (const auto& p : part)
                c.addPoint(p);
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

    const Output plain = tessellate(split, int(winding), false);
    const Output trees = tessellate(split, int(winding), true);
    if (plain.result != trees.result)
        abort();
    if (plain.elements != trees.elements || plain.vertices.size() != trees.vertices.size() ||
        (!plain.vertices.empty() &&
         std::memcmp(plain.vertices.data(), trees.vertices.data(), plain.vertices.size() * sizeof(float)) != 0))
        abort();
    return 0;
}
