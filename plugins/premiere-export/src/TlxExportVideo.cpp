/*
 * Carries out one Premiere export, from the host's request to the release of the writer.
 * exSDKExport checks the range, opens the writer through TLXExport_init, runs the video pass and
 * then the audio pass if sound is wanted, and calls TLXExport_finish even when opening failed. In
 * the video pass the calling thread has the host render a frame, copies it into a recycled buffer
 * and queues a task that converts the pixels and writes them. The ExportSettings behind
 * privateData join these steps; their writeFailed flag is how a write task tells the render loop
 * to stop.
 */
#include "TlxExport.h"
#include "TlxPendingWrites.h"

#include "animation/time/ZKFrameRate.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tlxexport {

namespace {

constexpr prSuiteError kRenderedFrameNotReady = suiteError_RenderedFrameNotReady;
// Counted in UTF-16 units, not bytes.
constexpr csSDK_int32 kPathUnits = 2048;
constexpr uint64_t kFlushInterval = 30;

// Gives null for a null record as well as for a record without private data, so one test in the
// caller covers both. The cast is unchecked: privateData must point to ExportSettings.
ExportSettings* settingsOf(exDoExportRec* record)
{
    return record ? static_cast<ExportSettings*>(record->privateData) : nullptr;
}

// The wide types carry 16 bits per channel, so 8 bytes per pixel against 4 for the others. The
// requested format and the conversion both ask here, which keeps them in step.
bool isWideType(csSDK_int32 tlxType) { return tlxType == 6 || tlxType == 7; }

// The layout asked for here is the one convertHostPixels expects for the same type; changing one
// without the other would scramble channels or misread pixel sizes.
PrPixelFormat requestedFormat(csSDK_int32 tlxType)
{
    return isWideType(tlxType) ? PrPixelFormat_BGRA_4444_16u : PrPixelFormat_BGRA_4444_8u;
}

// Types without alpha are flattened onto black by the host.
csSDK_int32 compositeOnBlack(csSDK_int32 tlxType)
{
    // The whole chain of || is the condition of the ?:, so type 3 gives 0 and type 2 gives 1.
    return tlxType == 1 || tlxType == 3 || isWideType(tlxType) ? 0 : 1;
}

float availableMemoryMB(const ExportEnvironment& environment)
{
    // A function set in the environment takes the place of the system monitor, so the memory
    // figure that steers back-pressure can be supplied from outside.
    if (environment.availableMemoryMB)
        return environment.availableMemoryMB();
    return zk::Zenkit::getInstance()->getSystemMonitor().getAvailableMemoryMB();
}

// Host rows (top first, rowBytes apart) into the frame (bottom first, packed), as they are: the
// host's thread only copies, so that it can render the next frame sooner.
void copyRowsFlipped(const uint8_t* host, csSDK_int32 rowBytes, zk::PixelsCached& frame)
{
    const uint32_t height = frame.getHeight();
    const uint64_t stride = frame.getStride();
    // Only the pixels of a row are copied. Padding that the host adds at the end of its rows is
    // stepped over by rowBytes and never reaches the frame.
    const size_t packed = size_t(frame.getWidth()) * frame.getBPP();
    frame.visitModifyableData([&](uint8_t* data) {
        // With a height of 4, host row 0 lands in frame row 3 and host row 3 in frame row 0.
        for (uint32_t j = 0; j < height; ++j)
            std::memcpy(data + uint64_t(height - 1 - j) * stride, host + static_cast<ptrdiff_t>(j) * rowBytes, packed);
    });
}

} // namespace

