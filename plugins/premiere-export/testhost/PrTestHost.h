#pragma once

// A stand-in for the host of exporter plug-ins: it opens an exporter module, calls its selectors
// with records filled as a host fills them, serves the suites the exporter acquires, renders
// frames and sound from PrTestSignals, answers progress from a script, and records everything it
// was asked so that tests can check an exporter from the outside.
//
// It keeps export parameters in memory (as a project would) and source properties in
// HostOptions. Whatever an exporter does against the protocol (a suite used from another thread,
// with another plug-in id, released without being acquired; a frame disposed twice; memory not
// freed ...) is listed by problems() and leaks() rather than crashing.
//
// Suites are plain C function tables without a context pointer, so one Host serves them at a time
// per process: constructing a second while the first exists throws. Use a Host from one thread,
// the one that created it; that thread is the host's thread for the suites.

#include "PremiereExportSdk.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace prtest {

// 2^12 x 3^4 x 5^6 x 7^2: every listed frame rate numerator (1 to 60, 24000, 30000, 60000)
// and audio rate (8000 to 96000, 44100) divides it.
constexpr PrTime kTicksPerSecond = 254016000000;

// What the Export Info suite answers about the sequence.
struct SourceProperties {
    csSDK_int32 width = 1920;
    csSDK_int32 height = 1080;
    PrTime frameDuration = kTicksPerSecond / 30000 * 1001; // ticks per frame
    csSDK_int32 pixelAspectNumerator = 1;
    csSDK_int32 pixelAspectDenominator = 1;
    csSDK_int32 channelType = kPrAudioChannelType_Stereo;
    double sampleRate = 48000.0;
    bool hasVideo = true;
    bool hasAudio = true;
};

struct FrameOptions {
    // Bytes after every row, filled with 0xEE. Negative: rows shorter than the picture, as a
    // broken host would hand out; the frame's buffer then ends right after the last pixel.
    csSDK_int32 rowPadding = 48;
    std::optional<PrPixelFormat> deliveredFormat; // answer with this format whatever was requested
    std::map<int64_t, prSuiteError> renderResults; // sequence frame index -> result, no frame made
    std::set<int64_t> framesWithoutPixels;        // GetPixels answers a null pointer
    // Paint each picture once (as frame 0) and hand that same memory out as every frame rendered
    // after: a host whose rendering costs nothing, for benchmarks. Exporters must only read it.
    bool prepared = false;
};

struct AudioOptions {
    // Successive answers of GetMaxBlip; the last repeats. Empty: the samples of one frame,
    // rounded up.
    std::vector<csSDK_int32> maxBlips;
    std::map<int, prSuiteError> getAudioResults; // GetAudio call index (from 0) -> result
};

// Progress answers, by the sequence frame rendered last (the first report after rendering it)
// or by the index of the report (from 0, over the whole export). Unlisted reports answer 0.
struct ProgressScript {
    std::map<int64_t, prSuiteError> afterFrame;
    std::map<int, prSuiteError> atReport;
};

struct HostOptions {
    csSDK_int32 interfaceVersion = 8;
    std::optional<PrFourCC> application = prFourCC('P', 'P', 'r', 'o'); // none: no App Info suite
    csSDK_int32 applicationVersion[3] = { 23, 0, 0 };
    std::set<std::string> missingSuites; // suite names the host does not offer
    PrTime ticksPerSecond = kTicksPerSecond;
    SourceProperties source;
    std::optional<csSDK_int32> fieldType; // answered for "ADBEVideoFieldType" when the exporter made none
    FrameOptions frames;
    AudioOptions audio;
    ProgressScript progress;
    bool refuseAllocations = false;
    csSDK_uint32 pluginID = 0x5A4B0001;
    csSDK_uint32 fileType = 0;
};

struct ParamGroup {
    csSDK_int32 multiGroup = 0;
    std::string parent;
    std::string id;
    std::u16string name;
    prBool hidden = 0, disabled = 0, collapsed = 0;
};

struct ParamChoice {
    exOneParamValueRec value{};
    std::u16string name;
};

struct Param {
    csSDK_int32 multiGroup = 0;
    std::string group;
    std::string id;
    csSDK_int32 structVersion = 0;
    exParamType type = 0;
    exParamFlags flags = 0;
    exParamValues values{};
    std::u16string name;
    std::vector<ParamChoice> choices;
};

// The export parameters as the host keeps them between selectors.
struct ParamStore {
    csSDK_int32 multiGroups = 0;
    std::optional<csSDK_int32> version;
    std::vector<ParamGroup> groups;
    std::vector<Param> params;

    Param* find(const std::string& id, csSDK_int32 multiGroup = 0);
    const Param* find(const std::string& id, csSDK_int32 multiGroup = 0) const;
    ParamGroup* findGroup(const std::string& id, csSDK_int32 multiGroup = 0);
    // Changes a value as the user would in the export dialog; false for an unknown parameter.
    bool setInt(const std::string& id, csSDK_int32 value);
    bool setFloat(const std::string& id, double value);
    bool setTime(const std::string& id, PrTime value);
    bool setRatio(const std::string& id, csSDK_int32 numerator, csSDK_int32 denominator);
};

