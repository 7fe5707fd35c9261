/*
 * Plays the host for an exporter plug-in. Host loads a module or takes an attached function, sends
 * it selectors through call(), and answers the suite functions it calls back through static
 * tables. Those functions take no context pointer, so they find the current Host through one
 * global, which allows a single Host at a time. Nearly all of them open with an Entry, which locks
 * the shared State, checks the thread, and logs misuse as text rather than stopping the run.
 * HostOptions decides what the suites answer and which failures they inject, and tests read copies
 * of the records afterwards through the accessors.
 */
#include "PrTestHost.h"

#include "PrTestSignals.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace prtest {

namespace {

// Set by the Host constructor and cleared as the last step of its destructor; the suite functions
// reach their state through it by way of Host::active().
std::atomic<Host*> gActive{ nullptr };

// Building a std::string from a null pointer is undefined, so a null id becomes the text "(null)"
// and can still be logged.
std::string idText(const char* id) { return id ? std::string(id) : std::string("(null)"); }

std::u16string hostText(const prUTF16Char* text) { return fromHostText(text, 1u << 20); }

} // namespace

// ---- the host's state -------------------------------------------------------------------------------

struct Host::State {
    // Guards the members below. It is not recursive: a function that holds it must not call
    // another suite function or a locking Host accessor, and Host::call must release it before
    // entering the exporter.
    std::mutex mutex;
    // Captured while the Host is being constructed, so the thread that creates the Host is the one
    // that checkThread expects from then on.
    std::thread::id hostThread = std::this_thread::get_id();

    // Appended when a selector returns, not when it is sent, so suite activity during a call is
    // recorded before the call itself.
    std::vector<SelectorCall> selectors;
    std::vector<SuiteEvent> suiteEvents;
    // Keyed by suite name, a space and the version. An entry is erased when its count returns to
    // zero, so what remains is exactly what is still acquired.
    std::map<std::string, int> held;
    std::vector<std::string> problems;

    // Pointers handed out and not yet disposed, with the size that was asked for, which is 0 for
    // an empty request even though one byte was reserved.
    std::map<void*, size_t> allocations;

    // One rendered picture. Its address doubles as the PPixHand given to the exporter, so it must
    // stay at one place on the heap for as long as the handle is in use.
    struct Frame {
        std::vector<uint8_t> pixels;
        csSDK_int32 width = 0, height = 0, rowBytes = 0;
        PrPixelFormat format = 0;
        csSDK_int32 parNum = 1, parDen = 1;
        bool withoutPixels = false;
        // Points into the prepared map of the State. Inserting into a std::map does not move its
        // existing elements, so the pointer holds while other pictures are added.
        const std::vector<uint8_t>* prepared = nullptr; // shared picture handed out instead of pixels
    };
    // Owns the frames that were delivered and not yet disposed. A handle is looked up here before
    // it is used, so an unknown one is never dereferenced.
    std::map<PPixHand, std::unique_ptr<Frame>> frames;
    // Prepared pictures by size, row bytes, format and compositing.
    std::map<std::tuple<int, int, int, PrPixelFormat, bool>, std::vector<uint8_t>> prepared;

    // Video and audio renderers draw from this one counter, so an id of one kind is not found in
    // the map of the other: after a video renderer 256, an audio renderer gets 257.
    csSDK_uint32 nextRenderer = 0x100;
    std::map<csSDK_uint32, PrTime> videoRenderers; // id -> ticks per frame
    // The next sample to deliver is firstSample + position: firstSample is fixed by the start
    // time, and position counts the samples per channel handed out since then.
    struct AudioRenderer {
        PrTime startTime = 0;
        PrAudioChannelType channelType = 0;
        float sampleRate = 0.0f;
        int64_t firstSample = 0;
        int64_t position = 0;
    };
    std::map<csSDK_uint32, AudioRenderer> audioRenderers;
    std::vector<AudioRendererCall> audioRendererCalls;
    std::vector<RenderRequest> renderRequests;
    std::vector<csSDK_uint32> audioBlocks;
    int getAudioCalls = 0;
    int maxBlipCalls = 0;

    std::vector<float> progress;
    int waits = 0;
    // Number of the last frame delivered since the last progress report. The next report consumes
    // it; if two frames are rendered before a report, the later one replaces the earlier.
    std::optional<int64_t> frameAwaitingReport;

    // Paths by the file object id that exportTo assigned. Entries stay after the export has ended,
    // so lastFileObject can still find them.
    std::map<csSDK_uint32, std::string> files;
    csSDK_uint32 nextFile = 0xF11E0001;

    // Records a fault of the exporter; the caller holds the mutex.
    void problem(const std::string& text) { problems.push_back(text); }

    // Records the fault and lets the call continue, so one run can collect several faults. The
    // caller holds the mutex, because problem() appends to shared state.
    void checkThread(const char* function)
    {
        if (std::this_thread::get_id() != hostThread)
            problem(std::string(function) + " called off the host's thread");
    }

    // Like checkThread, it only records: a wrong id does not change what the suite function
    // returns.
    void checkPlugin(const char* function, csSDK_uint32 id, csSDK_uint32 expected)
    {
        if (id != expected)
            problem(std::string(function) + " called with plug-in id " + std::to_string(id));
    }
};

