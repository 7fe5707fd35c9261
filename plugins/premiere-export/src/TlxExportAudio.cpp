/*
 * Pulls the sequence's sound from the host block by block as 32-bit floats, one array per channel,
 * and hands it to the record's writer as interleaved 16-bit samples. The pass rereads the
 * parameters, makes a host renderer, loops until the samples of the duration are used up, and then
 * releases the renderer. HostBuffers owns the block memory of that one pass. The writer must
 * already be in the record, and audioSamplePosition moves on only after the writer has accepted a
 * block.
 */
#include "TlxExport.h"

#include "core/ZKLogger.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tlxexport {

int16_t floatToPCM16(float sample)
{
    // NaN has to go first: its comparisons are all false, so clamp would pass it on, and lround
    // has no defined value for it.
    if (std::isnan(sample))
        return 0;
    // Both ends scale by 32767, so -1.0 gives -32767 and -32768 never appears; 0.5 gives 16383.5,
    // which rounds to 16384.
    const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(std::lround(scaled));
}

namespace {

// Host memory for one pass, given back whatever way the pass ends.
class HostBuffers
{
public:
    explicit HostBuffers(PrSDKMemoryManagerSuite* memory) : memory(memory) {}
    ~HostBuffers()
    {
        for (PrMemoryPtr p : blocks)
            memory->PrDisposePtr(p);
    }
    // A copy would dispose the same blocks a second time.
    HostBuffers(const HostBuffers&) = delete;
    HostBuffers& operator=(const HostBuffers&) = delete;

    // Null for zero bytes, for a refusal by the host, and for sizes beyond the suite's 32-bit
    // count, which the cast below would otherwise wrap: 0x100000001 would ask for one byte. Only
    // blocks really obtained are kept for the destructor.
    template <typename T>
    T* allocate(uint64_t bytes, bool clear)
    {
        if (bytes == 0 || bytes > 0xFFFFFFFFull)
            return nullptr;
        const auto size = static_cast<csSDK_uint32>(bytes);
        PrMemoryPtr p = clear ? memory->NewPtrClear(size) : memory->NewPtr(size);
        if (p)
            blocks.push_back(p);
        return reinterpret_cast<T*>(p);
    }

private:
    PrSDKMemoryManagerSuite* memory;
    std::vector<PrMemoryPtr> blocks;
};

} // namespace

