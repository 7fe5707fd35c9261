#pragma once

// The video and media player tests draw on the root's primary EGL context, current on the test's
// thread, which also stands for the render thread: a frame runs the render-thread queue
// (TTM_RENDER, where the player's tasks wait) through the root, updates the player and renders it
// into a target of the viewport's size, which is read back and kept as
// test-output/media/<name>.png for review.

#include "tarnel/media/tests/MediaRootTestSupport.h"

#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mediatest {

using Rgba = std::array<uint8_t, 4>;

// An RGBA8 read-back, row 0 the target's first row.
struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    const Rgba& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool lit(int x, int y, int threshold = 8) const
    {
        const Rgba& p = at(x, y);
        return p[0] > threshold || p[1] > threshold || p[2] > threshold;
    }
    // The first and last column (or row) holding a lit pixel; -1, -1 for none.
    std::pair<int, int> litColumns(int threshold = 8) const
    {
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (lit(x, y, threshold))
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return { first, last };
    }
    std::pair<int, int> litRows(int threshold = 8) const
    {
        int first = -1, last = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (lit(x, y, threshold))
                {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        return { first, last };
    }
    size_t countLit(int threshold = 8) const
    {
        size_t n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += lit(x, y, threshold);
        return n;
    }
};

inline Frame readBack(const zk::TextureRef& texture)
{
    Frame frame;
    if (!texture)
        return frame;
    frame.width = int(texture->getWidth());
    frame.height = int(texture->getHeight());
    const std::vector<uint8_t> all = texture->getPixels();
    const size_t stride = size_t(texture->getHardwareWidth()) * 4;
    frame.pixels.reserve(size_t(frame.width) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const uint8_t* p = all.data() + size_t(y) * stride + size_t(x) * 4;
            frame.pixels.push_back({ p[0], p[1], p[2], p[3] });
        }
    return frame;
}

// Into test-output/media/<name>.png. The player draws in pixel space, which puts the viewport's
// top on the target's first row: rows go out as they are.
inline void keep(const Frame& frame, const std::string& name)
{
    if (frame.width <= 0 || frame.height <= 0)
        return;
    juce::Image image(juce::Image::ARGB, frame.width, frame.height, true);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const Rgba& p = frame.at(x, y);
            image.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2], p[3]));
        }
    const juce::File folder = juce::File(ZK_TEST_OUTPUT_DIR).getChildFile("media");
    folder.createDirectory();
    const juce::File file = folder.getChildFile(juce::String(name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
}

inline std::string currentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "frame";
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

constexpr int viewWidth = 640;
constexpr int viewHeight = 360;

class PlayerRenderTest : public MediaRootTest
{
protected:
    void SetUp() override
    {
        MediaRootTest::SetUp();
        preferences = std::make_unique<qn::VideoPlayerPreferences>("/test");
    }
    // Derived fixtures drop their players first.
    void TearDown() override
    {
        preferences.reset();
        MediaRootTest::TearDown();
    }


    // One frame: the render tasks, then update and render through draw into a fresh target.
    Frame frame(const std::function<void(zk::Renderer&)>& draw)
    {
        root->executeRenderTask();
        zk::RenderTarget target;
        if (!target.create2D(renderer->getTextureManager(), viewWidth, viewHeight, zk::Texture::RGBA8) ||
            !renderer->pushRenderTarget(target))
            return {};
        draw(*renderer);
        renderer->popRenderTarget();
        renderer->flush();
        Frame out = readBack(target.stealTexture(0));
        recycle();
        return out;
    }

    // Frames until the condition holds or a minute has passed; the last frame, kept for review.
    Frame frameUntil(const std::function<void(zk::Renderer&)>& draw, const std::function<bool(const Frame&)>& done,
                     const std::string& name = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Frame out;
        do
            out = frame(draw);
        while (!done(out) && std::chrono::steady_clock::now() < deadline);
        keep(out, name.empty() ? currentTestName() : name);
        return out;
    }

    static std::shared_ptr<zk::VideoFormatReaderSource> openSource(const std::string& path)
    {
        return media::shareReaderSource(zk::createVideoSourceForFile(zk::File(path), false, nullptr));
    }

    std::unique_ptr<qn::VideoPlayerPreferences> preferences;
};

// testsrc2 at 640 x 480 and 25 fps with a 440 Hz sine, two seconds.
inline std::string testPattern()
{
    return generated("player_testsrc2.mov", "-f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i "
                                            "sine=frequency=440:sample_rate=44100 -t 2 -c:v png -c:a pcm_s16le");
}

} // namespace mediatest