namespace {

// Locks the active host's state and checks the calling thread; every suite entry starts with it.
struct Entry {
    // Declaration order matters here. Members are initialised top to bottom, so host must come
    // before s, and s before lock, which locks the mutex inside s.
    Host& host;
    Host::State& s;
    std::lock_guard<std::mutex> lock;
    explicit Entry(const char* function)
        : host(Host::active())
        , s(host.state())
        , lock(s.mutex)
    {
        s.checkThread(function);
    }
    const HostOptions& options() const { return host.options(); }
    // Separate from the constructor because some suite functions, such as GetPlatformPath and the
    // frame queries, are given no plug-in id to compare.
    void plugin(const char* function, csSDK_uint32 id) { s.checkPlugin(function, id, host.options().pluginID); }
};

// ---- App Info ----------------------------------------------------------------------------------------

prSuiteError appGetAppInfo(PrAppInfoSelector selector, void* info)
{
    Entry e("GetAppInfo");
    // With no application configured the suite refuses every selector; basicAcquireSuite also
    // withholds it in that case.
    if (!info || !e.options().application)
        return suiteError_InvalidParms;
    if (selector == kAppInfo_AppFourCC) {
        *static_cast<PrFourCC*>(info) = *e.options().application;
        return suiteError_NoError;
    }
    if (selector == kAppInfo_Version) {
        // Copies the whole applicationVersion array, so info must point to a buffer at least that
        // large.
        std::memcpy(info, e.options().applicationVersion, sizeof e.options().applicationVersion);
        return suiteError_NoError;
    }
    return suiteError_InvalidParms;
}

PrSDKAppInfoSuite gAppInfoSuite = { appGetAppInfo };

// ---- Memory ------------------------------------------------------------------------------------------

PrMemoryPtr allocate(csSDK_uint32 size, bool clear)
{
    Entry e(clear ? "NewPtrClear" : "NewPtr");
    // Simulates running out of memory: the exporter gets null and nothing is recorded.
    if (e.options().refuseAllocations)
        return nullptr;
    // A request for 0 bytes still reserves one, because malloc(0) may return null and that would
    // look like a failed allocation.
    void* p = std::malloc(std::max<size_t>(size, 1));
    if (!p)
        return nullptr;
    // Uncleared memory is not zero, so that an exporter relying on zeroes shows.
    std::memset(p, clear ? 0 : 0xCD, std::max<size_t>(size, 1));
    e.s.allocations[p] = size;
    return static_cast<PrMemoryPtr>(p);
}

PrMemoryPtr memNewPtr(csSDK_uint32 size) { return allocate(size, false); }
PrMemoryPtr memNewPtrClear(csSDK_uint32 size) { return allocate(size, true); }

// Null is accepted silently. A pointer missing from the record is logged and not passed to free,
// so disposing of the same block twice in a row shows up as a problem instead of corrupting the
// heap.
void memDisposePtr(PrMemoryPtr ptr)
{
    Entry e("PrDisposePtr");
    if (!ptr)
        return;
    if (!e.s.allocations.erase(ptr)) {
        e.s.problem("PrDisposePtr of memory the host did not hand out");
        return;
    }
    std::free(ptr);
}

// Filled by position, so the order must follow the struct's members. The first two functions have
// the same signature, and swapping them would compile while NewPtr and NewPtrClear traded places.
PrSDKMemoryManagerSuite gMemorySuite = { memNewPtr, memNewPtrClear, memDisposePtr };

// ---- Export Param --------------------------------------------------------------------------------

bool validGroup(Entry& e, const char* function, csSDK_int32 multiGroup)
{
    // Indices are handed out from 0 by paramAddMultiGroup, so after two additions 0 and 1 are
    // valid, while 2 and -1 are recorded as problems.
    if (multiGroup < 0 || multiGroup >= e.host.params().multiGroups) {
        e.s.problem(std::string(function) + " with multi-group " + std::to_string(multiGroup) + " not added");
        return false;
    }
    return true;
}

prSuiteError paramAddMultiGroup(csSDK_uint32 id, csSDK_int32* outIndex)
{
    Entry e("AddMultiGroup");
    e.plugin("AddMultiGroup", id);
    if (!outIndex)
        return suiteError_InvalidParms;
    *outIndex = e.host.params().multiGroups++;
    return suiteError_NoError;
}

prSuiteError paramAddParamGroup(csSDK_uint32 id, csSDK_int32 multiGroup, const char* parent, const char* group,
                                const prUTF16Char* name, prBool hidden, prBool disabled, prBool collapsed)
{
    Entry e("AddParamGroup");
    e.plugin("AddParamGroup", id);
    if (!validGroup(e, "AddParamGroup", multiGroup) || !parent || !group)
        return suiteError_InvalidParms;
    ParamStore& store = e.host.params();
    // "ADBETopParamGroup" is the built-in root and needs no entry in the store. Any other parent
    // must have been added before its child, within the same multi-group.
    if (std::string(parent) != "ADBETopParamGroup" && !store.findGroup(parent, multiGroup)) {
        e.s.problem("AddParamGroup " + idText(group) + " under unknown group " + idText(parent));
        return suiteError_NotFound;
    }
    // Identifiers are unique per multi-group, so the same group name may appear again in another
    // one.
    if (store.findGroup(group, multiGroup)) {
        e.s.problem("AddParamGroup " + idText(group) + " twice");
        return suiteError_InvalidParms;
    }
    store.groups.push_back({ multiGroup, parent, group, hostText(name), hidden, disabled, collapsed });
    return suiteError_NoError;
}

prSuiteError paramAddParam(csSDK_uint32 id, csSDK_int32 multiGroup, const char* group, const exNewParamInfo* info)
{
    Entry e("AddParam");
    e.plugin("AddParam", id);
    if (!validGroup(e, "AddParam", multiGroup) || !group || !info)
        return suiteError_InvalidParms;
    ParamStore& store = e.host.params();
    // The identifier is a fixed-size array that may be filled to its last byte without a
    // terminator. strnlen stops at the array's end, where a plain string constructor would read
    // on.
    const std::string identifier(info->identifier, strnlen(info->identifier, sizeof info->identifier));
    if (!store.findGroup(group, multiGroup)) {
        e.s.problem("AddParam " + identifier + " in unknown group " + idText(group));
        return suiteError_NotFound;
    }
    // A second parameter with the same identifier is refused, and the first keeps its values.
    if (store.find(identifier, multiGroup)) {
        e.s.problem("AddParam " + identifier + " twice");
        return suiteError_InvalidParms;
    }
    // The display name is not part of this record and arrives later through SetParamName.
    // Constrained choices are likewise added one pair at a time.
    Param p;
    p.multiGroup = multiGroup;
    p.group = group;
    p.id = identifier;
    p.structVersion = info->structVersion;
    p.type = info->paramType;
    p.flags = info->flags;
    p.values = info->paramValues;
    store.params.push_back(std::move(p));
    return suiteError_NoError;
}

prSuiteError paramSetParamName(csSDK_uint32 id, csSDK_int32 multiGroup, const char* identifier, const prUTF16Char* name)
{
    Entry e("SetParamName");
    e.plugin("SetParamName", id);
    if (!validGroup(e, "SetParamName", multiGroup) || !identifier)
        return suiteError_InvalidParms;
    // One function names both kinds of item. Parameters are searched first, so if a parameter and
    // a group share an identifier, the parameter gets the name.
    if (Param* p = e.host.params().find(identifier, multiGroup)) {
        p->name = hostText(name);
        return suiteError_NoError;
    }
    if (ParamGroup* g = e.host.params().findGroup(identifier, multiGroup)) {
        g->name = hostText(name);
        return suiteError_NoError;
    }
    return suiteError_NotFound;
}

prSuiteError paramGetParamValue(csSDK_uint32 id, csSDK_int32 multiGroup, const char* identifier, exParamValues* out)
{
    Entry e("GetParamValue");
    e.plugin("GetParamValue", id);
    if (!validGroup(e, "GetParamValue", multiGroup) || !identifier || !out)
        return suiteError_InvalidParms;
    // A parameter the exporter added takes precedence over the fallback below.
    if (const Param* p = e.host.params().find(identifier, multiGroup)) {
        *out = p->values;
        return suiteError_NoError;
    }
    // The field type can be answered from the options even when the exporter did not add such a
    // parameter. The record is zeroed first, so the members not set here read as zero.
    if (std::string(identifier) == "ADBEVideoFieldType" && e.options().fieldType) {
        *out = exParamValues{};
        out->structVersion = 1;
        out->value.intValue = *e.options().fieldType;
        return suiteError_NoError;
    }
    return suiteError_NotFound;
}

prSuiteError paramChangeParam(csSDK_uint32 id, csSDK_int32 multiGroup, const char* identifier, const exParamValues* value)
{
    Entry e("ChangeParam");
    e.plugin("ChangeParam", id);
    if (!validGroup(e, "ChangeParam", multiGroup) || !identifier || !value)
        return suiteError_InvalidParms;
    Param* p = e.host.params().find(identifier, multiGroup);
    if (!p)
        return suiteError_NotFound;
    // Replaces the complete value record, not just the number in it, so the caller has to pass
    // every member it wants kept.
    p->values = *value;
    return suiteError_NoError;
}

prSuiteError paramClearConstrainedValues(csSDK_uint32 id, csSDK_int32 multiGroup, const char* identifier)
{
    Entry e("ClearConstrainedValues");
    e.plugin("ClearConstrainedValues", id);
    if (!validGroup(e, "ClearConstrainedValues", multiGroup) || !identifier)
        return suiteError_InvalidParms;
    Param* p = e.host.params().find(identifier, multiGroup);
    if (!p)
        return suiteError_NotFound;
    p->choices.clear();
    return suiteError_NoError;
}

prSuiteError paramAddConstrainedValuePair(csSDK_uint32 id, csSDK_int32 multiGroup, const char* identifier,
                                          const exOneParamValueRec* value, const prUTF16Char* name)
{
    Entry e("AddConstrainedValuePair");
    e.plugin("AddConstrainedValuePair", id);
    if (!validGroup(e, "AddConstrainedValuePair", multiGroup) || !identifier || !value)
        return suiteError_InvalidParms;
    Param* p = e.host.params().find(identifier, multiGroup);
    if (!p)
        return suiteError_NotFound;
    // Pairs are kept in the order they arrive and duplicates are not filtered. To rebuild a list,
    // an exporter must call ClearConstrainedValues first, or the new pairs follow the old ones.
    p->choices.push_back({ *value, hostText(name) });
    return suiteError_NoError;
}

prSuiteError paramSetParamsVersion(csSDK_uint32 id, csSDK_int32 version)
{
    Entry e("SetParamsVersion");
    e.plugin("SetParamsVersion", id);
    e.host.params().version = version;
    return suiteError_NoError;
}

prSuiteError paramGetParamsVersion(csSDK_uint32 id, csSDK_int32* version)
{
    // A version that was never set reads as 0 with success, so a caller cannot tell it from a
    // version explicitly set to 0.
    Entry e("GetParamsVersion");
    e.plugin("GetParamsVersion", id);
    if (!version)
        return suiteError_InvalidParms;
    *version = e.host.params().version.value_or(0);
    return suiteError_NoError;
}

// Initialised by position: the order has to match the members of PrSDKExportParamSuite.
PrSDKExportParamSuite gParamSuite = {
    paramAddMultiGroup,      paramAddParamGroup,          paramAddParam,
    paramSetParamName,       paramGetParamValue,          paramChangeParam,
    paramClearConstrainedValues, paramAddConstrainedValuePair, paramSetParamsVersion,
    paramGetParamsVersion,
};

// ---- Export Progress -------------------------------------------------------------------------------

prSuiteError progressSetString(csSDK_uint32 id, const prUTF16Char*)
{
    Entry e("SetProgressString");
    e.plugin("SetProgressString", id);
    return suiteError_NoError;
}

prSuiteError progressUpdate(csSDK_uint32 id, float progress)
{
    Entry e("UpdateProgressPercent");
    e.plugin("UpdateProgressPercent", id);
    // Zero-based number of this report, taken before the append. It is the key into
    // progress.atReport, so an entry for 0 answers the first report.
    const int index = static_cast<int>(e.s.progress.size());
    e.s.progress.push_back(progress);
    // Written as a negation so that NaN is caught as well: it fails both comparisons, while a test
    // for below 0 or above 1 would let it pass.
    if (!(progress >= 0.0f && progress <= 1.0f))
        e.s.problem("UpdateProgressPercent " + std::to_string(progress) + " outside 0 to 1");
    prSuiteError answer = suiteError_NoError;
    if (auto it = e.options().progress.atReport.find(index); it != e.options().progress.atReport.end())
        answer = it->second;
    // Runs after the lookup by report number, so an answer tied to a frame wins if both match. Say
    // frame 5 was just delivered and this is report 3: an afterFrame entry for 5 overrides an
    // atReport entry for 3. The reset makes the frame count for one report, whether or not it had
    // an entry.
    if (e.s.frameAwaitingReport) {
        if (auto it = e.options().progress.afterFrame.find(*e.s.frameAwaitingReport);
            it != e.options().progress.afterFrame.end())
            answer = it->second;
        e.s.frameAwaitingReport.reset();
    }
    return answer;
}

prSuiteError progressReserved(csSDK_uint32 id)
{
    Entry e("Reserved");
    e.plugin("Reserved", id);
    return suiteError_NoError;
}

// Returns at once. It counts the call, so a test can verify that the exporter waited without a
// second thread to resume it.
prSuiteError progressWaitForResume(csSDK_uint32 id)
{
    Entry e("WaitForResume");
    e.plugin("WaitForResume", id);
    ++e.s.waits;
    return suiteError_NoError;
}

PrSDKExportProgressSuite gProgressSuite = { progressSetString, progressUpdate, progressReserved, progressWaitForResume };

// ---- Export File -------------------------------------------------------------------------------------

prSuiteError fileGetPlatformPath(csSDK_uint32 fileObject, csSDK_int32* ioLength, prUTF16Char* out)
{
    // File objects are created by exportTo, which registers the path before it sends the export
    // selector. An id that was not registered is recorded as a problem.
    Entry e("GetPlatformPath");
    auto it = e.s.files.find(fileObject);
    if (it == e.s.files.end()) {
        e.s.problem("GetPlatformPath of unknown file object " + std::to_string(fileObject));
        return suiteError_InvalidParms;
    }
    if (!ioLength || !out || *ioLength < 0)
        return suiteError_InvalidParms;
    const std::u16string path = utf16(it->second);
    if (path.size() > static_cast<size_t>(*ioLength))
        return suiteError_StringBufferTooSmall;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    *ioLength = static_cast<csSDK_int32>(path.size());
    return suiteError_NoError;
}

PrSDKExportFileSuite gFileSuite = { fileGetPlatformPath };

// ---- Export Info -------------------------------------------------------------------------------------

prSuiteError infoGetExportSourceInfo(csSDK_uint32 id, PrExportSourceInfoSelector key, PrParam* out)
{
    Entry e("GetExportSourceInfo");
    e.plugin("GetExportSourceInfo", id);
    if (!out)
        return suiteError_InvalidParms;
    const SourceProperties& src = e.options().source;
    // Filled locally and copied out after the switch, so an unknown selector leaves the caller's
    // record untouched.
    PrParam p{};
    switch (key) {
    case kExportInfo_VideoWidth: p.mType = kPrParamType_Int32; p.mInt32 = src.width; break;
    case kExportInfo_VideoHeight: p.mType = kPrParamType_Int32; p.mInt32 = src.height; break;
    // The answer is the source's frameDuration, sent as a PrTime, so a larger value means a slower
    // frame rate.
    case kExportInfo_VideoFrameRate: p.mType = kPrParamType_PrTime; p.mPrTime = src.frameDuration; break;
    case kExportInfo_PixelAspectNumerator: p.mType = kPrParamType_Int32; p.mInt32 = src.pixelAspectNumerator; break;
    case kExportInfo_PixelAspectDenominator: p.mType = kPrParamType_Int32; p.mInt32 = src.pixelAspectDenominator; break;
    case kExportInfo_AudioChannelsType: p.mType = kPrParamType_Int32; p.mInt32 = src.channelType; break;
    case kExportInfo_AudioSampleRate: p.mType = kPrParamType_Float64; p.mFloat64 = src.sampleRate; break;
    case kExportInfo_SourceHasAudio: p.mType = kPrParamType_Bool; p.mBool = src.hasAudio ? 1 : 0; break;
    case kExportInfo_SourceHasVideo: p.mType = kPrParamType_Bool; p.mBool = src.hasVideo ? 1 : 0; break;
    default: return suiteError_InvalidParms;
    }
    *out = p;
    return suiteError_NoError;
}

PrSDKExportInfoSuite gInfoSuite = { infoGetExportSourceInfo };

// ---- Error and Marker (acquired, not used by exporters that only write files) -------------------

prSuiteError errorSetEventString(csSDK_uint32, const prUTF16Char*, const prUTF16Char*)
{
    // The event text is discarded. The Entry is still needed for its thread check.
    Entry e("SetEventStringUnicode");
    return suiteError_NoError;
}

PrSDKErrorSuite gErrorSuite = { errorSetEventString };

prSuiteError markerGetMarkerCount(csSDK_uint32 id, csSDK_int32* count)
{
    Entry e("GetMarkerCount");
    e.plugin("GetMarkerCount", id);
    if (count)
        *count = 0;
    return suiteError_NoError;
}

PrSDKMarkerSuite gMarkerSuite = { markerGetMarkerCount };

// ---- PPix --------------------------------------------------------------------------------------------

Host::State::Frame* findFrame(Entry& e, const char* function, PPixHand frame)
{
    // A null handle, one already disposed of and one made up by the exporter all miss the map in
    // the same way. The returned pointer is good only while the Entry is held, since Dispose
    // destroys the frame.
    auto it = e.s.frames.find(frame);
    if (it == e.s.frames.end()) {
        e.s.problem(std::string(function) + " of a frame the host does not hold");
        return nullptr;
    }
    return it->second.get();
}

prSuiteError ppixDispose(PPixHand frame)
{
    Entry e("Dispose");
    Host::State::Frame* f = findFrame(e, "Dispose", frame);
    if (!f)
        return suiteError_InvalidParms;
    // Destroys the frame and its own pixels, so an address obtained from GetPixels must not be
    // used afterwards. A prepared picture lives in the State and outlasts the frame.
    e.s.frames.erase(frame);
    return suiteError_NoError;
}

// The frame queries: an unknown frame or a null output is refused.
template <typename Out, typename Fill>
prSuiteError queryFrame(const char* function, PPixHand frame, Out* out, Fill fill)
{
    // The Entry is taken here, once for all queries, and fill runs under its lock, so a fill
    // function must not call back into a suite.
    Entry e(function);
    Host::State::Frame* f = findFrame(e, function, frame);
    if (!f || !out)
        return suiteError_InvalidParms;
    fill(*f, *out);
    return suiteError_NoError;
}

prSuiteError ppixGetPixels(PPixHand frame, PrPPixBufferAccess, char** out)
{
    return queryFrame("GetPixels", frame, out, [](Host::State::Frame& f, char*& pixels) {
        // A prepared picture is shared by every frame with the same key. The cast exists because
        // the suite hands out a non-const pointer; writing through it would alter the other frames
        // too.
        uint8_t* data = f.prepared ? const_cast<uint8_t*>(f.prepared->data()) : f.pixels.data();
        pixels = f.withoutPixels ? nullptr : reinterpret_cast<char*>(data);
    });
}

prSuiteError ppixGetBounds(PPixHand frame, prRect* bounds)
{
    // The order is top, left, bottom, right, so height comes before width: a 1920 by 1080 frame
    // gives { 0, 0, 1080, 1920 }.
    return queryFrame("GetBounds", frame, bounds,
                      [](Host::State::Frame& f, prRect& r) { r = prRect{ 0, 0, f.height, f.width }; });
}

prSuiteError ppixGetRowBytes(PPixHand frame, csSDK_int32* rowBytes)
{
    return queryFrame("GetRowBytes", frame, rowBytes, [](Host::State::Frame& f, csSDK_int32& r) { r = f.rowBytes; });
}

prSuiteError ppixGetPixelAspectRatio(PPixHand frame, csSDK_uint32* num, csSDK_uint32* den)
{
    // queryFrame tests just the one output pointer it is given, so the second must be tested here,
    // before the lambda writes through it.
    if (!den)
        return suiteError_InvalidParms;
    return queryFrame("GetPixelAspectRatio", frame, num, [den](Host::State::Frame& f, csSDK_uint32& n) {
        n = static_cast<csSDK_uint32>(f.parNum);
        *den = static_cast<csSDK_uint32>(f.parDen);
    });
}

prSuiteError ppixGetPixelFormat(PPixHand frame, PrPixelFormat* format)
{
    return queryFrame("GetPixelFormat", frame, format, [](Host::State::Frame& f, PrPixelFormat& p) { p = f.format; });
}

PrSDKPPixSuite gPPixSuite = { ppixDispose, ppixGetPixels, ppixGetBounds, ppixGetRowBytes, ppixGetPixelAspectRatio,
                              ppixGetPixelFormat };

// ---- Sequence Render ---------------------------------------------------------------------------------

prSuiteError renderMakeVideoRenderer(csSDK_uint32 id, csSDK_uint32* outRenderer, PrTime ticksPerFrame)
{
    Entry e("MakeVideoRenderer");
    e.plugin("MakeVideoRenderer", id);
    // A zero duration has to be refused here because renderRenderVideoFrame divides the requested
    // time by this value.
    if (!outRenderer || ticksPerFrame <= 0)
        return suiteError_InvalidParms;
    *outRenderer = e.s.nextRenderer++;
    e.s.videoRenderers[*outRenderer] = ticksPerFrame;
    return suiteError_NoError;
}

prSuiteError renderReleaseVideoRenderer(csSDK_uint32 id, csSDK_uint32 renderer)
{
    Entry e("ReleaseVideoRenderer");
    e.plugin("ReleaseVideoRenderer", id);
    if (!e.s.videoRenderers.erase(renderer)) {
        e.s.problem("ReleaseVideoRenderer of unknown renderer " + std::to_string(renderer));
        return suiteError_InvalidParms;
    }
    return suiteError_NoError;
}

// Fills a frame with the host's picture, rows padded with 0xEE.
void paint(Host::State::Frame& f, int64_t frame, bool onBlack)
{
    const bool wide = f.format == PrPixelFormat_BGRA_4444_16u;
    for (int row = 0; row < f.height; ++row) {
        // A negative rowBytes is taken as 0, so all rows are painted over the same memory. That
        // matches the size computed in renderRenderVideoFrame, which then holds a single row.
        uint8_t* line = f.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(std::max(f.rowBytes, 0));
        for (int x = 0; x < f.width; ++x) {
            if (wide) {
                // Four 16-bit channels make 8 bytes per pixel; the 8-bit branch below copies 4.
                // memcpy is used because padding can leave a row at an address not aligned for
                // uint16_t.
                const std::array<uint16_t, 4> p = onBlack ? hostPixel16OnBlack(frame, x, row) : hostPixel16(frame, x, row);
                std::memcpy(line + static_cast<size_t>(x) * 8, p.data(), 8);
            } else {
                const std::array<uint8_t, 4> p = onBlack ? hostPixel8OnBlack(frame, x, row) : hostPixel8(frame, x, row);
                std::memcpy(line + static_cast<size_t>(x) * 4, p.data(), 4);
            }
        }
    }
}

prSuiteError renderRenderVideoFrame(csSDK_uint32 renderer, PrTime time, SequenceRender_ParamsRec* params,
                                    PrRenderCacheType cacheFlags, SequenceRender_GetFrameReturnRec* out)
{
    Entry e("RenderVideoFrame");
    auto r = e.s.videoRenderers.find(renderer);
    if (r == e.s.videoRenderers.end()) {
        e.s.problem("RenderVideoFrame with unknown renderer " + std::to_string(renderer));
        return suiteError_InvalidParms;
    }
    if (!params || !out)
        return suiteError_InvalidParms;
    RenderRequest request;
    request.renderer = renderer;
    request.time = time;
    // Integer division, so a time inside a frame belongs to that frame: with 10 ticks per frame,
    // time 25 is frame 2. The options for results and missing pixels are looked up by this number.
    request.frame = time / r->second;
    request.params = *params;
    // The record outlives the call but the exporter's format array need not, so the pointer is
    // cleared and the formats are copied into the request instead.
    request.params.inRequestedPixelFormatArray = nullptr;
    request.cacheFlags = cacheFlags;
    for (csSDK_int32 i = 0; params->inRequestedPixelFormatArray && i < params->inRequestedPixelFormatArrayCount; ++i)
        request.formats.push_back(params->inRequestedPixelFormatArray[i]);

    prSuiteError result = suiteError_NoError;
    const FrameOptions& options = e.options().frames;
    // A configured format overrides the request, which lets a test deliver something the exporter
    // did not ask for. Otherwise the first requested format is used; the rest of the list is just
    // recorded.
    PrPixelFormat format = options.deliveredFormat.value_or(request.formats.empty() ? 0 : request.formats[0]);
    if (auto it = options.renderResults.find(request.frame); it != options.renderResults.end())
        result = it->second;
    else if (format != PrPixelFormat_BGRA_4444_8u && format != PrPixelFormat_BGRA_4444_16u)
        result = suiteError_InvalidParms;
    else if (params->inWidth <= 0 || params->inHeight <= 0 || params->inWidth > 16384 || params->inHeight > 16384)
        result = suiteError_InvalidParms;

    // The result goes both into the return record and back as the function's value. outFrame is
    // nulled first, so a failed render leaves no stale handle behind.
    out->returnVal = result;
    out->outFrame = nullptr;
    if (result == suiteError_NoError) {
        auto f = std::make_unique<Host::State::Frame>();
        f->width = params->inWidth;
        f->height = params->inHeight;
        f->format = format;
        f->parNum = params->inPixelAspectRatioNumerator;
        f->parDen = params->inPixelAspectRatioDenominator;
        const int bytes = format == PrPixelFormat_BGRA_4444_16u ? 8 : 4;
        // Padding may be negative, giving rows that overlap. The size then counts the last row in
        // full: for 4 pixels of 4 bytes, padding -4 and 3 rows, rowBytes is 12 and the size is 12
        // * 2 + 16 = 40, exactly where the third row ends.
        f->rowBytes = f->width * bytes + options.rowPadding;
        // Sized exactly, so that reading past the frame shows under AddressSanitizer.
        const size_t size = f->rowBytes >= f->width * bytes
                                ? static_cast<size_t>(f->rowBytes) * f->height
                                : static_cast<size_t>(std::max(f->rowBytes, 0)) * (f->height - 1) + size_t(f->width) * bytes;
        f->withoutPixels = options.framesWithoutPixels.count(request.frame) != 0;
        // Prepared mode saves the cost of painting. The first request for a combination of size,
        // row bytes, format and compositing paints frame 0 and stores it; later requests reuse it,
        // so the picture no longer depends on the frame number.
        if (options.prepared) {
            const auto key = std::make_tuple(f->width, f->height, f->rowBytes, format, params->inCompositeOnBlack != 0);
            auto it = e.s.prepared.find(key);
            if (it == e.s.prepared.end()) {
                f->pixels.assign(size, 0xEE);
                paint(*f, 0, params->inCompositeOnBlack != 0);
                it = e.s.prepared.emplace(key, f->pixels).first;
            }
            // The map now holds a copy, so the frame's own pixels are dropped and ppixGetPixels
            // follows the prepared pointer instead.
            f->pixels.clear();
            f->prepared = &it->second;
        } else {
            f->pixels.assign(size, 0xEE);
            paint(*f, request.frame, params->inCompositeOnBlack != 0);
        }
        request.delivered = format;
        request.rowBytes = f->rowBytes;
        // Taken before the move, after which f is null. Moving a unique_ptr does not move the
        // object, so the address stays valid as the key.
        auto* handle = reinterpret_cast<PPixHand>(f.get());
        e.s.frames[handle] = std::move(f);
        out->outFrame = handle;
        // Set for delivered frames only, so a failed render does not trigger an afterFrame answer.
        e.s.frameAwaitingReport = request.frame;
    }
    // Reached by failed renders as well, so they are logged with their result. Calls with an
    // unknown renderer or null records returned earlier and leave no request.
    request.result = result;
    e.s.renderRequests.push_back(request);
    return result;
}

PrSDKSequenceRenderSuite gRenderSuite = { renderMakeVideoRenderer, renderReleaseVideoRenderer, renderRenderVideoFrame };

// ---- Sequence Audio ----------------------------------------------------------------------------------

prSuiteError audioMakeAudioRenderer(csSDK_uint32 id, PrTime start, PrAudioChannelType channelType,
                                    PrAudioSampleType sampleType, float sampleRate, csSDK_uint32* outRenderer)
{
    Entry e("MakeAudioRenderer");
    e.plugin("MakeAudioRenderer", id);
    // Logged before the arguments are checked, so a test also sees the calls that were refused.
    e.s.audioRendererCalls.push_back({ start, channelType, sampleType, sampleRate });
    if (!outRenderer || channelsOfType(channelType) == 0 || sampleType != kPrAudioSampleType_32BitFloat ||
        !(sampleRate > 0.0f) || start < 0)
        return suiteError_InvalidParms;
    Host::State::AudioRenderer a;
    a.startTime = start;
    a.channelType = channelType;
    a.sampleRate = sampleRate;
    // Whole ticks per sample, with the division truncated. At 1000000 ticks per second and 1000 Hz
    // a sample lasts 1000 ticks, so a start of 2500 begins at sample 2. If the rate exceeds the
    // tick rate this is 0, and the next line avoids dividing by it.
    const PrTime ticksPerSample = e.options().ticksPerSecond / static_cast<PrTime>(sampleRate);
    a.firstSample = ticksPerSample > 0 ? start / ticksPerSample : 0;
    *outRenderer = e.s.nextRenderer++;
    e.s.audioRenderers[*outRenderer] = a;
    return suiteError_NoError;
}

prSuiteError audioReleaseAudioRenderer(csSDK_uint32 id, csSDK_uint32 renderer)
{
    Entry e("ReleaseAudioRenderer");
    e.plugin("ReleaseAudioRenderer", id);
    if (!e.s.audioRenderers.erase(renderer)) {
        e.s.problem("ReleaseAudioRenderer of unknown renderer " + std::to_string(renderer));
        return suiteError_InvalidParms;
    }
    return suiteError_NoError;
}

prSuiteError audioGetAudio(csSDK_uint32 renderer, csSDK_uint32 count, float** buffers, char lastBuffer)
{
    Entry e("GetAudio");
    auto it = e.s.audioRenderers.find(renderer);
    if (it == e.s.audioRenderers.end()) {
        e.s.problem("GetAudio with unknown renderer " + std::to_string(renderer));
        return suiteError_InvalidParms;
    }
    // Zero-based and counted across all audio renderers together, so an entry in getAudioResults
    // names the nth call overall. Calls with an unknown renderer are not counted.
    const int call = e.s.getAudioCalls++;
    e.s.audioBlocks.push_back(count);
    // An injected result returns before the buffers are touched and before the position moves, so
    // the next successful call delivers the samples this one would have.
    if (auto r = e.options().audio.getAudioResults.find(call); r != e.options().audio.getAudioResults.end())
        return r->second;
    if (!buffers)
        return suiteError_InvalidParms;
    Host::State::AudioRenderer& a = it->second;
    const int channels = channelsOfType(a.channelType);
    for (int c = 0; c < channels; ++c) {
        // Channels before a missing buffer have already been filled by now, but the position is
        // not advanced, so a repeated call gets the same samples again.
        if (!buffers[c])
            return suiteError_InvalidParms;
        for (csSDK_uint32 i = 0; i < count; ++i)
            buffers[c][i] = hostSample(c, a.firstSample + a.position + i);
    }
    // Advanced once per block, after all channels are written, because they share the same sample
    // range. With firstSample 100 and blocks of 480, the first call delivers 100 to 579 and the
    // second starts at 580.
    a.position += count;
    (void)lastBuffer;
    return suiteError_NoError;
}

prSuiteError audioResetAudioToBeginning(csSDK_uint32 renderer)
{
    Entry e("ResetAudioToBeginning");
    auto it = e.s.audioRenderers.find(renderer);
    if (it == e.s.audioRenderers.end())
        return suiteError_InvalidParms;
    // Returns to the renderer's own start time, not to the start of the sequence, since
    // firstSample is kept.
    it->second.position = 0;
    return suiteError_NoError;
}

prSuiteError audioGetMaxBlip(csSDK_uint32 renderer, PrTime ticksPerFrame, csSDK_int32* out)
{
    Entry e("GetMaxBlip");
    auto it = e.s.audioRenderers.find(renderer);
    if (it == e.s.audioRenderers.end()) {
        e.s.problem("GetMaxBlip with unknown renderer " + std::to_string(renderer));
        return suiteError_InvalidParms;
    }
    if (!out || ticksPerFrame <= 0)
        return suiteError_InvalidParms;
    const std::vector<csSDK_int32>& blips = e.options().audio.maxBlips;
    const size_t call = static_cast<size_t>(e.s.maxBlipCalls++);
    // Configured values are given out in call order and the last one repeats: { 800, 801 } answers
    // 800, 801, 801 and so on. The call number is shared by all renderers.
    if (!blips.empty()) {
        *out = blips[std::min(call, blips.size() - 1)];
    } else {
        // Samples per frame, rounded up so that the block covers a whole frame: 48000 Hz with
        // frames of 1001/30000 of a second gives 1601.6, reported as 1602.
        const double samples = static_cast<double>(it->second.sampleRate) * static_cast<double>(ticksPerFrame) /
                               static_cast<double>(e.options().ticksPerSecond);
        *out = static_cast<csSDK_int32>(std::ceil(samples));
    }
    return suiteError_NoError;
}

PrSDKSequenceAudioSuite gAudioSuite = { audioMakeAudioRenderer, audioReleaseAudioRenderer, audioGetAudio,
                                        audioResetAudioToBeginning, audioGetMaxBlip };

// ---- Time --------------------------------------------------------------------------------------------

prSuiteError timeGetTicksPerSecond(PrTime* out)
{
    Entry e("GetTicksPerSecond");
    if (!out)
        return suiteError_InvalidParms;
    *out = e.options().ticksPerSecond;
    return suiteError_NoError;
}

prSuiteError timeGetTicksPerAudioSample(float rate, PrTime* out)
{
    Entry e("GetTicksPerAudioSample");
    // The negated test also rejects NaN, and a rate of at least 1 keeps the truncated divisor
    // below from being zero. A fractional rate loses its fraction: 44100.5 divides as 44100.
    if (!out || !(rate >= 1.0f))
        return suiteError_InvalidParms;
    *out = e.options().ticksPerSecond / static_cast<PrTime>(rate);
    return suiteError_NoError;
}

PrSDKTimeSuite gTimeSuite = { timeGetTicksPerSecond, timeGetTicksPerAudioSample };

// ---- the basic suite ---------------------------------------------------------------------------------

struct SuiteEntry {
    const char* name;
    csSDK_int32 version;
    const void* table;
};

// Lookup needs an exact match of both name and version, so another version of a listed suite
// counts as not found. The tables are static, so their addresses stay the same between acquires.
const SuiteEntry kSuites[] = {
    { kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion, &gAppInfoSuite },
    { kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion, &gMemorySuite },
    { kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion, &gParamSuite },
    { kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion, &gProgressSuite },
    { kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion, &gFileSuite },
    { kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion, &gInfoSuite },
    { kPrSDKErrorSuite, kPrSDKErrorSuiteVersion, &gErrorSuite },
    { kPrSDKMarkerSuite, kPrSDKMarkerSuiteVersion, &gMarkerSuite },
    { kPrSDKPPixSuite, kPrSDKPPixSuiteVersion, &gPPixSuite },
    { kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion, &gAudioSuite },
    { kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion, &gRenderSuite },
    { kPrSDKTimeSuite, kPrSDKTimeSuiteVersion, &gTimeSuite },
};

SPErr basicAcquireSuite(const char* name, csSDK_int32 version, const void** suite)
{
    Entry e("AcquireSuite");
    const std::string n = idText(name);
    const void* table = nullptr;
    for (const SuiteEntry& s : kSuites)
        if (n == s.name && version == s.version)
            table = s.table;
    // Tests for a missing suite work by withholding a table that was found. missingSuites goes by
    // name alone, so it hides the suite whatever version is asked for.
    if (n == kPrSDKAppInfoSuite && !e.options().application)
        table = nullptr;
    if (e.options().missingSuites.count(n))
        table = nullptr;
    if (suite)
        *suite = table;
    // Failed attempts are logged too, with the last member telling whether a table was given. The
    // held count below rises for successful ones only.
    e.s.suiteEvents.push_back({ n, version, true, table != nullptr });
    if (!table)
        return kSPSuiteNotFoundError;
    ++e.s.held[n + " " + std::to_string(version)];
    return kSPNoError;
}

SPErr basicReleaseSuite(const char* name, csSDK_int32 version)
{
    Entry e("ReleaseSuite");
    const std::string key = idText(name) + " " + std::to_string(version);
    // Logged before the balance is checked, so a release without a matching acquire appears among
    // the events as well as among the problems.
    e.s.suiteEvents.push_back({ idText(name), version, false, true });
    auto it = e.s.held.find(key);
    if (it == e.s.held.end() || it->second == 0) {
        e.s.problem("ReleaseSuite " + key + " without an acquire");
        return kSPSuiteNotFoundError;
    }
    // The entry goes away with its last reference, which is what keeps released suites out of
    // leaks() and heldSuites().
    if (--it->second == 0)
        e.s.held.erase(it);
    return kSPNoError;
}

SPBasicSuite gBasicSuite = { basicAcquireSuite, basicReleaseSuite };

SPBasicSuite* getBasicSuite() { return &gBasicSuite; }

} // namespace

