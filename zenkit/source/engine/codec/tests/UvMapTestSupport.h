#pragma once

// 16-bit UV maps for the UV-map coder tests: U, V, B, A per pixel.

#include <cmath>
#include <cstdint>
#include <algorithm>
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

// Content of the error-bound maps.
enum class UvContent
{
    HolesAndEdges, // realisticUvMap: a warped oval with two holes and soft edges
    Spots,         // a warped gradient over the whole frame, pocked with transparent spots and
                   // opaque specks inside them, so spans start under transparent pixels
    Gradients,     // steep and shallow gradients, some wrapping past either end of 16 bits
};

inline UvImage uvMapOf(UvContent content, int width, int height, int seed)
{
    if (content == UvContent::HolesAndEdges)
        return realisticUvMap(width, height, seed);
    UvImage img(width, height);
    uint32_t rng = 0x2545f491u * uint32_t(seed + 1);
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };
    // Spots: discs of random radius (1 to 1/24 of the smaller side) at random places.
    struct Disc
    {
        double x, y, r;
    };
    std::vector<Disc> discs;
    const int count = content == UvContent::Spots ? 12 + width * height / 4000 : 0;
    const double maxR = std::max(1.0, std::min(width, height) / 24.0);
    for (int i = 0; i < count; ++i)
        discs.push_back({double(next() % uint32_t(width)), double(next() % uint32_t(height)),
                         0.5 + double(next() % 1000) / 1000.0 * maxR});
    // Coarse grid for the disc test, so large maps stay quick.
    const int cell = std::max(8, int(maxR) + 2);
    const int gw = width / cell + 1, gh = height / cell + 1;
    std::vector<std::vector<int>> grid(size_t(gw) * size_t(gh));
    for (int i = 0; i < int(discs.size()); ++i)
    {
        const Disc& d = discs[size_t(i)];
        for (int gy = std::max(0, int((d.y - d.r) / cell)); gy <= std::min(gh - 1, int((d.y + d.r) / cell)); ++gy)
            for (int gx = std::max(0, int((d.x - d.r) / cell)); gx <= std::min(gw - 1, int((d.x + d.r) / cell)); ++gx)
                grid[size_t(gy) * size_t(gw) + size_t(gx)].push_back(i);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double nx = (x + 0.5) / width, ny = (y + 0.5) / height;
            double u, v;
            if (content == UvContent::Spots)
            {
                u = nx * (1 + 0.1 * ny) - 0.05 + 0.02 * std::sin(6.3 * ny);
                v = ny * (1 + 0.08 * nx) - 0.04;
            }
            else
            {
                // Bands of different slope; the steep ones run 4 to 12 units a pixel and wrap.
                const int band = int(ny * 6);
                const double slope = band % 2 ? 0.9 : 0.05 + 0.02 * band;
                u = std::fmod(nx * slope * 40 + ny * 3 + 10, 1.0);
                v = std::fmod(ny * (band + 1) * 0.7 + 0.1 * std::sin(9 * nx), 1.0);
            }
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            v = v < 0 ? 0 : (v > 1 ? 1 : v);
            unsigned a = 0xffff;
            for (int i : grid[size_t(y / cell) * size_t(gw) + size_t(x / cell)])
            {
                const Disc& d = discs[size_t(i)];
                const double dx = x - d.x, dy = y - d.y, r2 = dx * dx + dy * dy;
                if (r2 <= d.r * d.r)
                    // A speck of one opaque pixel in the middle of larger spots.
                    a = (d.r > 3 && r2 < 1) ? 0xffff : (r2 > (d.r - 1) * (d.r - 1) ? 0x2ff : 0);
            }
            if (content == UvContent::Gradients && (x + y * 7) % 97 == 0)
                a = 0x300; // the lowest opaque alpha
            img.set(x, y, unsigned(std::lround(u * 65535)), unsigned(std::lround(v * 65535)), a);
        }
    return img;
}

} // namespace codectest
