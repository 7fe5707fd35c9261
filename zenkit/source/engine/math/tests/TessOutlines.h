#pragma once

// Large generated outlines shared by the tessellator tests and its benchmark: each is one closed
// contour of x, y pairs whose shape stresses one part of the sweep.

#include <cmath>
#include <cstdint>
#include <vector>

namespace zktest {

// A star of `spikes` points between radius 1000 and 400, counter-clockwise: every spike on the
// left half is a vertex whose edges both go right, so the sweep has to place it among all
// edges crossing the sweep line.
inline std::vector<float> starOutline(int spikes)
{
    std::vector<float> c;
    c.reserve((size_t)spikes * 4);
    for (int i = 0; i < 2 * spikes; ++i)
    {
        double a = M_PI * i / spikes;
        double r = (i & 1) ? 400.0 : 1000.0;
        c.push_back((float)(r * std::cos(a)));
        c.push_back((float)(r * std::sin(a)));
    }
    return c;
}

// A circle of `vertices` points whose radius jumps at random between 600 and 1000 (fixed seed).
inline std::vector<float> jaggedOutline(int vertices)
{
    std::vector<float> c;
    c.reserve((size_t)vertices * 2);
    uint32_t seed = 0x9E3779B9u;
    for (int i = 0; i < vertices; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        double r = 600.0 + 400.0 * (seed >> 8) / 16777216.0;
        double a = 2 * M_PI * i / vertices;
        c.push_back((float)(r * std::cos(a)));
        c.push_back((float)(r * std::sin(a)));
    }
    return c;
}

// A comb of `vertices` points (a multiple of 4): a spine on the right and teeth of varied
// length pointing left, so that all teeth cross the sweep line at once and every tip is placed
// among them.
inline std::vector<float> combOutline(int vertices)
{
    const int teeth = vertices / 4;
    std::vector<float> c;
    c.reserve((size_t)teeth * 8 + 4);
    // Down the spine's outer side, then the teeth from the bottom up.
    const float spine = 1000.0f;
    const float top = 2.0f * teeth;
    c.insert(c.end(), { spine + 10, top, spine + 10, 0.0f });
    for (int k = 0; k < teeth; ++k)
    {
        float y0 = 2.0f * k, y1 = y0 + 1.0f;
        float tip = (float)((k * 7919) % 997);
        if (k == 0)
            c.insert(c.end(), { tip, y0, tip, y1, spine, y1 });
        else
            c.insert(c.end(), { spine, y0, tip, y0, tip, y1, spine, y1 });
    }
    c.insert(c.end(), { spine, top });
    return c;
}

// A star polygon {n/k} of the given radius and centre: one contour whose edges cross one another
// about n * (k - 1) times.
inline std::vector<float> starPolygon(int n, int k, float radius = 100, float cx = 0, float cy = 0)
{
    std::vector<float> c;
    c.reserve((size_t)n * 2);
    for (int i = 0; i < n; ++i)
    {
        double a = 2 * M_PI * ((i * k) % n) / n;
        c.push_back((float)(cx + radius * std::cos(a)));
        c.push_back((float)(cy + radius * std::sin(a)));
    }
    return c;
}

// A plain circle: every vertex has one edge going left and one going right.
inline std::vector<float> circleOutline(int vertices)
{
    std::vector<float> c;
    c.reserve((size_t)vertices * 2);
    for (int i = 0; i < vertices; ++i)
    {
        double a = 2 * M_PI * i / vertices;
        c.push_back((float)(1000 * std::cos(a)));
        c.push_back((float)(1000 * std::sin(a)));
    }
    return c;
}

} // namespace zktest
