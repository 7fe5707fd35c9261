#pragma once

// 16-bit UV maps for the UV-map coder tests: U, V, B, A per pixel.

#include <cmath>
#include <cstdint>
#include <vector>

namespace codectest {

struct UvImage
{
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    UvImage(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4, 0) {}
    void set(int x, int y, unsigned u, unsigned v, unsigned a)
    {
        uint16_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = uint16_t(u);
        p[1] = uint16_t(v);
        p[2] = 0;
        p[3] = uint16_t(a);
    }
};

// A projection-mapping UV map: a smooth lens-and-perspective warp of the output over a soft-edged
// oval with two holes, kept clear of the right edge. B carries noise that the coder ignores.
inline UvImage realisticUvMap(int width, int height, int seed)
{
    UvImage img(width, height);
    uint32_t rng = 0x9e3779b9u * uint32_t(seed);
    const double k = 0.08 + 0.02 * seed, tilt = 0.05 * seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double nx = (x + 0.5) / width * 2 - 1, ny = (y + 0.5) / height * 2 - 1;
            const double r2 = nx * nx + ny * ny;
            const double persp = 1.0 / (1.0 + tilt * ny);
            double u = 0.5 + 0.5 * nx * (1 + k * r2) * persp * 0.9;
            double v = 0.5 + 0.5 * ny * (1 + k * r2) * 0.9 + 0.03 * std::sin(3 * nx);
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            v = v < 0 ? 0 : (v > 1 ? 1 : v);
            // Signed distance (in pixels) inside the oval minus the holes; soft over two pixels.
            const double ox = nx / 0.85, oy = ny / 0.9;
            double d = (1 - std::sqrt(ox * ox + oy * oy)) * 0.5 * std::min(width, height);
            const double hx[2] = { -0.3, 0.35 }, hy[2] = { -0.2, 0.3 }, hr[2] = { 0.12, 0.08 };
            for (int i = 0; i < 2; ++i)
            {
                const double dx = nx - hx[i], dy = ny - hy[i];
                const double dh = (std::sqrt(dx * dx + dy * dy) - hr[i]) * 0.5 * std::min(width, height);
                d = std::min(d, dh);
            }
            double a = d / 2 + 0.5;
            a = a < 0 || x == width - 1 ? 0 : (a > 1 ? 1 : a);
            rng = rng * 1664525u + 1013904223u;
            uint16_t* p = &img.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint16_t(std::lround(u * 65535));
            p[1] = uint16_t(std::lround(v * 65535));
            p[2] = uint16_t(rng >> 16);
            p[3] = uint16_t(std::lround(a * 65535));
        }
    return img;
}

} // namespace codectest