// ---- ParamStore ------------------------------------------------------------------------------------

Param* ParamStore::find(const std::string& id, csSDK_int32 multiGroup)
{
    // The same identifier may exist in several multi-groups, so both must match. The result points
    // into the store; do not keep it across an AddParam, which may move the elements.
    for (Param& p : params)
        if (p.id == id && p.multiGroup == multiGroup)
            return &p;
    return nullptr;
}

const Param* ParamStore::find(const std::string& id, csSDK_int32 multiGroup) const
{
    // Shares the search with the non-const version. The cast is acceptable because that function
    // modifies nothing, and the result is const again on return.
    return const_cast<ParamStore*>(this)->find(id, multiGroup);
}

ParamGroup* ParamStore::findGroup(const std::string& id, csSDK_int32 multiGroup)
{
    for (ParamGroup& g : groups)
        if (g.id == id && g.multiGroup == multiGroup)
            return &g;
    return nullptr;
}

bool ParamStore::setInt(const std::string& id, csSDK_int32 value)
{
    // This and the three setters below change one member of the value record and keep the rest.
    // They do not check the parameter's type, so the caller must pick the setter that fits. The
    // comma expression assigns and then yields true; an unknown identifier gives false.
    Param* p = find(id);
    return p ? (p->values.value.intValue = value, true) : false;
}

