#pragma once

// Frames through the GPU path as a reader runs them: a render context current on the test's
// thread with a DMA context beside it, the texture uploader on either path, the decompressor's
// CPU step into the upload buffer, its textures, and the picture drawn into an RGBA8 target and
// read back (first image row first). Also media made by the ffmpeg program and read packet by
// packet with libavformat.

#include "core/memory/ZKMemoryManager.h"
#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKShaders.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "math/ZKMatrix4x4.h"
#include "testing/ZKTestProcess.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gpudectest {

using Bytes = std::vector<uint8_t>;

// What one frame left behind: the upload's textures and the picture read back.
struct FrameResult
{
    bool decoded = false;
    bool drawn = false;
    std::vector<zk::TextureRef> textures;
    Bytes rgba; // width x height x 4, first row first
};

class GpuDecodeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        primary = zk::Context::createOffscreenContext(0, nullptr);
        ASSERT_TRUE(primary) << "no OpenGL context from EGL's surfaceless platform";
        dma = std::shared_ptr<zk::Context>(zk::Context::createOffscreenContext(2, primary.get()));
        ASSERT_TRUE(dma);
        selector.emplace(*primary);
        ASSERT_TRUE(selector->isContextUsable());
        gpuMonitor.init();
        uploader = std::make_unique<zk::TextureUploader>(memory, gpuMonitor);
        uploader->setPreferredUploadPath(zk::TUP_DMA);
        ASSERT_TRUE(uploader->initialize(dma));
        renderer().bindDefaultVAO();
    }

    void TearDown() override
    {
        if (uploader)
        {
            recycle();
            uploader->release();
        }
        uploader.reset();
        dma.reset();
        selector.reset();
        primary.reset();
    }

    zk::Renderer& renderer() const { return *primary->getRenderer(); }

    // Render-thread turns so that the DMA thread gets its buffers and textures back.
    void recycle()
    {
        for (int i = 0; i < 20; ++i)
        {
            glFinish();
            uploader->update(0.0f);
        }
    }

    // The frame as a reader runs it; the picture is width x height of the settings.
    FrameResult runFrame(zk::Decompressor& decompressor, const Bytes& frame, bool dmaPath)
    {
        FrameResult result;
        const zk::VideoCodecSettings& s = decompressor.getSettings();
        auto upload = uploader->allocateUpload(s.frameSize, false, !dmaPath);
        EXPECT_EQ(upload->isDMAUpload(), dmaPath);
        auto* buffer = static_cast<unsigned char*>(upload->getBuffer());
        if (buffer == nullptr)
            return result;
        result.decoded = decompressor.decompressFrame(buffer, frame.data(), unsigned(frame.size()));
        if (!result.decoded)
            std::fill(buffer, buffer + s.frameSize, 0);
        const bool rendered = s.uploadMode == 1;
        if (rendered)
            decompressor.addOutputConfigs(*upload);
        else
            upload->addOutputConfig(0, uint64_t(s.textureWidth), uint64_t(s.textureHeight), *s.textureFormat);
        EXPECT_TRUE(uploader->beginUpload(*upload));
        for (size_t i = 0; i < upload->getNumOutputConfigs(); ++i)
            result.textures.push_back(upload->getTexture(renderer().getTextureManager(), i));

        zk::RenderTarget target;
        if (!target.create2D(renderer().getTextureManager(), uint32_t(s.width), uint32_t(s.height), zk::Texture::RGBA8) ||
            !renderer().pushRenderTarget(target))
        {
            ADD_FAILURE() << "no render target";
            return result;
        }
        if (rendered)
            result.drawn = decompressor.renderInternal(renderer(), result.textures);
        else
            result.drawn = !result.textures.empty() && result.textures[0] && zk::drawTextureAsIs(renderer(), *result.textures[0]);
        result.rgba = readTarget(s.width, s.height);
        renderer().popRenderTarget();
        return result;
    }

    static Bytes readTarget(int width, int height)
    {
        Bytes rgba(size_t(width) * size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    // A texture's logical rectangle in its own layout (compressed formats decompressed by the
    // driver as RGBA bytes).
    static Bytes texturePixels(zk::Texture& texture)
    {
        const Bytes all = texture.getPixels();
        const uint64_t bpp = texture.getFormat().getBytesPerPixel();
        Bytes rect;
        for (uint64_t y = 0; y < texture.getHeight(); ++y)
        {
            const auto row = all.begin() + std::ptrdiff_t(y * texture.getHardwareWidth() * bpp);
            rect.insert(rect.end(), row, row + std::ptrdiff_t(texture.getWidth() * bpp));
        }
        return rect;
    }

    zk::SystemMonitor system;
    zk::MemoryManager memory{ system };
    zk::GPUMonitor gpuMonitor;
    std::unique_ptr<zk::Context> primary;
    std::shared_ptr<zk::Context> dma;
    std::optional<zk::ScopedContextSelector> selector;
    std::unique_ptr<zk::TextureUploader> uploader;
};

// Largest difference of any byte over the first width x height RGBA pixels of two pictures
// whose rows are strideA and strideB pixels long.
inline int maxDifference(const Bytes& a, int strideA, const Bytes& b, int strideB, int width, int height,
                         unsigned channelMask = 0xF)
{
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
            {
                if (!(channelMask & (1u << c)))
                    continue;
                const int d = std::abs(int(a[(size_t(y) * strideA + x) * 4 + c]) - int(b[(size_t(y) * strideB + x) * 4 + c]));
                worst = std::max(worst, d);
            }
    return worst;
}

// A folder of its own for the test's media, removed afterwards.
struct TempDir
{
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/zk_gpudec_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using zk::testing::command;
using zk::testing::words;

// The ffmpeg tool with its quiet words and then the arguments given; true when it succeeded.
inline bool ffmpeg(const zk::testing::Argv& arguments)
{
    return zk::testing::succeeds(command(words("ffmpeg -nostdin -v error -y"), arguments));
}

// The video packets of a file, in order.
inline std::vector<Bytes> readPackets(const std::string& path, int* sourcePixelFormat = nullptr)
{
    std::vector<Bytes> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return packets;
    if (avformat_find_stream_info(format, nullptr) >= 0)
    {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0 && sourcePixelFormat != nullptr)
            *sourcePixelFormat = format->streams[stream]->codecpar->format;
        AVPacket* packet = av_packet_alloc();
        while (stream >= 0 && av_read_frame(format, packet) >= 0)
        {
            if (packet->stream_index == stream)
                packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return packets;
}

} // namespace gpudectest