prMALError RenderAndWriteAllAudio(exDoExportRec* record, PrTime duration, float progressScale, float progressOffset)
{
    auto* s = record ? static_cast<ExportSettings*>(record->privateData) : nullptr;
    if (!s || !s->writer || !s->sequenceAudio || !s->time || !s->memory)
        return exportReturn_InternalError;
    const csSDK_uint32 id = record->exporterPluginID;
    TLX_GetParams(*s, id, 0);
    const csSDK_int32 channels = s->audioChannelCount;
    PrTime ticksPerSample = 0;
    s->time->GetTicksPerAudioSample(static_cast<float>(s->audioSampleRate), &ticksPerSample);
    // The tick count is the divisor for the sample total below, and an unknown channel type
    // arrives here as a count of -1.
    if (ticksPerSample <= 0 || channels <= 0) {
        zk::logPrint(zk::ERROR, "TlxExport: cannot render audio of channel type %d at %.1f Hz.",
                     static_cast<int>(s->audioChannelType), s->audioSampleRate);
        return exportReturn_InternalError;
    }

    csSDK_uint32 renderer = 0;
    const prSuiteError made =
        s->sequenceAudio->MakeAudioRenderer(id, record->startTime, s->audioChannelType, kPrAudioSampleType_32BitFloat,
                                            static_cast<float>(s->audioSampleRate), &renderer);
    if (made != suiteError_NoError) {
        zk::logPrint(zk::ERROR, "TlxExport: the host made no audio renderer.");
        return exportReturn_InternalError;
    }

    prMALError result = exportReturn_ErrNone;
    // Whole samples only: a duration of 1000 ticks at 300 ticks per sample gives 3 samples, and
    // the last 100 ticks are dropped.
    const int64_t total = duration > 0 ? duration / ticksPerSample : 0;
    int64_t remaining = total;
    int64_t written = 0;
    s->audioSamplePosition = 0;
    {
        HostBuffers memory(s->memory);
        csSDK_int32 maxBlip = 0;
        s->sequenceAudio->GetMaxBlip(renderer, s->ticksPerFrame, &maxBlip);
        // This is the size of every buffer for the whole pass, so later blocks are cut to it even
        // if the host then offers larger ones.
        const int64_t capacity = std::min<int64_t>(maxBlip, remaining);
        std::vector<float*> buffers(static_cast<size_t>(channels), nullptr);
        int16_t* output = nullptr;
        if (remaining > 0) {
            if (capacity <= 0) {
                zk::logPrint(zk::ERROR, "TlxExport: the host's audio blocks hold %d samples.", static_cast<int>(maxBlip));
                result = exportReturn_InternalError;
            } else {
                for (float*& buffer : buffers)
                    buffer = memory.allocate<float>(uint64_t(capacity) * sizeof(float), false);
                output = memory.allocate<int16_t>(uint64_t(capacity) * uint64_t(channels) * 4, true);
                if (!output || std::find(buffers.begin(), buffers.end(), nullptr) != buffers.end())
                    result = exportReturn_ErrMemory;
            }
        }
        int64_t block = capacity;
        while (result == exportReturn_ErrNone && remaining > 0) {
            const prSuiteError fetched =
                s->sequenceAudio->GetAudio(renderer, static_cast<csSDK_uint32>(block), buffers.data(), 0);
            if (fetched != suiteError_NoError) {
                result = fetched;
                break;
            }
            // Channel arrays become interleaved frames: in stereo, sample 3 of channel 1 lands in
            // output[7].
            for (int64_t i = 0; i < block; ++i)
                for (csSDK_int32 c = 0; c < channels; ++c)
                    output[i * channels + c] = floatToPCM16(buffers[static_cast<size_t>(c)][i]);
            if (!s->writer->writeAudio(output, s->audioSamplePosition, static_cast<unsigned long long>(block))) {
                zk::logPrint(zk::ERROR, "TlxExport: the writer refused %lld audio samples at %llu.",
                             static_cast<long long>(block), static_cast<unsigned long long>(s->audioSamplePosition));
                result = exportReturn_InternalError;
                break;
            }
            s->audioSamplePosition += static_cast<uint64_t>(block);
            written += block;
            remaining -= block;

            // The host may change its block size as it goes, so it is asked before each further
            // block; with 1000 samples left and an answer of 1600, the last block is 1000.
            s->sequenceAudio->GetMaxBlip(renderer, s->ticksPerFrame, &maxBlip);
            // A host answering no block size gets the first one again rather than a pass that never ends.
            block = std::min({ maxBlip > 0 ? int64_t(maxBlip) : capacity, remaining, capacity });

            // The loop runs only with samples remaining, so total is above zero here. With offset
            // 0.9 and scale 0.1, half the samples written reports 0.95.
            const float progress = progressOffset + static_cast<float>(written) / static_cast<float>(total) * progressScale;
            if (s->exportProgress) {
                // A suspended export waits here and then carries on; any other answer but success,
                // such as a cancel, becomes the result and ends the loop.
                const prSuiteError answer = s->exportProgress->UpdateProgressPercent(id, progress);
                if (answer == suiteError_ExporterSuspended)
                    s->exportProgress->WaitForResume(id);
                else if (answer != suiteError_NoError)
                    result = answer;
            }
        }
    }
    // Failures inside the pass leave the loop by break or by result rather than by return, so they
    // come through here as well.
    s->sequenceAudio->ReleaseAudioRenderer(id, renderer);
    return result;
}

} // namespace tlxexport