bool ParamStore::setFloat(const std::string& id, double value)
{
    Param* p = find(id);
    return p ? (p->values.value.floatValue = value, true) : false;
}

bool ParamStore::setTime(const std::string& id, PrTime value)
{
    Param* p = find(id);
    return p ? (p->values.value.timeValue = value, true) : false;
}

bool ParamStore::setRatio(const std::string& id, csSDK_int32 numerator, csSDK_int32 denominator)
{
    Param* p = find(id);
    return p ? (p->values.value.ratioValue = { numerator, denominator }, true) : false;
}

// ---- Host ------------------------------------------------------------------------------------------

Host::Host(HostOptions options)
    : options_(std::move(options))
    , state_(std::make_unique<State>())
{
    Host* expected = nullptr;
    // Succeeds only if no Host is registered. If it throws, the destructor does not run for this
    // object, so the Host already registered stays active.
    if (!gActive.compare_exchange_strong(expected, this))
        throw std::logic_error("one test host at a time: its suites have no context pointer");
    stdParms_.interfaceVer = options_.interfaceVersion;
    stdParms_.getSPBasicSuite = getBasicSuite;
}

Host::~Host()
{
    // Unloading comes first, while this Host is still active and its mutex free, because code that
    // the module runs on dlclose may still call suites. Clearing gActive earlier would make such a
    // call abort.
    unload();
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Blocks the exporter did not dispose of are freed here, so they do not outlive the Host. A
    // test that wants to see them must call leaks() before this point.
    for (auto& [p, size] : state_->allocations)
        std::free(p);
    state_->allocations.clear();
    gActive.store(nullptr);
}

