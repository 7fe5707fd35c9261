#pragma once

// TlxExport: the host's sequence, rendered frame by frame, written to a TLX QuickTime file with its
// sound. The host calls xSDKExport on its own thread, one selector at a time per instance; this
// header names what the selectors share: the per-instance record, the process's environment and
// the handlers of each selector.
//
// The record lives in host memory from begin-instance to end-instance. Write tasks running on the
// core's task threads read only the writer and the write-failure flag of it; everything else is
// the host thread's.

#include "PremiereExportSdk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zk {
class PixelsCached;
class VideoCodecInfo;
class VideoFormatWriter;
} // namespace zk

namespace tlxexport {

// One back-pressure decision of the video pass, before a write task starts.
struct BackPressure {
    uint64_t frameIndex = 0;
    float availableMB = 0.0f;
    double frameMB = 0.0;
    size_t pending = 0; // write tasks not known to be finished, after removing completed ones
    unsigned taskThreads = 0;
    bool waited = false;
};

// What the exporter asks of the process beside the host. The module uses the standard one; tests
// pass their own to pin the figures.
struct ExportEnvironment {
    // Free main memory in MB; empty: the library root's system monitor.
    std::function<float()> availableMemoryMB;
    // Told every back-pressure decision, on the host's thread; may be empty.
    std::function<void(const BackPressure&)> onBackPressure;

    static const ExportEnvironment& standard();
};

// The exporter's per-instance record, kept in memory from the host's memory suite.
struct ExportSettings {
    SPBasicSuite* basic = nullptr;
    PrSDKExportParamSuite* exportParam = nullptr;
    PrSDKExportProgressSuite* exportProgress = nullptr;
    PrSDKExportInfoSuite* exportInfo = nullptr;
    PrSDKExportFileSuite* exportFile = nullptr;
    PrSDKErrorSuite* error = nullptr;
    PrSDKMarkerSuite* marker = nullptr;
    PrSDKPPixSuite* ppix = nullptr;
    PrSDKTimeSuite* time = nullptr;
    PrSDKMemoryManagerSuite* memory = nullptr;
    PrSDKSequenceAudioSuite* sequenceAudio = nullptr;
    PrSDKSequenceRenderSuite* sequenceRender = nullptr;

    csSDK_uint32 videoRenderID = 0;
    prBool sourceHasAudio = 0;
    prBool sourceHasVideo = 0;
    prBool exportAudio = 0;
    prBool exportVideo = 0;
    PrTime ticksPerSecond = 0;
    csSDK_int32 width = 0;
    csSDK_int32 height = 0;
    PrTime ticksPerFrame = 0;
    double fps = 0.0;
    csSDK_int32 bytesPerPixel = 0;
    csSDK_int32 fieldType = 0;
    csSDK_int32 pixelAspectNumerator = 1;
    csSDK_int32 pixelAspectDenominator = 1;
    csSDK_int32 audioChannelType = 0;
    csSDK_int32 audioChannelCount = 0;
    csSDK_int32 audioSampleSize = 2;
    double audioSampleRate = 0.0;
    csSDK_int32 tlxType = 0;
    // The codec entry the writer's settings point to: it outlives the writer.
    std::unique_ptr<zk::VideoCodecInfo> codecInfo;
    std::unique_ptr<zk::VideoFormatWriter> writer;
    uint64_t videoFrameCounter = 0;
    uint64_t audioSamplePosition = 0;

    // Set by a write task whose frame or flush the writer refused. The video pass stops at the
    // first frame after it shows, and no sound pass follows.
    std::atomic<bool> writeFailed{ false };
    const ExportEnvironment* environment = &ExportEnvironment::standard();
};

// Selector dispatch with the process's environment; xSDKExport calls it with the standard one.
prMALError dispatch(csSDK_int32 selector, exportStdParms* stdParms, void* record, const ExportEnvironment& environment);

// ---- instance (selectors 0, 1, 2, 8, 10) ----
prMALError exSDKStartup(exportStdParms* stdParms, exExporterInfoRec* info);
prMALError exSDKShutdown();
prMALError exSDKBeginInstance(exportStdParms* stdParms, exExporterInstanceRec* instance,
                              const ExportEnvironment& environment);
prMALError exSDKEndInstance(exportStdParms* stdParms, exExporterInstanceRec* instance);
prMALError exSDKFileExtension(exportStdParms* stdParms, exQueryExportFileExtensionRec* record);

// ---- parameters (selectors 3, 4, 5, 6, 13) ----
prMALError exSDKGenerateDefaultParams(exportStdParms* stdParms, exGenerateDefaultParamRec* record);
prMALError exSDKPostProcessParams(exportStdParms* stdParms, exPostProcessParamsRec* record);
prMALError exSDKValidateParamChanged(exportStdParms* stdParms, exParamChangedRec* record);
prMALError exSDKGetParamSummary(exportStdParms* stdParms, exParamSummaryRec* record);
prMALError exSDKQueryOutputSettings(exportStdParms* stdParms, exQueryOutputSettingsRec* record);
// Copies the current parameter values into the record; nothing without the Export Param suite.
prMALError TLX_GetParams(ExportSettings& settings, csSDK_uint32 pluginID, csSDK_int32 groupIndex);
// 1, 2, 6 for mono, stereo, 5.1; 2 for type 4; -1 for any other type.
csSDK_int32 GetNumberOfAudioChannels(csSDK_int32 channelType);
// 8 for the 16-bit types 6 and 7, else 4.
csSDK_int32 bytesPerPixelOfType(csSDK_int32 tlxType);

// ---- export (selector 9) ----
prMALError exSDKExport(exportStdParms* stdParms, exDoExportRec* record);
prMALError TLXExport_init(exportStdParms* stdParms, exDoExportRec* record, PrTime duration);
prMALError RenderAndWriteAllVideo(exDoExportRec* record, float progressOffset, float progressScale, PrTime& duration);
prMALError RenderAndWriteAllAudio(exDoExportRec* record, PrTime duration, float progressScale, float progressOffset);
prMALError TLXExport_finish(exportStdParms* stdParms, exDoExportRec* record, PrTime duration);

// 2 x value below 32767, 65534 from 32767 up: the host's 16-bit range (0 to 32768) onto ours.
inline uint16_t Convert16AEto16Kestrova(uint16_t value)
{
    return value >= 32767 ? uint16_t(65534) : uint16_t(value * 2);
}

// A frame copied from the host (rows already flipped) into the layout the writer takes: red,
// green, blue, alpha bytes; or, for types 6 and 7, 16-bit red, green, blue, alpha widened by
// Convert16AEto16Kestrova. Runs in the write task, off the host's thread.
void convertHostPixels(zk::PixelsCached& frame, csSDK_int32 tlxType);

// Sample in [-1, 1] (clamped; NaN is silence) to a 16-bit value, rounded half away from zero.
int16_t floatToPCM16(float sample);

// ---- host texts ----
// At most capacity - 1 units of the text, then a zero unit (capacity > 0).
void copyConvertStringLiteralIntoUTF16(const wchar_t* text, prUTF16Char* out, size_t capacity = kPrMaxName);
// The units up to the first zero (at most capacity), as UTF-8; "?" for what cannot be converted.
std::string UTF16toUTF8(const prUTF16Char* text, size_t capacity = SIZE_MAX);
// When the converted units fit below capacity: writes them and a zero unit, and answers whether
// every character converted ("?" stands in for the others). Otherwise writes nothing: false.
bool UTF8toUTF16(const std::string& text, prUTF16Char* out, size_t capacity);

} // namespace tlxexport
