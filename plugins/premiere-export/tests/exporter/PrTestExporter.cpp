// A small exporter module that uses every suite of the host, for testing the test host. It writes
// what it gets, unconverted, to a raw file:
//
//   "TRAW"
//   "FRAM" u32 index, u32 width, u32 height, u32 pixel format, rows of width x bytes per pixel
//   "AUDI" u32 channels, u32 samples, float samples interleaved by channel
//
// Parameters: width, height, frame rate, "TESTDEPTH" (0: 8-bit, 1: 16-bit frames), "TESTBLACK"
// (composite on black), sample rate and channel type.

#include "PremiereExportSdk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Per-instance state, kept in host memory and handed back through privateData. It is laid over raw
// memory and never constructed or destroyed, so its members must stay plain pointers. A suite
// pointer is null when the host could not supply that suite, which is why handlers test the ones
// they use.
struct Settings {
    SPBasicSuite* basic;
    PrSDKMemoryManagerSuite* memory;
    PrSDKExportParamSuite* param;
    PrSDKExportProgressSuite* progress;
    PrSDKExportFileSuite* file;
    PrSDKExportInfoSuite* info;
    PrSDKErrorSuite* error;
    PrSDKMarkerSuite* marker;
    PrSDKPPixSuite* ppix;
    PrSDKSequenceAudioSuite* audio;
    PrSDKSequenceRenderSuite* render;
    PrSDKTimeSuite* time;
};

// Calls f(name, version, field) for every suite an instance holds besides the memory suite.
template <typename F>
void forEachSuite(Settings& s, F f)
{
    // Each field is passed by reference, so one list serves both beginInstance, which fills the
    // fields, and endInstance, which releases them. The memory suite stays out because it must
    // exist before the struct is allocated and outlive it.
    f(kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion, s.param);
    f(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion, s.progress);
    f(kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion, s.file);
    f(kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion, s.info);
    f(kPrSDKErrorSuite, kPrSDKErrorSuiteVersion, s.error);
    f(kPrSDKMarkerSuite, kPrSDKMarkerSuiteVersion, s.marker);
    f(kPrSDKPPixSuite, kPrSDKPPixSuiteVersion, s.ppix);
    f(kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion, s.audio);
    f(kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion, s.render);
    f(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion, s.time);
}

// Returns null on failure. T is not checked against the name, so the two must be paired correctly
// by the caller. Each successful call needs a ReleaseSuite with the same name and version.
template <typename T>
T* acquire(SPBasicSuite* basic, const char* name, csSDK_int32 version)
{
    const void* suite = nullptr;
    if (basic->AcquireSuite(name, version, &suite) != kSPNoError)
        return nullptr;
    return static_cast<T*>(const_cast<void*>(suite));
}

// Widens char by char, which gives correct UTF-16 for ASCII text only. The bound is kPrMaxName,
// not the real size of out, so out must have room for the text and its terminator.
void copyText(prUTF16Char* out, const char* text)
{
    size_t i = 0;
    // Stopping one short of kPrMaxName leaves a slot for the closing zero when the text is cut
    // off.
    for (; text[i] && i + 1 < kPrMaxName; ++i)
        out[i] = static_cast<prUTF16Char>(text[i]);
    out[i] = 0;
}

// Callers pass data() of the temporary straight to a suite call. The buffer lives until that full
// expression ends, so the pointer must not be stored on this side.
std::vector<prUTF16Char> text16(const char* text)
{
    std::vector<prUTF16Char> out;
    for (; *text; ++text)
        out.push_back(static_cast<prUTF16Char>(*text));
    out.push_back(0);
    return out;
}

// Snapshot of the parameters for one call. Handlers read it afresh each time, so nothing here has
// to be kept in step with the host.
struct Values {
    csSDK_int32 width = 0, height = 0, depth = 0, black = 0, channelType = 0;
    PrTime ticksPerFrame = 0;
    double sampleRate = 0.0;
};