Host& Host::active()
{
    Host* host = gActive.load();
    if (!host)
        std::abort(); // a suite called with no host: the module outlived its host
    return *host;
}

bool Host::load(const std::string& modulePath)
{
    unload();
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of an export, and
    // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* error = dlerror();
        loadError_ = error ? error : "dlopen failed";
        return false;
    }
    entry_ = reinterpret_cast<ExportEntryFunc>(dlsym(module_, kPrExportEntryName));
    // The module stays open in this case and is closed by the next unload(), which load(),
    // attach() and the destructor all call.
    if (!entry_) {
        loadError_ = "no xSDKExport in " + modulePath;
        return false;
    }
    loadError_.clear();
    return true;
}

// Sends no selector, so an exporter that was started must be shut down beforehand. The entry
// pointer is cleared because it points into the closed module.
void Host::unload()
{
    if (module_)
        dlclose(module_);
    module_ = nullptr;
    entry_ = nullptr;
    attached_ = nullptr;
}

void Host::attach(EntryFunction entry)
{
    // Must come before the assignment, because unload() also clears attached_.
    unload();
    attached_ = std::move(entry);
}

prMALError Host::call(csSDK_int32 selector, void* record)
{
    {
        // The inner scope releases the mutex before the exporter runs. Its suite calls lock the
        // same mutex, so holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->checkThread("xSDKExport");
    }
    if (!entry_ && !attached_)
        throw std::logic_error("no exporter loaded");
    stdParms_.interfaceVer = options_.interfaceVersion;
    // A loaded module takes precedence over an attached function; load() and attach() each clear
    // the other, so just one is set.
    const prMALError result =
        entry_ ? entry_(selector, &stdParms_, record, nullptr) : attached_(selector, &stdParms_, record, nullptr);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->selectors.push_back({ selector, result });
    return result;
}

