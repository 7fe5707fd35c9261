/*
 * Builds rounded outlines and a rounded cube mesh as plain lists, and runs point lists through a
 * 4x4 matrix. The cube builder uses one 20-point outline twice: as the ring stacked along z, and
 * as the side profile that gives each ring its depth and width. Vertices go in before indices,
 * because the index arithmetic counts on ten rings of 20 followed by four front and four back cap
 * points.
 */
#include "math/ZKGeometryTools.h"

#include <algorithm>
#include <cmath>

namespace zk {

// The same vector may serve as in and out: the resize then changes nothing and each point is
// computed before it is overwritten.
void transformPoints(const std::vector<TVec3<float>>& in, const Matrix4x4& m, std::vector<TVec3<float>>& out)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = mul<float>(in[i], m, true);
}

std::vector<TVec2<float>> GeometryTools::buildRoundedRectPoints(float x, float y, float width, float height,
                                                                float radius, uint64_t n)
{
    std::vector<TVec2<float>> out;
    float m = std::min(width, height);
    // A radius over half the shorter side falls to a quarter of that side, not to half: 10 x 4
    // with radius 3 gives r = 1, while radius 2 is kept.
    float r = (0.5f * m < radius) ? 0.25f * m : radius;
    if (n == 0)
    {
        // About one point per unit of arc length: r = 10 gives 15.7, so 15 points. An arc shorter
        // than one unit leaves the outline empty.
        float quarter = r * 2.0f * 3.141592f * 0.25f;
        // Beyond a million points per corner the outline cannot get any smoother.
        n = quarter >= 1.0f ? uint64_t(std::min(quarter, 1048576.0f)) : 0;
    }
    n = std::min<uint64_t>(n, 1048576);
    if (n == 0)
        return out;
    if (n == 1)
    {
        // One point per arc: the step's divisor 4n - 4 would be 0. Each corner gets the middle
        // of its arc, around the same inset corners.
        const float hw = width * 0.5f - r, hh = height * 0.5f - r;
        const TVec2<float> centres[4] = { { x + hw, y - hh }, { x + hw, y + hh }, { x - hw, y + hh }, { x - hw, y - hh } };
        for (int k = 0; k < 4; ++k)
        {
            float theta = 0.78539816f + float(k) * 1.5707963f;
            out.push_back({ centres[k].x + r * std::sin(theta), centres[k].y - r * std::cos(theta) });
        }
        return out;
    }
    out.reserve(size_t(4 * n));
    // Only the n - 1 gaps inside each arc turn the angle, so n = 5 makes 16 steps of 22.5 degrees.
    // A corner's first point repeats the previous corner's last angle, which leaves a straight
    // edge between them.
    const float step = 6.283184f / float(4 * n - 4);
    float theta = 0.0f;
    TVec2<float> centre(x + (width - 2.0f * r) * 0.5f, y - 0.5f * height + r);
    for (int k = 0; k < 4; ++k)
    {
        if (k > 0)
        {
            // The previous arc ended on a multiple of 90 degrees, so its last point lies exactly r
            // from its centre along one axis.
            const TVec2<float>& last = out.back();
            if (k == 1)
                centre = { last.x - r, last.y + (height - 2.0f * r) };
            else if (k == 2)
                centre = { last.x - (width - 2.0f * r), last.y - r };
            else
                centre = { last.x + r, last.y - (height - 2.0f * r) };
        }
        for (uint64_t j = 0; j < n; ++j)
        {
            if (j > 0)
                theta += step;
            out.push_back({ centre.x + r * std::sin(theta), centre.y - r * std::cos(theta) });
        }
    }
    return out;
}

GeometryTools::RoundedCubeMesh GeometryTools::buildRoundedCubeMesh(float size, float radius)
{
    RoundedCubeMesh mesh;
    const float half = 0.5f * size;
    const float r = half < radius ? 0.25f * size : radius;
    std::vector<TVec2<float>> profile = buildRoundedRectPoints(0.0f, 0.0f, size, size, r, 5);
    if (profile.size() != 20)
        return mesh;
    std::vector<TVec3<float>> ring(20), placed;
    for (size_t i = 0; i < 20; ++i)
        ring[i] = { profile[i].x, profile[i].y, 0.0f };

    auto& P = mesh.positions;
    for (int e = 0; e < 10; ++e)
    {
        // The first ten profile points run down the right side, so z goes from half to -half while
        // the ring's scale grows from (half - r) / half to 1 and shrinks back.
        const TVec2<float>& p = profile[size_t(e)];
        Matrix4x4 t, s;
        t.buildT(0.0f, 0.0f, -p.y);
        s.buildS(p.x / half, p.x / half, 1.0f);
        transformPoints(ring, t * s, placed);
        P.insert(P.end(), placed.begin(), placed.end());
    }
    // The ring's corner centre, shrunk by the end ring's scale: size 2 and r 0.5 give 0.5 * 0.5 *
    // 1 = 0.25.
    const float c = 0.5f * (profile[0].x / half) * (size - 2.0f * r);
    const TVec2<float> cap[4] = { { c, -c }, { c, c }, { -c, c }, { -c, -c } };
    for (const auto& q : cap)
        P.push_back({ q.x, q.y, half });
    for (const auto& q : cap)
        P.push_back({ q.x, q.y, -half });

    auto& I = mesh.indices;
    auto tri = [&I](int a, int b, int cc) {
        I.push_back(uint16_t(a));
        I.push_back(uint16_t(b));
        I.push_back(uint16_t(cc));
    };
    for (int e = 0; e < 9; ++e)
        for (int i = 0; i < 20; ++i)
        {
            int ip = (i + 1) % 20;
            tri(20 * e + i, 20 * e + ip, 20 * e + 20 + i);
            tri(20 * e + 20 + i, 20 * e + ip, 20 * e + 20 + ip);
        }
    for (int i = 0; i < 20; ++i)
    {
        // Corner q fans around its own cap point. For i = 4 the triangle spans the straight edge
        // to point 5, and the loop below fills the other half of that strip.
        int ip = (i + 1) % 20, q = i / 5;
        tri(i, 200 + q, ip);
        tri(180 + i, 180 + ip, 204 + q);
    }
    for (int k = 0; k < 4; ++k)
    {
        int v = (5 * (k + 1)) % 20;
        tri(200 + k, 200 + (k + 1) % 4, v);
        tri(204 + k, 180 + v, 204 + (k + 1) % 4);
    }
    tri(200, 202, 201);
    tri(200, 203, 202);
    tri(204, 205, 206);
    tri(204, 206, 207);

    // Every triangle adds its face direction to all three of its corners.
    mesh.normals.assign(P.size(), TVec3<float>());
    for (size_t t = 0; t + 2 < I.size(); t += 3)
    {
        const TVec3<float>&a = P[I[t]], &b = P[I[t + 1]], &cc = P[I[t + 2]];
        TVec3<float> e1 = b - a, e2 = cc - a;
        e1.normalize();
        e2.normalize();
        // The winding makes this product point into the cube, hence the subtraction below. With
        // unit edges its length depends on the angle at a, not on the triangle's size.
        TVec3<float> n = e1.cross(e2);
        for (size_t k = 0; k < 3; ++k)
            mesh.normals[I[t + k]] -= n;
    }
    for (auto& n : mesh.normals)
        n.normalize();
    return mesh;
}

} // namespace zk