Values readValues(Settings& s, csSDK_uint32 id)
{
    Values v;
    exParamValues p{};
    // The member taken from the result has to match the type under which generateDefaults added
    // the parameter, such as timeValue for the frame rate and floatValue for the sample rate.
    auto get = [&](const char* name) {
        // Cleared before each query because the call's result is ignored. Otherwise a failed query
        // could return the previous parameter's value instead of zero.
        p = exParamValues{};
        s.param->GetParamValue(id, 0, name, &p);
        return p.value;
    };
    v.width = get("ADBEVideoWidth").intValue;
    v.height = get("ADBEVideoHeight").intValue;
    v.ticksPerFrame = get("ADBEVideoFPS").timeValue;
    v.depth = get("TESTDEPTH").intValue;
    v.black = get("TESTBLACK").intValue;
    v.sampleRate = get("ADBEAudioRatePerSecond").floatValue;
    v.channelType = get("ADBEAudioNumChannels").intValue;
    return v;
}

// Maps 1 to one channel, 2 and 4 to two, 3 to six and everything else to 0, which writeAudio
// rejects. The largest result, 6, must not exceed the size of the buffers array there.
int channelsOf(csSDK_int32 type) { return type == 1 ? 1 : type == 2 || type == 4 ? 2 : type == 3 ? 6 : 0; }

// Writes the machine's own byte order, so on a little-endian machine 1 becomes the bytes 01 00 00
// 00. A reader of the file must assume the same order.
void put32(FILE* f, uint32_t v) { std::fwrite(&v, 4, 1, f); }

prMALError startup(exportStdParms* std, exExporterInfoRec* rec)
{
    if (std->interfaceVer < 8)
        return exportReturn_InternalError;
    SPBasicSuite* basic = std->getSPBasicSuite();
    // This suite is optional: without it the compatibility check is skipped and startup goes on.
    if (const auto* app = acquire<PrSDKAppInfoSuite>(basic, kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion)) {
        PrFourCC code = 0;
        csSDK_int32 version[3] = {};
        app->GetAppInfo(kAppInfo_AppFourCC, &code);
        app->GetAppInfo(kAppInfo_Version, version);
        // Released at once, since the answers are already in local variables and no instance
        // exists yet to hold the suite. Doing it before the check below also covers the early
        // return.
        basic->ReleaseSuite(kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion);
        if (code == prFourCC('F', 'X', 'T', 'C'))
            return exportReturn_IncompatibleApp;
    }
    rec->fileType = prFourCC('T', 'R', 'A', 'W');
    copyText(rec->fileTypeName, "Test Raw");
    // The exSelQueryExportFileExtension case in dispatch answers with the same extension; change
    // both together.
    copyText(rec->fileTypeDefaultExtension, "raw");
    rec->classID = prFourCC('T', 'S', 'T', 'X');
    rec->exportReqIndex = 0;
    rec->wantsNoProgressBar = 0;
    rec->hideInUI = 0;
    rec->doesNotSupportAudioOnly = 1;
    rec->canExportVideo = 1;
    rec->canExportAudio = 1;
    rec->singleFrameOnly = 0;
    rec->interfaceVersion = 6;
    rec->isCacheable = 0;
    return exportReturn_ErrNone;
}

// The memory suite comes first because the instance struct is allocated through it. Only a missing
// basic or memory suite, or a failed allocation, makes this fail.
prMALError beginInstance(exportStdParms* std, exExporterInstanceRec* rec)
{
    SPBasicSuite* basic = std->getSPBasicSuite();
    auto* memory =
        basic ? acquire<PrSDKMemoryManagerSuite>(basic, kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion) : nullptr;
    if (!memory)
        return exportReturn_ErrMemory;
    auto* s = reinterpret_cast<Settings*>(memory->NewPtrClear(sizeof(Settings)));
    if (!s) {
        // With no struct stored, endInstance has nothing to release from, so the memory suite is
        // given back here.
        basic->ReleaseSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
        return exportReturn_ErrMemory;
    }
    s->basic = basic;
    s->memory = memory;
    // The suite type is deduced from the field: for s.param, a PrSDKExportParamSuite pointer, this
    // calls acquire<PrSDKExportParamSuite>. A failed acquire just stores null and the instance is
    // still created.
    forEachSuite(*s, [&](const char* name, csSDK_int32 version, auto*& field) {
        field = acquire<std::remove_reference_t<decltype(*field)>>(basic, name, version);
    });
    rec->privateData = s;
    return exportReturn_ErrNone;
}