template <typename Record>
void Host::prepare(Record& record)
{
    // Zeroing gives each selector a clean record, so outputs the exporter does not write read as
    // zero. privateData_ is what ties the calls of one instance together.
    std::memset(&record, 0, sizeof record);
    record.exporterPluginID = options_.pluginID;
    record.fileType = options_.fileType;
    record.privateData = privateData_;
}

prMALError Host::startup()
{
    // Members the exporter leaves alone keep what the host put there.
    std::memset(&info_, 0xA5, sizeof info_);
    return call(exSelStartup, &info_);
}

// Passes the same info_ record that startup() filled, without resetting it.
prMALError Host::shutdown() { return call(exSelShutdown, &info_); }

prMALError Host::beginInstance()
{
    exExporterInstanceRec rec;
    // Cleared before prepare() copies it, so a new instance does not receive the data pointer of
    // an earlier one. Afterwards the pointer is taken from the record even if the selector failed.
    privateData_ = nullptr;
    prepare(rec);
    const prMALError result = call(exSelBeginInstance, &rec);
    privateData_ = rec.privateData;
    return result;
}

prMALError Host::generateDefaultParams()
{
    exGenerateDefaultParamRec rec;
    prepare(rec);
    return call(exSelGenerateDefaultParams, &rec);
}

