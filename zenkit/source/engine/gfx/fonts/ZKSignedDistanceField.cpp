/*
 * Turns a glyph bitmap into a distance field on a grid enlarged by a margin. Pixels at the outline
 * become seeds with distance 0, two sweeps spread the nearest seed across the grid, and the
 * distances are then signed, clamped and scaled to 0..1. toAlpha8() converts such a field to
 * bytes.
 */
#include "gfx/fonts/ZKSignedDistanceField.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zk {

namespace {

struct EdgePoint
{
    int64_t x = 0;
    int64_t y = 0;
};

} // namespace

AlphaImageF createSignedDistanceField(const AlphaImage8& image, float spread)
{
    const int64_t m = spread >= 1.0f ? static_cast<int64_t>(spread) : 0;
    // A 10 x 10 image with a spread of 4.7 has m = 4 and gives an 18 x 18 field.
    const int64_t W = static_cast<int64_t>(image.getWidth()) + 2 * m;
    const int64_t H = static_cast<int64_t>(image.getHeight()) + 2 * m;
    AlphaImageF out(static_cast<uint64_t>(W), static_cast<uint64_t>(H));
    // Written as a negation so that a NaN spread ends here too.
    if (!(spread > 0.0f) || W == 0 || H == 0)
        return out;

    const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
    std::vector<uint8_t> set(n, 0);
    for (uint64_t y = 0; y < image.getHeight(); ++y)
        for (uint64_t x = 0; x < image.getWidth(); ++x)
            set[(y + m) * W + (x + m)] = image.at(x, y).a != 0;

    auto& dist = out.getPixels();
    // The grid's diagonal, longer than any distance inside it, marks a pixel no seed has reached.
    // relax() never copies from such a neighbour, so its default nearest of (0, 0) does not
    // spread.
    const float far = static_cast<float>(std::hypot(double(W), double(H)));
    std::vector<float> d(n, far);
    std::vector<EdgePoint> nearest(n);
    auto at = [W](int64_t x, int64_t y) { return static_cast<size_t>(y * W + x); };

    // Seeds: interior pixels whose state differs from one of their four neighbours.
    for (int64_t y = 1; y + 1 < H; ++y)
        for (int64_t x = 1; x + 1 < W; ++x)
        {
            const uint8_t s = set[at(x, y)];
            if (s != set[at(x - 1, y)] || s != set[at(x + 1, y)] || s != set[at(x, y - 1)] || s != set[at(x, y + 1)])
            {
                d[at(x, y)] = 0.0f;
                nearest[at(x, y)] = { x, y };
            }
        }

    const float diagonal = 1.4142135f;
    // Takes over the neighbour's seed and measures the straight distance to it instead of adding
    // up steps: a seed 2 across and 1 down is 2.236 away, not 1 + 1.414 = 2.414.
    auto relax = [&](int64_t x, int64_t y, int64_t nx, int64_t ny, float cost) {
        const size_t here = at(x, y), there = at(nx, ny);
        if (d[here] > d[there] + cost)
        {
            nearest[here] = nearest[there];
            d[here] = static_cast<float>(std::hypot(double(x - nearest[here].x), double(y - nearest[here].y)));
        }
    };
    // Looks only at neighbours this sweep has already passed; the reverse sweep covers the other
    // four.
    for (int64_t y = 1; y + 1 < H; ++y)
        for (int64_t x = 1; x + 1 < W; ++x)
        {
            relax(x, y, x - 1, y - 1, diagonal);
            relax(x, y, x, y - 1, 1.0f);
            relax(x, y, x + 1, y - 1, diagonal);
            relax(x, y, x - 1, y, 1.0f);
        }
    for (int64_t y = H - 2; y >= 1; --y)
        for (int64_t x = W - 2; x >= 1; --x)
        {
            relax(x, y, x + 1, y, 1.0f);
            relax(x, y, x - 1, y + 1, diagonal);
            relax(x, y, x, y + 1, 1.0f);
            relax(x, y, x + 1, y + 1, diagonal);
        }

    // With a spread of 4, v is 5.657: a pixel 2 inside gives 2 / 5.657 * 0.5 + 0.5 = 0.677, one 2
    // outside 0.323.
    const float v = static_cast<float>(std::hypot(double(spread), double(spread)));
    float largest = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float signedDistance = set[i] ? d[i] : -d[i];
        const float clamped = std::fmin(std::fmax(signedDistance, -v), v);
        dist[i].a = clamped / v * 0.5f + 0.5f;
        if (dist[i].a > largest) // not-a-number never compares greater
            largest = dist[i].a;
    }
    // The outline's value is scaled too: with a peak of 0.677, 0.5 becomes 0.739. An all-zero
    // field is left alone to avoid dividing by zero.
    if (largest > 0.0f)
        for (auto& value : dist)
            value.a /= largest;
    return out;
}

AlphaImage8 toAlpha8(const AlphaImageF& image)
{
    AlphaImage8 out(image.getWidth(), image.getHeight());
    const auto& in = image.getPixels();
    auto& bytes = out.getPixels();
    for (size_t i = 0; i < in.size(); ++i)
    {
        // A value of 0.5 gives 127.5, stored as 127.
        const float scaled = in[i].a * 255.0f;
        // NaN and out-of-range values must not reach the integer conversion.
        bytes[i].a = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<unsigned char>(scaled);
    }
    return out;
}

} // namespace zk
