#pragma once

// A fixture for drawing through a context's own renderer onto its 64 x 64 back buffer in the
// renderer's pixel space (origin top-left, y down), with the lit pixels read back in that space.

#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/tests/GLTestSupport.h"

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace zktest {

class RendererFixture : public GLContextTest
{
protected:
    static constexpr int SIZE = 64;

    void SetUp() override
    {
        GLContextTest::SetUp();
        ASSERT_TRUE(context().hasRenderer());
        renderer().bindDefaultVAO();
        renderer().setupGuiMatrices(zk::Renderer::GUI_DEPTH);
        zk::gfx::clear(0, 0, 0, 0, true);
    }

    zk::Renderer& renderer() const { return *context().getRenderer(); }

    // RGBA of the back buffer at (x, y), y counted downwards from the top row.
    static std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& backBuffer, int x, int y)
    {
        return pixelAt(backBuffer, x, SIZE - 1 - y);
    }

    // Pixels with any channel set, as (x, y) with y downwards.
    static std::set<std::pair<int, int>> litPixels()
    {
        const std::vector<uint8_t> rgba = readBackBuffer();
        std::set<std::pair<int, int>> lit;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
            {
                const auto p = pixel(rgba, x, y);
                if (p[0] || p[1] || p[2] || p[3])
                    lit.emplace(x, y);
            }
        return lit;
    }

    // The outline of the rectangle [x0, x1] x [y0, y1], inclusive.
    static std::set<std::pair<int, int>> outline(int x0, int y0, int x1, int y1)
    {
        std::set<std::pair<int, int>> pixels;
        for (int x = x0; x <= x1; ++x)
            pixels.insert({ { x, y0 }, { x, y1 } });
        for (int y = y0; y <= y1; ++y)
            pixels.insert({ { x0, y }, { x1, y } });
        return pixels;
    }

    static std::set<std::pair<int, int>> filled(int x0, int y0, int x1, int y1)
    {
        std::set<std::pair<int, int>> pixels;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                pixels.emplace(x, y);
        return pixels;
    }

    // Where the next block of the positions ring starts (it takes an 8-byte block to ask).
    uint64_t nextPositionsOffset() const
    {
        zk::StreamingRingBuffer& ring = renderer().getPos2RingBuffer();
        const zk::StreamingRingBufferHandle block = ring.mapBlock(8);
        ring.unmapLastBlock();
        ring.blockUsageFinished();
        return block.getOffset();
    }
};

} // namespace zktest