// Undoes beginInstance in reverse order: the other suites, then the struct, then the memory suite.
// A null privateData counts as success, as after a failed begin.
prMALError endInstance(exExporterInstanceRec* rec)
{
    auto* s = static_cast<Settings*>(rec->privateData);
    if (!s)
        return exportReturn_ErrNone;
    forEachSuite(*s, [&](const char* name, csSDK_int32 version, auto*& field) {
        // Only suites that were really acquired are released, which keeps acquire and release
        // calls balanced.
        if (field)
            s->basic->ReleaseSuite(name, version);
    });
    // Copied out because s is freed on the next line, while the basic suite is still needed to
    // release the memory suite.
    SPBasicSuite* basic = s->basic;
    s->memory->PrDisposePtr(reinterpret_cast<PrMemoryPtr>(s));
    basic->ReleaseSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
    return exportReturn_ErrNone;
}

// Takes defaults from the source sequence where it reports usable values, and fixed ones
// elsewhere. The identifiers used here must match those in readValues and postProcess.
prMALError generateDefaults(exGenerateDefaultParamRec* rec)
{
    auto* s = static_cast<Settings*>(rec->privateData);
    if (!s || !s->param || !s->info || !s->time)
        return exportReturn_ErrMemory;
    const csSDK_uint32 id = rec->exporterPluginID;
    // Zeroed so that a query which leaves its value untouched reads as 0 and leads to the
    // fallbacks below.
    PrParam width{}, height{}, duration{}, channels{}, rate{};
    s->info->GetExportSourceInfo(id, kExportInfo_VideoWidth, &width);
    s->info->GetExportSourceInfo(id, kExportInfo_VideoHeight, &height);
    s->info->GetExportSourceInfo(id, kExportInfo_VideoFrameRate, &duration);
    s->info->GetExportSourceInfo(id, kExportInfo_AudioChannelsType, &channels);
    s->info->GetExportSourceInfo(id, kExportInfo_AudioSampleRate, &rate);
    PrTime ticksPerSecond = 0;
    s->time->GetTicksPerSecond(&ticksPerSecond);
    // Width, height and frame rate are taken or replaced as a set. A source reporting 1920x0 gets
    // 320x240 at 30 frames per second, not a mix of both.
    const bool sized = width.mInt32 > 0 && height.mInt32 > 0;

    csSDK_int32 group = 0;
    s->param->AddMultiGroup(id, &group);
    s->param->AddParamGroup(id, group, "ADBETopParamGroup", "ADBEBasicVideoGroup", text16("Video").data(), 0, 0, 0);
    s->param->AddParamGroup(id, group, "ADBETopParamGroup", "ADBEBasicAudioGroup", text16("Audio").data(), 0, 0, 0);
    auto add = [&](const char* groupId, const char* name, exParamType type, exOneParamValueRec value) {
        exNewParamInfo p{};
        p.structVersion = 1;
        // Copies at most one char less than the array holds; as p is zeroed, the identifier is
        // always terminated.
        std::strncpy(p.identifier, name, sizeof p.identifier - 1);
        p.paramType = type;
        p.paramValues.structVersion = 1;
        p.paramValues.value = value;
        s->param->AddParam(id, group, groupId, &p);
    };
    exOneParamValueRec v{};
    v.intValue = sized ? width.mInt32 : 320;
    add("ADBEBasicVideoGroup", "ADBEVideoWidth", exParamType_int, v);
    v.intValue = sized ? height.mInt32 : 240;
    add("ADBEBasicVideoGroup", "ADBEVideoHeight", exParamType_int, v);
    // Reset before another member is written, so no bits of the earlier integer remain in the
    // value.
    v = {};
    // The rate is stored as ticks per frame, not frames per second. With 254016000000 ticks in a
    // second, the fallback is 8467200000.
    v.timeValue = sized ? duration.mPrTime : ticksPerSecond / 30;
    add("ADBEBasicVideoGroup", "ADBEVideoFPS", exParamType_ticksFrameRate, v);
    v = {};
    add("ADBEBasicVideoGroup", "TESTDEPTH", exParamType_int, v);
    add("ADBEBasicVideoGroup", "TESTBLACK", exParamType_int, v);
    v.floatValue = rate.mFloat64 > 0 ? rate.mFloat64 : 48000.0;
    add("ADBEBasicAudioGroup", "ADBEAudioRatePerSecond", exParamType_float, v);
    v = {};
    v.intValue = channels.mInt32;
    add("ADBEBasicAudioGroup", "ADBEAudioNumChannels", exParamType_int, v);
    s->param->SetParamsVersion(id, 1);
    return exportReturn_ErrNone;
}