// Works in place and keeps no record of having run, so it must be called once per copied frame: a
// second call on a narrow frame would swap blue and red back. The buffer is walked as one run of
// width times height pixels, which relies on rows without padding between them.
void convertHostPixels(zk::PixelsCached& frame, csSDK_int32 tlxType)
{
    const uint64_t pixels = uint64_t(frame.getWidth()) * frame.getHeight();
    const bool wide = isWideType(tlxType);
    frame.visitModifyableData([&](uint8_t* data) {
        if (wide) {
            // Blue, green, red, alpha of 0 to 32768 into red, green, blue, alpha of 0 to 65534.
            for (uint64_t i = 0; i < pixels; ++i) {
                uint16_t p[4];
                // Copying the pixel out first lets the result overwrite the same 8 bytes, and
                // memcpy avoids any demand on the alignment of data.
                std::memcpy(p, data + i * 8, 8);
                const uint16_t out[4] = { Convert16AEto16Kestrova(p[2]), Convert16AEto16Kestrova(p[1]),
                                          Convert16AEto16Kestrova(p[0]), Convert16AEto16Kestrova(p[3]) };
                std::memcpy(data + i * 8, out, 8);
            }
        } else {
            // Blue and red trade places: whole pixels at a time, which the compiler vectorises.
            for (uint64_t i = 0; i < pixels; ++i) {
                uint32_t p;
                std::memcpy(&p, data + i * 4, 4);
                // Green and alpha stay under the first mask while the outer two colours cross
                // over. Bytes 10 20 30 FF (hex; blue, green, red, alpha) load on a little-endian
                // machine as 0xFF302010, become 0xFF102030 and are stored as 30 20 10 FF.
                p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
                std::memcpy(data + i * 4, &p, 4);
            }
        }
    });
}

namespace {

// Frame buffers handed back by the write tasks for the next frames: a new 1080p block costs more
// (page faults, clearing) than copying the frame into it.
class FrameRecycler
{
public:
    // A recycled frame still holds its old picture, so the caller must overwrite every pixel, as
    // copyRowsFlipped does. A spare is handed out only if width, height and pixel size all match.
    std::shared_ptr<zk::PixelsCached> take(uint32_t width, uint32_t height, uint16_t bytesPerPixel)
    {
        {
            // The render loop takes frames while write tasks give them back on other threads, so
            // both sides lock. The inner block ends the lock before a new frame is allocated, and
            // a slow allocation does not hold up the tasks.
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = spare.begin(); it != spare.end(); ++it)
                if ((*it)->getWidth() == width && (*it)->getHeight() == height && (*it)->getBPP() == bytesPerPixel) {
                    std::shared_ptr<zk::PixelsCached> frame = std::move(*it);
                    spare.erase(it);
                    return frame;
                }
        }
        return std::make_shared<zk::PixelsCached>(width, height, bytesPerPixel);
    }
    // From a write task that is done with the frame.
    void giveBack(std::shared_ptr<zk::PixelsCached> frame)
    {
        // The caller must have finished with the pixels, since the next take may hand the same
        // buffer out to be overwritten at once.
        std::lock_guard<std::mutex> lock(mutex);
        spare.push_back(std::move(frame));
    }

private:
    std::mutex mutex;
    std::vector<std::shared_ptr<zk::PixelsCached>> spare;
};

// A suspended export blocks here until the host resumes it, and then counts as no error with
// paused set. Other answers, an abort among them, go back unchanged for the caller to judge.
// Without a progress suite there is nothing to report, and the export simply goes on.
prMALError reportProgress(ExportSettings& s, csSDK_uint32 id, float progress, bool& paused)
{
    paused = false;
    if (!s.exportProgress)
        return suiteError_NoError;
    const prSuiteError answer = s.exportProgress->UpdateProgressPercent(id, progress);
    if (answer == suiteError_ExporterSuspended) {
        s.exportProgress->WaitForResume(id);
        paused = true;
        return suiteError_NoError;
    }
    return answer;
}

} // namespace

