// Hostile bytes as a movie file: the FFmpeg format's check, the reader's opening and codec set-up,
// then a few frames fetched and decoded into uploads in plain memory.
#include "core/memory/ZKMemoryManager.h"
#include "core/tasks/ZKTask.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

struct Uploads
{
    zk::SystemMonitor system;
    zk::MemoryManager memory{ system };
    zk::GPUMonitor gpuMonitor;
    // Never initialised: every upload is inline, in the memory manager's blocks.
    zk::TextureUploader uploader{ memory, gpuMonitor };
};

Uploads* uploads = nullptr;
zk::VideoFormatFFMPEG* format = nullptr;
std::string path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    zk::TaskManager::Instance(2);
    uploads = new Uploads;
    format = new zk::VideoFormatFFMPEG(false);
    path = "/tmp/fuzz_reader_" + std::to_string(getpid()) + ".mov";
    // libFuzzer ends through exit(): the scratch file goes with the process.
    std::atexit([] { std::remove(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;
    zk::CodecFourCC fourCC;
    for (auto purpose : { zk::VideoFormatReader::Purpose::Processing, zk::VideoFormatReader::Purpose::Playback })
    {
        format->canReadFile(zk::File(path), purpose, true, fourCC);
        std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
            zk::VideoFormatReaderFFMPEG::create(*format, zk::File(path), purpose, &uploads->uploader));
        if (!reader)
            continue;
        const zk::VideoCodecSettings* settings = reader->getCodecSettings();
        if (settings == nullptr)
            abort();
        // Declared pictures of gigabytes only test the allocator.
        if (uint64_t(reader->getTextureWidth()) * reader->getTextureHeight() > 2048u * 2048u || !reader->init(0, 0))
            continue;
        const int64_t frames = reader->getTotalFrames();
        for (int64_t n : { int64_t(0), int64_t(1), frames - 1, frames + 5 })
        {
            auto cached = reader->getAndDecodeFrameNow(static_cast<unsigned long>(std::max<int64_t>(n, 0)));
            if (cached->upload)
            {
                if (cached->upload->getFrameSize() < settings->frameSize)
                    abort();
                const auto* bytes = static_cast<const uint8_t*>(cached->upload->getBuffer());
                volatile uint8_t last = bytes[settings->frameSize - 1];
                (void)last;
            }
        }
        break;
    }
    return 0;
}