prMALError postProcess(exPostProcessParamsRec* rec)
{
    auto* s = static_cast<Settings*>(rec->privateData);
    if (!s || !s->param)
        return exportReturn_ErrMemory;
    const csSDK_uint32 id = rec->exporterPluginID;
    s->param->SetParamName(id, 0, "ADBEBasicVideoGroup", text16("Basic Video").data());
    s->param->SetParamName(id, 0, "TESTDEPTH", text16("Depth").data());
    // Clearing first keeps the list at two entries if the host sends this selector more than once
    // for an instance.
    s->param->ClearConstrainedValues(id, 0, "TESTDEPTH");
    exOneParamValueRec v{};
    // These values are what the rest of the code tests: writeVideo and summary take 0 as 8-bit and
    // anything else as 16-bit.
    v.intValue = 0;
    s->param->AddConstrainedValuePair(id, 0, "TESTDEPTH", &v, text16("8-bit").data());
    v.intValue = 1;
    s->param->AddConstrainedValuePair(id, 0, "TESTDEPTH", &v, text16("16-bit").data());
    return exportReturn_ErrNone;
}

prMALError summary(exParamSummaryRec* rec)
{
    auto* s = static_cast<Settings*>(rec->privateData);
    if (!s || !s->param)
        return exportReturn_ErrMemory;
    const Values v = readValues(*s, rec->exporterPluginID);
    char text[kPrMaxName];
    // For the fallback defaults this gives "320x240 8-bit", and the audio line below gives "48000
    // Hz". snprintf cuts off longer text and still terminates it.
    std::snprintf(text, sizeof text, "%dx%d %s", v.width, v.height, v.depth ? "16-bit" : "8-bit");
    copyText(rec->videoSummary, text);
    std::snprintf(text, sizeof text, "%.0f Hz", v.sampleRate);
    copyText(rec->audioSummary, text);
    copyText(rec->bitrateSummary, "");
    return exportReturn_ErrNone;
}

prMALError outputSettings(exQueryOutputSettingsRec* rec)
{
    auto* s = static_cast<Settings*>(rec->privateData);
    if (!s || !s->param)
        return exportReturn_ErrMemory;
    const Values v = readValues(*s, rec->exporterPluginID);
    // Video and audio fields are filled only when asked for; otherwise they keep what the host put
    // there.
    if (rec->inExportVideo) {
        rec->outVideoWidth = v.width;
        rec->outVideoHeight = v.height;
        rec->outVideoFrameRate = v.ticksPerFrame;
        rec->outVideoAspectNum = 1;
        rec->outVideoAspectDen = 1;
    }
    if (rec->inExportAudio) {
        rec->outAudioSampleRate = v.sampleRate;
        // Must agree with the sample type writeAudio requests from its renderer.
        rec->outAudioSampleType = kPrAudioSampleType_32BitFloat;
        rec->outAudioChannelType = v.channelType;
    }
    rec->outBitratePerSecond = 1;
    rec->outUseMaximumRenderPrecision = 1;
    return exportReturn_ErrNone;
}