prMALError exSDKExport(exportStdParms* stdParms, exDoExportRec* record)
{
    ExportSettings* s = settingsOf(record);
    if (!s)
        return exportReturn_InternalError;
    // Passed by reference to the video pass, which shortens it when the user cancels, so the audio
    // pass that follows covers only the time that has pictures.
    PrTime duration = 0;
    // A range the ticks cannot measure, or one running backwards, is no range to export.
    if (__builtin_sub_overflow(record->endTime, record->startTime, &duration) || duration < 0) {
        zk::logPrint(zk::ERROR, "TlxExport: cannot export from %lld to %lld ticks.",
                     static_cast<long long>(record->startTime), static_cast<long long>(record->endTime));
        return exportReturn_InternalError;
    }
    TLX_GetParams(*s, record->exporterPluginID, 0);
    s->exportVideo = record->exportVideo && s->sourceHasVideo;
    s->exportAudio = record->exportAudio && s->sourceHasAudio;
    if (!s->exportVideo)
        return exportReturn_InternalError;

    const prMALError opened = TLXExport_init(stdParms, record, duration);
    // With sound, video fills the first 0.9 of the progress bar and audio the last 0.1; halfway
    // through the video the host is told 0.45. Without sound, video has the whole bar.
    const float videoScale = s->exportAudio ? 0.9f : 1.0f;
    const float audioScale = s->exportAudio ? 0.1f : 0.0f;
    prMALError video = exportReturn_ErrNone;
    prMALError audio = exportReturn_ErrNone;
    if (opened == exportReturn_ErrNone) {
        video = RenderAndWriteAllVideo(record, 0.0f, videoScale, duration);
        // A file the writer has failed on takes no sound either.
        if (s->exportAudio && !s->writeFailed.load())
            audio = RenderAndWriteAllAudio(record, duration, audioScale, videoScale);
    }
    // Also reached when opening failed; the resets inside do no harm to pointers that are already
    // empty.
    TLXExport_finish(stdParms, record, duration);
    if (opened != exportReturn_ErrNone)
        return opened;
    // When both passes fail, the video's error is the one reported.
    return video != exportReturn_ErrNone ? video : audio;
}

// Checks everything the passes depend on before the writer is created, so a refused export leaves
// no writer behind. On success the settings own both the writer and the codec info it was set up
// with.
prMALError TLXExport_init(exportStdParms*, exDoExportRec* record, PrTime)
{
    ExportSettings* s = settingsOf(record);
    if (!s)
        return exportReturn_InternalError;
    const csSDK_uint32 id = record->exporterPluginID;
    TLX_GetParams(*s, id, 0);
    if (s->exportVideo && (s->width <= 0 || s->height <= 0))
        return exportReturn_BadFrameSize;
    // Steps of zero or fewer ticks would never reach the end of the range.
    if (s->ticksPerFrame <= 0) {
        zk::logPrint(zk::ERROR, "TlxExport: cannot export at %lld ticks per frame.",
                     static_cast<long long>(s->ticksPerFrame));
        return exportReturn_InternalError;
    }
    if (s->exportAudio) {
        // Used only as a test that the sample rate can be expressed in ticks. A failed query is
        // set to 0, so the check below refuses it together with zero and negative answers.
        PrTime ticksPerSample = 0;
        if (!s->time || s->time->GetTicksPerAudioSample(static_cast<float>(s->audioSampleRate), &ticksPerSample) !=
                            suiteError_NoError)
            ticksPerSample = 0;
        if (ticksPerSample <= 0) {
            zk::logPrint(zk::ERROR, "TlxExport: cannot export audio at %.1f Hz (%lld ticks per sample).",
                         s->audioSampleRate, static_cast<long long>(ticksPerSample));
            return exportReturn_InternalError;
        }
        if (s->audioChannelCount <= 0) {
            zk::logPrint(zk::ERROR, "TlxExport: cannot export audio of channel type %d.",
                         static_cast<int>(s->audioChannelType));
            return exportReturn_InternalError;
        }
    }
    // The mask's frames are one 16-bit channel, which the TLX encoders do not write.
    if (s->tlxType == 7) {
        zk::logPrint(zk::ERROR, "TlxExport: TLX type 7 (mask) cannot be exported.");
        return exportReturn_InternalError;
    }
    if (!s->exportFile || !s->sequenceRender || !s->ppix) {
        zk::logPrint(zk::ERROR, "TlxExport: the host lacks a suite the export needs.");
        return exportReturn_InternalError;
    }

    prUTF16Char path[kPathUnits] = {};
    // The host is offered one unit less than the zeroed buffer holds, which leaves room for a
    // terminating zero.
    csSDK_int32 length = kPathUnits - 1;
    if (s->exportFile->GetPlatformPath(record->fileObject, &length, path) != suiteError_NoError) {
        zk::logPrint(zk::ERROR, "TlxExport: the host named no output file.");
        return exportReturn_InternalError;
    }
    const std::string output = UTF16toUTF8(path, kPathUnits);

    // Zero channels, rate and sample size are what the writer receives for an export without
    // sound.
    const unsigned channels = s->exportAudio ? static_cast<unsigned>(s->audioChannelCount) : 0;
    const unsigned sampleRate = s->exportAudio ? static_cast<unsigned>(s->audioSampleRate) : 0;
    const unsigned sampleSize = s->exportAudio ? static_cast<unsigned>(s->audioSampleSize) : 0;

    auto info = std::make_unique<zk::VideoCodecInfoTLX3>();
    info->setFormatType(s->tlxType);
    // The codec settings take a bare pointer to the info. Moving the owner into the settings on
    // the next line does not move the object, so the pointer stays good for createWriterFor.
    zk::VideoCodecSettings codec(s->width, s->height, zk::FrameRate::approximate(s->fps, 5000), info.get());
    s->codecInfo = std::move(info);

    // Asks for the existing instance only, so a null here means startup has not run, and the
    // export is refused instead of starting the library halfway through.
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::VideoFormatManager* formats = root ? root->getVideoFormatManager() : nullptr;
    if (!formats) {
        zk::logPrint(zk::ERROR, "TlxExport: no video formats (the exporter was not started up).");
        return exportReturn_InternalError;
    }
    zk::File file(output);
    s->writer.reset(formats->createWriterFor(file, codec.frameRate, static_cast<unsigned>(codec.bytesPerPixel),
                                             static_cast<unsigned>(s->width), static_cast<unsigned>(s->height), codec,
                                             channels, sampleSize, sampleRate));
    if (!s->writer) {
        zk::logPrint(zk::ERROR, "TlxExport: no writer for \"%s\".", output.c_str());
        s->codecInfo.reset();
        return exportReturn_InternalError;
    }
    // The settings can still carry the flag of an earlier failed export. It has to be cleared
    // before the first write task starts, or the render loop would stop at once.
    s->writeFailed.store(false);
    return exportReturn_ErrNone;
}