prMALError Host::postProcessParams()
{
    exPostProcessParamsRec rec;
    prepare(rec);
    return call(exSelPostProcessParams, &rec);
}

prMALError Host::validateParamChanged(const std::string& identifier, csSDK_int32 multiGroup)
{
    exParamChangedRec rec;
    prepare(rec);
    rec.multiGroupIndex = multiGroup;
    // Copies at most one byte less than the array holds. prepare() zeroed the record, so the last
    // byte stays zero and a longer identifier is cut but still terminated.
    std::strncpy(rec.changedParamIdentifier, identifier.c_str(), sizeof rec.changedParamIdentifier - 1);
    return call(exSelValidateParamChanged, &rec);
}

prMALError Host::getParamSummary(Summary& out, bool exportVideo, bool exportAudio)
{
    exParamSummaryRec rec;
    prepare(rec);
    rec.exportVideo = exportVideo;
    rec.exportAudio = exportAudio;
    const prMALError result = call(exSelGetParamSummary, &rec);
    // The texts are read whatever the result was; if the exporter wrote none, they come from the
    // zeroed record.
    out.video = fromHostText(rec.videoSummary, kPrMaxName);
    out.audio = fromHostText(rec.audioSummary, kPrMaxName);
    out.bitrate = fromHostText(rec.bitrateSummary, kPrMaxName);
    return result;
}