// One RenderVideoFrame call.
struct RenderRequest {
    csSDK_uint32 renderer = 0;
    PrTime time = 0;
    int64_t frame = 0; // time / the renderer's ticks per frame
    std::vector<PrPixelFormat> formats;
    SequenceRender_ParamsRec params{}; // the format array pointer is not kept
    PrRenderCacheType cacheFlags = 0;
    prSuiteError result = 0;
    PrPixelFormat delivered = 0;
    csSDK_int32 rowBytes = 0;
};

struct AudioRendererCall {
    PrTime startTime = 0;
    PrAudioChannelType channelType = 0;
    PrAudioSampleType sampleType = 0;
    float sampleRate = 0.0f;
};

struct SuiteEvent {
    std::string name;
    csSDK_int32 version = 0;
    bool acquire = false;
    bool granted = false;
};

struct SelectorCall {
    csSDK_int32 selector = 0;
    prMALError result = 0;
};

class Host
{
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- the module ----
    // Opens the module (RTLD_NOW | RTLD_LOCAL) and finds xSDKExport.
    bool load(const std::string& modulePath);
    const std::string& loadError() const { return loadError_; }
    bool hasEntry() const { return entry_ != nullptr || attached_ != nullptr; }
    void unload();
    // Drives an exporter linked into the caller instead of a module (for tests that hand it
    // settings of their own); unload() detaches it.
    using EntryFunction = std::function<prMALError(csSDK_int32, exportStdParms*, void*, void*)>;
    void attach(EntryFunction entry);

    // ---- selectors ----
    // Calls the entry with the host's standard parameters; records the selector and result.
    prMALError call(csSDK_int32 selector, void* record);

    prMALError startup();
    prMALError shutdown();
    prMALError beginInstance();
    prMALError generateDefaultParams();
    prMALError postProcessParams();
    prMALError validateParamChanged(const std::string& identifier, csSDK_int32 multiGroup = 0);
    struct Summary {
        std::u16string video, audio, bitrate;
    };
    prMALError getParamSummary(Summary& out, bool exportVideo = true, bool exportAudio = true);
    prMALError queryOutputSettings(exQueryOutputSettingsRec& out, bool exportVideo = true, bool exportAudio = true);
    prMALError queryFileExtension(std::u16string& out);
    // Selector 9 on the range [start, end) of sequence ticks, writing to path.
    prMALError exportTo(const std::string& path, PrTime start, PrTime end, bool exportVideo = true,
                        bool exportAudio = true);
    prMALError endInstance();

    // The usual life of an export: 0, 2, 3, 4, 5 (changedParam), 6, 13, 9, 8, 1. Stops after a
    // failed start-up or instance. Returns the calls made.
    std::vector<SelectorCall> runSession(const std::string& path, PrTime start, PrTime end,
                                         const std::string& changedParam = "ADBEVideoWidth");

    // ---- state ----
    HostOptions& options() { return options_; }
    exportStdParms* stdParms() { return &stdParms_; }
    ParamStore& params() { return params_; }
    const exExporterInfoRec& exporterInfo() const { return info_; }
    void* privateData() const { return privateData_; }
    // A suite through the basic suite, as an exporter gets it (null when not offered), for tests
    // that call suites directly; release it like an exporter would.
    template <typename Suite>
    const Suite* acquire(const char* name, csSDK_int32 version)
    {
        return static_cast<const Suite*>(acquireSuite(name, version));
    }
    const void* acquireSuite(const char* name, csSDK_int32 version);
    void releaseSuite(const char* name, csSDK_int32 version);
    // The file object of the last exportTo, which the Export File suite names.
    csSDK_uint32 lastFileObject() const;
    PrTime ticksPerFrame(int64_t numerator, int64_t denominator) const
    {
        return options_.ticksPerSecond / numerator * denominator;
    }

    // ---- what happened ----
    std::vector<SelectorCall> selectorCalls() const;
    std::vector<csSDK_int32> selectors() const;
    std::vector<SuiteEvent> suiteEvents() const;
    std::map<std::string, int> heldSuites() const; // acquires minus releases, by name
    std::vector<float> progressReports() const;
    int waitsForResume() const;
    std::vector<RenderRequest> renderRequests() const;
    std::vector<AudioRendererCall> audioRenderers() const;
    std::vector<csSDK_uint32> audioBlocks() const; // frame counts of GetAudio calls
    int maxBlipCalls() const;
    std::vector<std::string> problems() const;
    // What is still held: suites, memory, frames, renderers (one line each).
    std::vector<std::string> leaks() const;
    size_t liveAllocations() const;

    // For the suites' C entry points.
    struct State;
    static Host& active();
    State& state() { return *state_; }

private:
    // Zeroes an instance record and fills its plug-in id, file type and private data.
    template <typename Record>
    void prepare(Record& record);

    HostOptions options_;
    exportStdParms stdParms_{};
    ParamStore params_;
    exExporterInfoRec info_{};
    void* privateData_ = nullptr;
    void* module_ = nullptr;
    ExportEntryFunc entry_ = nullptr;
    EntryFunction attached_;
    std::string loadError_;
    std::unique_ptr<State> state_;
};

} // namespace prtest