// Progress answers: paused waits and goes on, cancel stops; anything else goes on.
bool keepGoing(Settings& s, csSDK_uint32 id, float progress, prMALError& result)
{
    const prSuiteError answer = s.progress->UpdateProgressPercent(id, progress);
    // After the wait, answer still holds the suspended code, so the abort test below fails and the
    // export goes on.
    if (answer == suiteError_ExporterSuspended)
        s.progress->WaitForResume(id);
    if (answer == exportReturn_Abort) {
        // result is written only on cancel, so the caller's value survives in the other cases.
        result = exportReturn_Abort;
        return false;
    }
    return true;
}

// Renders and writes one frame at a time. Once the renderer exists, errors leave the loop with
// break instead of return, so that the release at the end is reached.
prMALError writeVideo(Settings& s, const exDoExportRec& rec, const Values& v, FILE* out)
{
    const csSDK_uint32 id = rec.exporterPluginID;
    csSDK_uint32 renderer = 0;
    if (s.render->MakeVideoRenderer(id, &renderer, v.ticksPerFrame) != suiteError_NoError)
        return exportReturn_InternalError;
    const PrPixelFormat format = v.depth ? PrPixelFormat_BGRA_4444_16u : PrPixelFormat_BGRA_4444_8u;
    prMALError result = exportReturn_ErrNone;
    uint32_t index = 0;
    // Only whole frames are exported. With 10 ticks per frame and a range of 0 to 35, frames start
    // at 0, 10 and 20, and the last 5 ticks are dropped.
    for (PrTime t = rec.startTime; t + v.ticksPerFrame <= rec.endTime; t += v.ticksPerFrame, ++index) {
        SequenceRender_ParamsRec request = { &format, 1, v.width, v.height, 1, 1, kPrRenderQuality_High, 0, 1,
                                             kPrRenderQuality_High, v.black };
        SequenceRender_GetFrameReturnRec frame{};
        const prSuiteError rendered = s.render->RenderVideoFrame(renderer, t, &request, kRenderCacheType_None, &frame);
        if (rendered != suiteError_NoError) {
            result = rendered;
            break;
        }
        // These start as null and zero, so a failed GetPixels or GetRowBytes is caught by the
        // check below without testing each call.
        char* pixels = nullptr;
        PrPixelFormat got = 0;
        csSDK_int32 rowBytes = 0;
        s.ppix->GetPixels(frame.outFrame, PrPPixBufferAccess_ReadOnly, &pixels);
        s.ppix->GetPixelFormat(frame.outFrame, &got);
        s.ppix->GetRowBytes(frame.outFrame, &rowBytes);
        // Size follows the format the host delivered, not the one requested: four channels of 2
        // bytes make 8, and any other format is taken as 4 bytes per pixel.
        const int bytes = got == PrPixelFormat_BGRA_4444_16u ? 8 : 4;
        // Keeps the row writes inside each row: a 16-bit frame 320 wide needs at least 2560 bytes
        // per row. A negative row stride is refused too.
        if (!pixels || rowBytes < v.width * bytes) {
            s.ppix->Dispose(frame.outFrame);
            result = exportReturn_InternalError;
            break;
        }
        std::fwrite("FRAM", 4, 1, out);
        put32(out, index);
        put32(out, static_cast<uint32_t>(v.width));
        put32(out, static_cast<uint32_t>(v.height));
        put32(out, got);
        // Steps by rowBytes but writes only width x bytes, so padding at the end of a row stays
        // out of the file. Rows keep the order they have in memory.
        for (csSDK_int32 row = 0; row < v.height; ++row)
            std::fwrite(pixels + static_cast<size_t>(row) * rowBytes, static_cast<size_t>(v.width) * bytes, 1, out);
        // Done before the progress call, which may leave the loop, so the frame is released on
        // that path as well.
        s.ppix->Dispose(frame.outFrame);
        // Measured at the start of the frame just written, so it stays below 1. In a range of 0 to
        // 35 with 10-tick frames the last report is 20/35, about 0.57.
        const float progress = static_cast<float>(t - rec.startTime) / static_cast<float>(rec.endTime - rec.startTime);
        if (!keepGoing(s, id, progress, result))
            break;
    }
    s.render->ReleaseVideoRenderer(id, renderer);
    return result;
}