prMALError Host::queryOutputSettings(exQueryOutputSettingsRec& out, bool exportVideo, bool exportAudio)
{
    // Wipes the caller's record, so anything stored in it before the call is lost.
    prepare(out);
    out.inMultiGroupIndex = 0;
    out.inExportVideo = exportVideo;
    out.inExportAudio = exportAudio;
    return call(exSelQueryOutputSettings, &out);
}

prMALError Host::queryFileExtension(std::u16string& out)
{
    exQueryExportFileExtensionRec rec;
    prepare(rec);
    const prMALError result = call(exSelQueryExportFileExtension, &rec);
    out = fromHostText(rec.outFileExtension, kPrMaxName);
    return result;
}

prMALError Host::exportTo(const std::string& path, PrTime start, PrTime end, bool exportVideo, bool exportAudio)
{
    exDoExportRec rec;
    prepare(rec);
    rec.exportVideo = exportVideo;
    rec.exportAudio = exportAudio;
    rec.startTime = start;
    rec.endTime = end;
    {
        // The path has to be registered before the selector is sent, because the exporter asks for
        // it during the export. The scope ends first, since call() takes the same mutex.
        std::lock_guard<std::mutex> lock(state_->mutex);
        rec.fileObject = state_->nextFile++;
        state_->files[rec.fileObject] = path;
    }
    return call(exSelExport, &rec);
}

prMALError Host::endInstance()
{
    exExporterInstanceRec rec;
    prepare(rec);
    const prMALError result = call(exSelEndInstance, &rec);
    // Dropped whatever the exporter returned, so later records carry no pointer to an instance
    // that was told to end.
    privateData_ = nullptr;
    return result;
}

std::vector<SelectorCall> Host::runSession(const std::string& path, PrTime start, PrTime end,
                                           const std::string& changedParam)
{
    // Remembers how many calls were logged before, so the result covers this session only.
    const size_t first = selectorCalls().size();
    // Teardown mirrors setup: an instance is ended only if it began, and shutdown follows only a
    // successful startup. Results in between are ignored, so a failed step does not stop the next.
    // A full session logs 10 calls, a failed beginInstance 3 and a failed startup 1.
    if (startup() == exportReturn_ErrNone) {
        if (beginInstance() == exportReturn_ErrNone) {
            generateDefaultParams();
            postProcessParams();
            validateParamChanged(changedParam);
            Summary summary;
            getParamSummary(summary);
            exQueryOutputSettingsRec settings;
            queryOutputSettings(settings);
            exportTo(path, start, end);
            endInstance();
        }
        shutdown();
    }
    const std::vector<SelectorCall> all = selectorCalls();
    return std::vector<SelectorCall>(all.begin() + static_cast<long>(first), all.end());
}

// Takes the same path as an exporter's request, so it appears among the suite events and raises
// the held count. Without a matching releaseSuite, leaks() reports it.
const void* Host::acquireSuite(const char* name, csSDK_int32 version)
{
    const void* suite = nullptr;
    return getBasicSuite()->AcquireSuite(name, version, &suite) == kSPNoError ? suite : nullptr;
}

void Host::releaseSuite(const char* name, csSDK_int32 version) { getBasicSuite()->ReleaseSuite(name, version); }

csSDK_uint32 Host::lastFileObject() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The map is ordered and ids are given out in rising order, so the last key is the newest
    // file. 0 means that no export has been started.
    return state_->files.empty() ? 0 : state_->files.rbegin()->first;
}

// Like the accessors below, it returns a copy made under the lock, so the caller can walk it while
// other threads still call suites.
std::vector<SelectorCall> Host::selectorCalls() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->selectors;
}

std::vector<csSDK_int32> Host::selectors() const
{
    std::vector<csSDK_int32> out;
    // Takes no lock itself, because selectorCalls() does and the mutex cannot be locked twice by
    // one thread.
    for (const SelectorCall& c : selectorCalls())
        out.push_back(c.selector);
    return out;
}

std::vector<SuiteEvent> Host::suiteEvents() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->suiteEvents;
}

std::map<std::string, int> Host::heldSuites() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->held;
}

std::vector<float> Host::progressReports() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->progress;
}

int Host::waitsForResume() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->waits;
}

std::vector<RenderRequest> Host::renderRequests() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->renderRequests;
}

std::vector<AudioRendererCall> Host::audioRenderers() const
{
    // These are the logged requests, refused ones included, and not the renderers currently open.
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->audioRendererCalls;
}

std::vector<csSDK_uint32> Host::audioBlocks() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->audioBlocks;
}

int Host::maxBlipCalls() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->maxBlipCalls;
}

std::vector<std::string> Host::problems() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->problems;
}

size_t Host::liveAllocations() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->allocations.size();
}

// Meant to be read once the exporter has been shut down, since anything it still legitimately
// holds is listed too. An empty result means that suites, memory, frames and renderers were all
// given back.
std::vector<std::string> Host::leaks() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& [name, count] : state_->held)
        out.push_back("suite " + name + " held " + std::to_string(count) + " time(s)");
    if (!state_->allocations.empty())
        out.push_back(std::to_string(state_->allocations.size()) + " allocation(s) not freed");
    if (!state_->frames.empty())
        out.push_back(std::to_string(state_->frames.size()) + " frame(s) not disposed");
    if (!state_->videoRenderers.empty())
        out.push_back(std::to_string(state_->videoRenderers.size()) + " video renderer(s) not released");
    if (!state_->audioRenderers.empty())
        out.push_back(std::to_string(state_->audioRenderers.size()) + " audio renderer(s) not released");
    return out;
}

} // namespace prtest