// Renders one frame and copies it; the writing is left to the caller. It sets frame only on
// success and does not test the settings for null, so the caller must have done so.
prMALError RenderAndWriteVideoFrame(PrTime time, exDoExportRec* record, std::shared_ptr<zk::PixelsCached>& frame,
                                    FrameRecycler& recycler)
{
    ExportSettings* s = settingsOf(record);
    const csSDK_uint32 id = record->exporterPluginID;
    TLX_GetParams(*s, id, 0);
    const PrPixelFormat format = requestedFormat(s->tlxType);
    SequenceRender_ParamsRec request;
    // Fields not set below are thereby zero instead of holding stack contents.
    std::memset(&request, 0, sizeof request);
    request.inRequestedPixelFormatArray = &format;
    request.inRequestedPixelFormatArrayCount = 1;
    request.inWidth = s->width;
    request.inHeight = s->height;
    request.inPixelAspectRatioNumerator = s->pixelAspectNumerator;
    request.inPixelAspectRatioDenominator = s->pixelAspectDenominator;
    request.inRenderQuality = kPrRenderQuality_High;
    request.inFieldType = s->fieldType;
    request.inDeinterlace = 1;
    request.inDeinterlaceQuality = kPrRenderQuality_High;
    request.inCompositeOnBlack = compositeOnBlack(s->tlxType);

    SequenceRender_GetFrameReturnRec rendered;
    std::memset(&rendered, 0, sizeof rendered);
    const prSuiteError result =
        s->sequenceRender->RenderVideoFrame(s->videoRenderID, time, &request, kRenderCacheType_None, &rendered);
    PPixHand hostFrame = rendered.outFrame;
    // The host's frame has to be given back on every way out, so each return after this point
    // calls dispose first unless there is no frame.
    auto dispose = [&] {
        if (hostFrame)
            s->ppix->Dispose(hostFrame);
    };
    if (result != suiteError_NoError) {
        dispose();
        return result == kRenderedFrameNotReady ? kRenderedFrameNotReady : result;
    }
    if (!hostFrame)
        return exportReturn_InternalError;

    char* pixels = nullptr;
    // Starting the format and row size at 0 makes a failed query fail the checks further down: 0
    // is not the requested format, and 0 bytes is less than a row needs.
    PrPixelFormat delivered = 0;
    csSDK_int32 rowBytes = 0;
    prRect bounds{};
    s->ppix->GetPixels(hostFrame, PrPPixBufferAccess_ReadOnly, &pixels);
    s->ppix->GetPixelFormat(hostFrame, &delivered);
    s->ppix->GetRowBytes(hostFrame, &rowBytes);
    const bool hasBounds = s->ppix->GetBounds(hostFrame, &bounds) == suiteError_NoError;
    if (!pixels) {
        dispose();
        return exportReturn_InternalError;
    }
    // The frame's bytes are read by the requested layout: any other would be read out of bounds.
    if (delivered != format) {
        zk::logPrint(zk::ERROR, "Rendered PixelFormat Does not Match! Asked for 0x%08x, got 0x%08x.",
                     static_cast<unsigned>(format), static_cast<unsigned>(delivered));
        dispose();
        return exportReturn_InternalError;
    }
    // Computed in 64 bits so that a large width cannot overflow. At 1920 pixels of 4 bytes a row
    // needs 7680 bytes; a shorter or negative rowBytes is refused, because the copy would read
    // beyond the row.
    const int64_t packedRow = int64_t(s->width) * s->bytesPerPixel;
    if (rowBytes < packedRow) {
        zk::logPrint(zk::ERROR, "TlxExport: the host's rows hold %d bytes, below %lld for %d pixels.",
                     static_cast<int>(rowBytes), static_cast<long long>(packedRow), static_cast<int>(s->width));
        dispose();
        return exportReturn_InternalError;
    }
    // A frame smaller than asked for would be read past its end, while a larger one passes and is
    // cropped by the copy. If the host gives no bounds, this check is skipped.
    if (hasBounds && (int64_t(bounds.right) - bounds.left < s->width || int64_t(bounds.bottom) - bounds.top < s->height)) {
        zk::logPrint(zk::ERROR, "TlxExport: the host rendered %dx%d for %dx%d.", static_cast<int>(bounds.right - bounds.left),
                     static_cast<int>(bounds.bottom - bounds.top), static_cast<int>(s->width),
                     static_cast<int>(s->height));
        dispose();
        return exportReturn_InternalError;
    }

    frame = recycler.take(static_cast<uint32_t>(s->width), static_cast<uint32_t>(s->height),
                          static_cast<uint16_t>(s->bytesPerPixel));
    copyRowsFlipped(reinterpret_cast<const uint8_t*>(pixels), rowBytes, *frame);
    // The pixels are the frame's own copy by now, so the host can have its memory back before
    // conversion and writing begin.
    dispose();
    return exportReturn_ErrNone;
}