// Pulls the range in blocks and writes each as its own AUDI record, so a reader has to join the
// records to get the whole track.
prMALError writeAudio(Settings& s, const exDoExportRec& rec, const Values& v, FILE* out)
{
    const csSDK_uint32 id = rec.exporterPluginID;
    const int channels = channelsOf(v.channelType);
    PrTime ticksPerSample = 0;
    s.time->GetTicksPerAudioSample(static_cast<float>(v.sampleRate), &ticksPerSample);
    csSDK_uint32 renderer = 0;
    // The cheap checks run first: an unknown channel type or a sample length of zero stops here,
    // before a renderer is made and before the division below.
    if (channels == 0 || ticksPerSample <= 0 ||
        s.audio->MakeAudioRenderer(id, rec.startTime, v.channelType, kPrAudioSampleType_32BitFloat,
                                   static_cast<float>(v.sampleRate), &renderer) != suiteError_NoError)
        return exportReturn_InternalError;
    // Rounds down to whole samples: 1000 ticks at 300 ticks per sample give 3.
    const int64_t total = (rec.endTime - rec.startTime) / ticksPerSample;
    csSDK_int32 blip = 0;
    s.audio->GetMaxBlip(renderer, v.ticksPerFrame, &blip);
    // The host's block limit for one frame's time sets the buffer size. The fallback of 1 keeps
    // the loop moving forward if no limit is reported.
    const int64_t capacity = blip > 0 ? blip : 1;
    // One buffer per channel, six at most, as channelsOf returns no more. Entries past the channel
    // count stay null.
    float* buffers[6] = {};
    for (int c = 0; c < channels; ++c)
        buffers[c] = reinterpret_cast<float*>(s.memory->NewPtr(static_cast<csSDK_uint32>(capacity * sizeof(float))));
    prMALError result = exportReturn_ErrNone;
    for (int64_t done = 0; done < total;) {
        // The last block may be shorter: 2500 samples with a capacity of 1000 go out as 1000, 1000
        // and 500. GetAudio is passed no position, so blocks must be requested in order.
        const csSDK_uint32 block = static_cast<csSDK_uint32>(std::min(capacity, total - done));
        const prSuiteError got = s.audio->GetAudio(renderer, block, buffers, 0);
        if (got != suiteError_NoError) {
            result = got;
            break;
        }
        std::fwrite("AUDI", 4, 1, out);
        put32(out, static_cast<uint32_t>(channels));
        put32(out, block);
        // The host fills a separate buffer for each channel, while the file wants them
        // interleaved: for stereo, sample 0 of both channels, then sample 1 of both.
        for (csSDK_uint32 i = 0; i < block; ++i)
            for (int c = 0; c < channels; ++c)
                std::fwrite(&buffers[c][i], sizeof(float), 1, out);
        // Advanced before the progress report, so the last report is exactly 1.
        done += block;
        if (!keepGoing(s, id, static_cast<float>(done) / static_cast<float>(total), result))
            break;
    }
    for (int c = 0; c < channels; ++c)
        s.memory->PrDisposePtr(reinterpret_cast<PrMemoryPtr>(buffers[c]));
    s.audio->ReleaseAudioRenderer(id, renderer);
    return result;
}