// Renders on the calling thread and leaves conversion and writing to tasks. Once the video
// renderer is made there is no early return: errors leave the loop through break, so the release
// near the end is always reached.
prMALError RenderAndWriteAllVideo(exDoExportRec* record, float, float progressScale, PrTime& duration)
{
    ExportSettings* s = settingsOf(record);
    if (!s || !s->writer)
        return exportReturn_InternalError;
    const csSDK_uint32 id = record->exporterPluginID;
    TLX_GetParams(*s, id, 0);
    if (s->sequenceRender->MakeVideoRenderer(id, &s->videoRenderID, s->ticksPerFrame) != suiteError_NoError) {
        zk::logPrint(zk::ERROR, "TlxExport: the host made no video renderer.");
        return exportReturn_InternalError;
    }
    zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate();
    const ExportEnvironment& environment = *s->environment;
    // Declared before the pending writes, which are finished or dropped before it goes.
    FrameRecycler recycler;
    // Without a task manager the count falls back to one thread.
    PendingWrites pending([&environment] { return availableMemoryMB(environment); },
                          tasks ? tasks->getMaxNumTaskThreads() : 1u);
    s->videoFrameCounter = 0;

    const PrTime start = record->startTime;
    const PrTime ticksPerFrame = s->ticksPerFrame;
    prMALError result = exportReturn_ErrNone;
    // The last frame starts one frame before the end, so t + ticksPerFrame never passes it; an end
    // within a frame of the smallest tick has no frame at all.
    PrTime last = 0;
    // For a range of 0 to 100 and 30 ticks per frame, last is 70 and frames start at 0, 30 and 60;
    // the remaining 10 ticks get no frame. A range shorter than one frame runs the loop not at
    // all, which also keeps a zero duration away from the division below.
    const bool noFrame = __builtin_sub_overflow(record->endTime, ticksPerFrame, &last);
    // A write that failed (a full disk, say) fails the pass as a render failure does: no frame is
    // rendered or compressed after it is seen.
    const auto writerFailed = [s, &result] {
        if (!s->writeFailed.load())
            return false;
        result = exportReturn_InternalError;
        return true;
    };
    for (PrTime t = start; !noFrame && t <= last; t += ticksPerFrame) {
        if (writerFailed())
            break;
        std::shared_ptr<zk::PixelsCached> frame;
        result = RenderAndWriteVideoFrame(t, record, frame, recycler);
        if (result != exportReturn_ErrNone)
            break;
        if (!frame) {
            result = exportReturn_InternalError;
            break;
        }

        pending.removeCompleted();
        BackPressure decision;
        decision.frameIndex = s->videoFrameCounter;
        decision.taskThreads = pending.getTaskThreads();
        // Called before the frame is queued, with its size, so that room is made for it first.
        // This is where the render loop is held back when writing cannot keep up.
        decision.waited = pending.makeRoom(frame->getDataSize(), &decision.availableMB, &decision.frameMB,
                                           &decision.pending);
        if (environment.onBackPressure)
            environment.onBackPressure(decision);
        // Waiting may have run the write that failed.
        if (writerFailed())
            break;

        // Frames are numbered in render order when they are queued, so each task carries its own
        // place in the film and does not depend on when it runs.
        const uint64_t index = s->videoFrameCounter++;
        const csSDK_int32 tlxType = s->tlxType;
        // The task shares ownership of the frame and copies the type, since the settings are
        // refreshed for the next frame while this one may still be waiting. It reaches the writer
        // through s, so the writer must outlive the pending writes.
        pending.start([s, index, frame, tlxType, &recycler]() mutable {
            convertHostPixels(*frame, tlxType);
            bool written = s->writer->writeVideo(index, *frame);
            // Frames 0, 30, 60 and so on also flush. The flush stands first in the && so that it
            // runs even if the write itself failed.
            if (index % kFlushInterval == 0)
                written = s->writer->flush(true) && written;
            if (!written)
                s->writeFailed.store(true);
            recycler.giveBack(std::move(frame));
        });

        // Measured at the start of the frame just queued: in the 0 to 100 example the frame at 60
        // reports 0.6 before scaling.
        const float progress = static_cast<float>(static_cast<double>(t - start) / static_cast<double>(duration)) *
                               progressScale;
        bool paused = false;
        const prSuiteError answer = reportProgress(*s, id, progress, paused);
        if (answer == exportReturn_Abort) {
            // The current frame is already queued, so it counts. Cancelling at t = 60 with 30
            // ticks per frame and a start of 0 gives 90, the length of three frames.
            duration = std::min(duration, t + ticksPerFrame - start);
            result = exportReturn_Abort;
            break;
        }
    }

    // A cancelled export keeps what was rendered, so that the file holds as much video as sound;
    // after a render failure, writes not yet begun are dropped.
    if (result == exportReturn_ErrNone || result == exportReturn_Abort) {
        // The queued writes must be through before the last flush, or their frames would not be
        // covered by it.
        pending.finishAll();
        if (!s->writer->flush(true))
            s->writeFailed.store(true);
    } else {
        pending.dropQueued();
    }
    s->sequenceRender->ReleaseVideoRenderer(id, s->videoRenderID);
    // Catches failures that came after the loop's last look, such as in the final writes or the
    // flush. An abort or an earlier error keeps its own code.
    if (s->writeFailed.load()) {
        zk::logPrint(zk::ERROR, "TlxExport: the writer refused frames of \"%s\".", s->writer->getOutputFile().c_str());
        if (result == exportReturn_ErrNone)
            result = exportReturn_InternalError;
    }
    return result;
}

prMALError TLXExport_finish(exportStdParms*, exDoExportRec* record, PrTime)
{
    if (ExportSettings* s = settingsOf(record)) {
        // The writer goes before the codec info, because the settings it was created with point to
        // that info.
        s->writer.reset();
        s->codecInfo.reset();
    }
    return exportReturn_ErrNone;
}

} // namespace tlxexport