// Writes the header, then all video records, then all audio records. It requires only the suites
// used on this path, so a missing info, error or marker suite does not stop an export.
prMALError doExport(exDoExportRec* rec)
{
    auto* s = static_cast<Settings*>(rec->privateData);
    if (!s || !s->param || !s->file || !s->render || !s->ppix || !s->audio || !s->progress || !s->time)
        return exportReturn_ErrMemory;
    const Values v = readValues(*s, rec->exporterPluginID);
    prUTF16Char path16[2048] = {};
    // One less than the array size, so the zeroed last element remains as a terminator.
    csSDK_int32 length = 2047;
    if (s->file->GetPlatformPath(rec->fileObject, &length, path16) != suiteError_NoError)
        return exportReturn_InternalError;
    std::string path;
    for (csSDK_int32 i = 0; i < length && path16[i]; ++i)
        path += static_cast<char>(path16[i]); // test paths are ASCII
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return exportReturn_InternalError;
    std::fwrite("TRAW", 4, 1, out);
    prMALError result = exportReturn_ErrNone;
    if (rec->exportVideo)
        result = writeVideo(*s, *rec, v, out);
    // Audio is skipped if video failed or was cancelled, and the video result is what the host
    // gets.
    if (rec->exportAudio && result == exportReturn_ErrNone)
        result = writeAudio(*s, *rec, v, out);
    // Closing flushes buffered data, so a write error such as a full disk may show up only here.
    // An earlier error or cancel is kept in preference to this one.
    if (std::fclose(out) != 0 && result == exportReturn_ErrNone)
        result = exportReturn_InternalError;
    return result;
}

// record is untyped, and its real type depends on the selector, so each case must cast to the
// record that belongs to its selector.
prMALError dispatch(csSDK_int32 selector, exportStdParms* std, void* record)
{
    switch (selector) {
    case exSelStartup: return startup(std, static_cast<exExporterInfoRec*>(record));
    case exSelShutdown: return exportReturn_ErrNone;
    case exSelBeginInstance: return beginInstance(std, static_cast<exExporterInstanceRec*>(record));
    case exSelEndInstance: return endInstance(static_cast<exExporterInstanceRec*>(record));
    case exSelGenerateDefaultParams: return generateDefaults(static_cast<exGenerateDefaultParamRec*>(record));
    case exSelPostProcessParams: return postProcess(static_cast<exPostProcessParamsRec*>(record));
    case exSelValidateParamChanged: {
        auto* rec = static_cast<exParamChangedRec*>(record);
        auto* s = static_cast<Settings*>(rec->privateData);
        if (!s || !s->param)
            return exportReturn_ErrMemory;
        // The value is fetched and dropped: the case exercises the suite call and accepts any
        // change.
        exParamValues value{};
        s->param->GetParamValue(rec->exporterPluginID, rec->multiGroupIndex, rec->changedParamIdentifier, &value);
        return exportReturn_ErrNone;
    }
    case exSelGetParamSummary: return summary(static_cast<exParamSummaryRec*>(record));
    case exSelQueryOutputSettings: return outputSettings(static_cast<exQueryOutputSettingsRec*>(record));
    case exSelQueryExportFileExtension:
        copyText(static_cast<exQueryExportFileExtensionRec*>(record)->outFileExtension, "raw");
        return exportReturn_ErrNone;
    case exSelExport: return doExport(static_cast<exDoExportRec*>(record));
    case 14: return exportReturn_ErrNone;
    default: return exportReturn_Unsupported;
    }
}

} // namespace

// C linkage and default visibility let the host find the function by its plain name. param2 is not
// used by any selector handled here.
extern "C" __attribute__((visibility("default"))) prMALError xSDKExport(csSDK_int32 selector, exportStdParms* std,
                                                                        void* param1, void* param2) noexcept
{
    // Strings and vectors in the handlers can throw. Since the function is noexcept, an exception
    // leaving it would end the host process, so it becomes an error code instead.
    try {
        return dispatch(selector, std, param1);
    } catch (...) {
        return exportReturn_InternalError;
    }
}
