#pragma once

// The Premiere Pro exporter interface as TlxExport and the test host use it: the entry point
// `xSDKExport`, its selectors and records, the basic suite and the twelve host suites the
// exporter acquires by name and version. Written from what the exporter calls; nothing else of
// the host's interface is declared. Host texts are zero-terminated UTF-16.
//
// The host calls every selector on its own thread, one at a time per instance; suites are called
// from that thread only. The exporter answers with prMALError codes (below).

#include <cstdint>

extern "C" {

// ---- basic types ---------------------------------------------------------------------------------
typedef int8_t csSDK_int8;
typedef uint8_t csSDK_uint8;
typedef int16_t csSDK_int16;
typedef int32_t csSDK_int32;
typedef uint32_t csSDK_uint32;
typedef int64_t csSDK_int64;
typedef uint64_t csSDK_uint64;

typedef csSDK_int64 PrTime;     // host ticks; ticks per second from the Time suite
typedef csSDK_int32 prMALError; // exporter results
typedef csSDK_int32 prSuiteError;
typedef csSDK_int32 SPErr;
typedef csSDK_int32 prBool;
typedef uint16_t prUTF16Char;
typedef char* PrMemoryPtr;
typedef csSDK_uint32 PrFourCC;       // first character in the most significant byte
typedef csSDK_uint32 PrPixelFormat;  // first character in the least significant byte
typedef csSDK_int32 PrAudioChannelType;
typedef csSDK_int32 PrAudioSampleType;
typedef csSDK_int32 PrRenderQuality;
typedef csSDK_int32 PrRenderCacheType;
typedef csSDK_int32 exParamType;
typedef csSDK_int32 exParamFlags;
typedef struct PPix** PPixHand; // a host frame

enum { kPrFalse = 0, kPrTrue = 1 };
enum { kPrMaxName = 256 }; // units of every fixed host text field

// ---- selectors of xSDKExport ---------------------------------------------------------------------
// 7, 11, 12 and 14 exist in the host's numbering but carry nothing the exporter handles.
enum : csSDK_int32 {
    exSelStartup = 0,                // exExporterInfoRec
    exSelShutdown = 1,               // exExporterInfoRec
    exSelBeginInstance = 2,          // exExporterInstanceRec
    exSelGenerateDefaultParams = 3,  // exGenerateDefaultParamRec
    exSelPostProcessParams = 4,      // exPostProcessParamsRec
    exSelValidateParamChanged = 5,   // exParamChangedRec
    exSelGetParamSummary = 6,        // exParamSummaryRec
    exSelEndInstance = 8,            // exExporterInstanceRec
    exSelExport = 9,                 // exDoExportRec
    exSelQueryExportFileExtension = 10, // exQueryExportFileExtensionRec
    exSelQueryOutputSettings = 13,   // exQueryOutputSettingsRec
};

// ---- exporter results ----------------------------------------------------------------------------
enum : prMALError {
    exportReturn_ErrNone = 0,
    exportReturn_Abort = 1,            // the user cancelled
    exportReturn_BadFrameSize = 6,     // width or height 0
    exportReturn_ErrMemory = 7,        // a missing suite or allocation
    exportReturn_IncompatibleApp = 17, // the exporter refuses this host application
    exportReturn_InternalError = 99,
    exportReturn_Unsupported = -100,   // selector not handled
};

// ---- suite results -------------------------------------------------------------------------------
enum : csSDK_int32 {
    kSPNoError = 0,
    kSPSuiteNotFoundError = 0x534E4644, // 'SNFD'
};

enum : prSuiteError {
    suiteError_NoError = 0,
    suiteError_RenderedFrameNotReady = 0x00030001, // the host produced no frame for this render
    suiteError_Fail = static_cast<prSuiteError>(0x80000001),
    suiteError_InvalidParms = static_cast<prSuiteError>(0x80000002),
    suiteError_NotFound = static_cast<prSuiteError>(0x80000003),
    suiteError_StringBufferTooSmall = static_cast<prSuiteError>(0x80000004),
    suiteError_ExporterSuspended = static_cast<prSuiteError>(0x8003000F), // the user paused the export
};

// ---- four-character codes ------------------------------------------------------------------------
constexpr PrFourCC prFourCC(char a, char b, char c, char d)
{
    return (static_cast<PrFourCC>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<PrFourCC>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<PrFourCC>(static_cast<unsigned char>(c)) << 8) | static_cast<PrFourCC>(static_cast<unsigned char>(d));
}

enum : PrPixelFormat {
    // 4 bytes per pixel: blue, green, red, alpha (characters b, g, r, p from the lowest byte up).
    PrPixelFormat_BGRA_4444_8u = 0x70726762,
    // 8 bytes per pixel: blue, green, red, alpha as unsigned 16-bit values 0 to 32768 (B, g, r, a).
    PrPixelFormat_BGRA_4444_16u = 0x61726742,
};

// ---- audio ---------------------------------------------------------------------------------------
enum : PrAudioChannelType {
    kPrAudioChannelType_Mono = 1,
    kPrAudioChannelType_Stereo = 2,
    kPrAudioChannelType_51 = 3, // six channels
};

enum : PrAudioSampleType { kPrAudioSampleType_32BitFloat = 6 };

// ---- rendering -----------------------------------------------------------------------------------
enum : PrRenderQuality { kPrRenderQuality_High = 3 };
enum : PrRenderCacheType { kRenderCacheType_None = 0 };

typedef enum PrPPixBufferAccess {
    PrPPixBufferAccess_ReadOnly = 0,
    PrPPixBufferAccess_WriteOnly = 1,
    PrPPixBufferAccess_ReadWrite = 2,
} PrPPixBufferAccess;

typedef struct prRect {
    csSDK_int32 top, left, bottom, right;
} prRect;

// What the exporter asks the host to render, members in the host's order.
typedef struct SequenceRender_ParamsRec {
    const PrPixelFormat* inRequestedPixelFormatArray;
    csSDK_int32 inRequestedPixelFormatArrayCount;
    csSDK_int32 inWidth;
    csSDK_int32 inHeight;
    csSDK_int32 inPixelAspectRatioNumerator;
    csSDK_int32 inPixelAspectRatioDenominator;
    PrRenderQuality inRenderQuality;
    csSDK_int32 inFieldType;
    csSDK_int32 inDeinterlace;
    PrRenderQuality inDeinterlaceQuality;
    csSDK_int32 inCompositeOnBlack;
} SequenceRender_ParamsRec;

typedef struct SequenceRender_GetFrameReturnRec {
    void* asyncCompletionData;
    csSDK_int32 returnVal;
    csSDK_int32 repeatCount;
    csSDK_int32 onMarker;
    PPixHand outFrame; // owned by the exporter until it disposes it through the PPix suite
} SequenceRender_GetFrameReturnRec;

// ---- source information (Export Info suite) ------------------------------------------------------
typedef enum PrExportSourceInfoSelector {
    kExportInfo_VideoWidth = 0,             // Int32
    kExportInfo_VideoHeight = 1,            // Int32
    kExportInfo_VideoFrameRate = 2,         // PrTime: ticks per frame
    kExportInfo_PixelAspectNumerator = 5,   // Int32
    kExportInfo_PixelAspectDenominator = 6, // Int32
    kExportInfo_AudioChannelsType = 8,      // Int32: a PrAudioChannelType
    kExportInfo_AudioSampleRate = 9,        // Float64
    kExportInfo_SourceHasAudio = 13,        // Bool
    kExportInfo_SourceHasVideo = 14,        // Bool
} PrExportSourceInfoSelector;

typedef enum PrParamType {
    kPrParamType_Int8 = 1,
    kPrParamType_Int16,
    kPrParamType_Int32,
    kPrParamType_Int64,
    kPrParamType_Float32,
    kPrParamType_Float64,
    kPrParamType_Bool,
    kPrParamType_PrTime,
} PrParamType;

typedef struct PrParam {
    PrParamType mType;
    union {
        csSDK_int8 mInt8;
        csSDK_int16 mInt16;
        csSDK_int32 mInt32;
        csSDK_int64 mInt64;
        float mFloat32;
        double mFloat64;
        csSDK_uint8 mBool;
        PrTime mPrTime;
    };
} PrParam;

// ---- export parameters (Export Param suite) ------------------------------------------------------
enum : exParamType {
    exParamType_int = 2,            // intValue
    exParamType_float = 3,          // floatValue
    exParamType_ticksFrameRate = 4, // timeValue: ticks per frame
    exParamType_ratio = 11,         // ratioValue
};

typedef struct exRatioValue {
    csSDK_int32 numerator;
    csSDK_int32 denominator;
} exRatioValue;

typedef union exOneParamValueRec {
    csSDK_int32 intValue;
    double floatValue;
    PrTime timeValue;
    exRatioValue ratioValue;
} exOneParamValueRec;

typedef struct exParamValues {
    csSDK_int32 structVersion;
    exOneParamValueRec rangeMin;
    exOneParamValueRec rangeMax;
    exOneParamValueRec value;
    prBool disabled;
    prBool hidden;
} exParamValues;

typedef struct exNewParamInfo {
    csSDK_int32 structVersion;
    char identifier[kPrMaxName];
    exParamType paramType;
    exParamFlags flags;
    exParamValues paramValues;
} exNewParamInfo;

// ---- records of the selectors --------------------------------------------------------------------

// The host's standard parameters, passed with every selector.
struct SPBasicSuite;
typedef struct exportStdParms {
    csSDK_int32 interfaceVer;
    SPBasicSuite* (*getSPBasicSuite)();
} exportStdParms;

// exSelStartup and exSelShutdown: the exporter describes itself.
typedef struct exExporterInfoRec {
    csSDK_uint32 fileType;
    prUTF16Char fileTypeName[kPrMaxName];
    prUTF16Char fileTypeDefaultExtension[kPrMaxName];
    csSDK_uint32 classID;
    csSDK_int32 exportReqIndex;
    prBool wantsNoProgressBar;
    prBool hideInUI;
    prBool doesNotSupportAudioOnly;
    prBool canExportVideo;
    prBool canExportAudio;
    prBool singleFrameOnly;
    csSDK_int32 interfaceVersion;
    prBool isCacheable;
} exExporterInfoRec;

// exSelBeginInstance, exSelEndInstance: privateData is the exporter's, kept by the host.
typedef struct exExporterInstanceRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
} exExporterInstanceRec;

typedef struct exGenerateDefaultParamRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
} exGenerateDefaultParamRec;

typedef struct exPostProcessParamsRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
} exPostProcessParamsRec;

typedef struct exParamChangedRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
    csSDK_int32 multiGroupIndex;
    char changedParamIdentifier[kPrMaxName];
    prBool rebuildAllParams;
} exParamChangedRec;

typedef struct exParamSummaryRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
    prBool exportAudio;
    prBool exportVideo;
    prUTF16Char videoSummary[kPrMaxName];
    prUTF16Char audioSummary[kPrMaxName];
    prUTF16Char bitrateSummary[kPrMaxName];
} exParamSummaryRec;

typedef struct exQueryOutputSettingsRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
    csSDK_int32 inMultiGroupIndex;
    prBool inExportVideo;
    prBool inExportAudio;
    csSDK_int32 outVideoWidth;
    csSDK_int32 outVideoHeight;
    PrTime outVideoFrameRate; // ticks per frame
    csSDK_int32 outVideoAspectNum;
    csSDK_int32 outVideoAspectDen;
    csSDK_int32 outVideoFieldType;
    double outAudioSampleRate;
    PrAudioSampleType outAudioSampleType;
    PrAudioChannelType outAudioChannelType;
    csSDK_uint32 outBitratePerSecond; // kilobits per second
    prBool outUseMaximumRenderPrecision;
} exQueryOutputSettingsRec;

typedef struct exDoExportRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
    prBool exportAudio;
    prBool exportVideo;
    PrTime startTime;
    PrTime endTime;
    csSDK_uint32 fileObject; // the output, named through the Export File suite
} exDoExportRec;

typedef struct exQueryExportFileExtensionRec {
    csSDK_uint32 exporterPluginID;
    csSDK_uint32 fileType;
    void* privateData;
    prUTF16Char outFileExtension[kPrMaxName];
} exQueryExportFileExtensionRec;

// ---- suites --------------------------------------------------------------------------------------

// Hands out the host suites by name and version; every acquire is matched by a release.
typedef struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, csSDK_int32 version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, csSDK_int32 version);
} SPBasicSuite;

#define kPrSDKAppInfoSuite "MediaCore App Info Suite"
enum { kPrSDKAppInfoSuiteVersion = 3 };
typedef enum PrAppInfoSelector {
    kAppInfo_AppFourCC = 0, // writes a PrFourCC
    kAppInfo_Version = 1,   // writes three csSDK_int32: major, minor, patch
} PrAppInfoSelector;
typedef struct PrSDKAppInfoSuite {
    prSuiteError (*GetAppInfo)(PrAppInfoSelector selector, void* appInfo);
} PrSDKAppInfoSuite;

#define kPrSDKMemoryManagerSuite "Premiere Memory Manager Suite"
enum { kPrSDKMemoryManagerSuiteVersion = 4 };
typedef struct PrSDKMemoryManagerSuite {
    PrMemoryPtr (*NewPtr)(csSDK_uint32 byteCount);      // contents undefined; null when refused
    PrMemoryPtr (*NewPtrClear)(csSDK_uint32 byteCount); // zeroed; null when refused
    void (*PrDisposePtr)(PrMemoryPtr ptr);
} PrSDKMemoryManagerSuite;

#define kPrSDKExportParamSuite "MediaCore Export Param Suite"
enum { kPrSDKExportParamSuiteVersion = 5 };
typedef struct PrSDKExportParamSuite {
    prSuiteError (*AddMultiGroup)(csSDK_uint32 exporterPluginID, csSDK_int32* outIndex);
    prSuiteError (*AddParamGroup)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex, const char* parentGroupID,
                                  const char* groupID, const prUTF16Char* groupName, prBool hidden, prBool disabled,
                                  prBool collapsed);
    prSuiteError (*AddParam)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex, const char* groupID,
                             const exNewParamInfo* param);
    // Names a parameter or a group.
    prSuiteError (*SetParamName)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex, const char* identifier,
                                 const prUTF16Char* name);
    prSuiteError (*GetParamValue)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex, const char* identifier,
                                  exParamValues* outValue);
    prSuiteError (*ChangeParam)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex, const char* identifier,
                                const exParamValues* value);
    prSuiteError (*ClearConstrainedValues)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex,
                                           const char* identifier);
    prSuiteError (*AddConstrainedValuePair)(csSDK_uint32 exporterPluginID, csSDK_int32 multiGroupIndex,
                                            const char* identifier, const exOneParamValueRec* value,
                                            const prUTF16Char* name);
    prSuiteError (*SetParamsVersion)(csSDK_uint32 exporterPluginID, csSDK_int32 version);
    prSuiteError (*GetParamsVersion)(csSDK_uint32 exporterPluginID, csSDK_int32* outVersion);
} PrSDKExportParamSuite;

#define kPrSDKExportProgressSuite "MediaCore Export Progress Suite"
enum { kPrSDKExportProgressSuiteVersion = 2 };
typedef struct PrSDKExportProgressSuite {
    prSuiteError (*SetProgressString)(csSDK_uint32 exporterPluginID, const prUTF16Char* text);
    // 0 to go on, exportReturn_Abort when the user cancelled, suiteError_ExporterSuspended when paused.
    prSuiteError (*UpdateProgressPercent)(csSDK_uint32 exporterPluginID, float progress);
    prSuiteError (*Reserved)(csSDK_uint32 exporterPluginID);
    // Blocks until the user resumes a paused export.
    prSuiteError (*WaitForResume)(csSDK_uint32 exporterPluginID);
} PrSDKExportProgressSuite;

#define kPrSDKExportFileSuite "MediaCore Export File Suite"
enum { kPrSDKExportFileSuiteVersion = 2 };
typedef struct PrSDKExportFileSuite {
    // Writes the output's path and a zero unit; ioPathLength: capacity in units without the
    // terminator, on return the path's length.
    prSuiteError (*GetPlatformPath)(csSDK_uint32 fileObject, csSDK_int32* ioPathLength, prUTF16Char* outPlatformPath);
} PrSDKExportFileSuite;

#define kPrSDKExportInfoSuite "MediaCore Export Info Suite"
enum { kPrSDKExportInfoSuiteVersion = 1 };
typedef struct PrSDKExportInfoSuite {
    prSuiteError (*GetExportSourceInfo)(csSDK_uint32 exporterPluginID, PrExportSourceInfoSelector key, PrParam* outInfo);
} PrSDKExportInfoSuite;

#define kPrSDKErrorSuite "Premiere Error Suite"
enum { kPrSDKErrorSuiteVersion = 3 };
typedef struct PrSDKErrorSuite {
    prSuiteError (*SetEventStringUnicode)(csSDK_uint32 eventType, const prUTF16Char* title,
                                          const prUTF16Char* description);
} PrSDKErrorSuite;

#define kPrSDKMarkerSuite "Marker Suite"
enum { kPrSDKMarkerSuiteVersion = 3 };
typedef struct PrSDKMarkerSuite {
    prSuiteError (*GetMarkerCount)(csSDK_uint32 exporterPluginID, csSDK_int32* outCount);
} PrSDKMarkerSuite;

#define kPrSDKPPixSuite "Premiere PPix Suite"
enum { kPrSDKPPixSuiteVersion = 1 };
typedef struct PrSDKPPixSuite {
    prSuiteError (*Dispose)(PPixHand frame);
    prSuiteError (*GetPixels)(PPixHand frame, PrPPixBufferAccess access, char** outPixels);
    prSuiteError (*GetBounds)(PPixHand frame, prRect* outBounds);
    prSuiteError (*GetRowBytes)(PPixHand frame, csSDK_int32* outRowBytes);
    prSuiteError (*GetPixelAspectRatio)(PPixHand frame, csSDK_uint32* outNumerator, csSDK_uint32* outDenominator);
    prSuiteError (*GetPixelFormat)(PPixHand frame, PrPixelFormat* outFormat);
} PrSDKPPixSuite;

#define kPrSDKSequenceAudioSuite "MediaCore Sequence Audio Suite"
enum { kPrSDKSequenceAudioSuiteVersion = 1 };
typedef struct PrSDKSequenceAudioSuite {
    prSuiteError (*MakeAudioRenderer)(csSDK_uint32 exporterPluginID, PrTime startTime, PrAudioChannelType channelType,
                                      PrAudioSampleType sampleType, float sampleRate, csSDK_uint32* outAudioRenderID);
    prSuiteError (*ReleaseAudioRenderer)(csSDK_uint32 exporterPluginID, csSDK_uint32 audioRenderID);
    // The next frameCount samples of every channel, one float buffer per channel.
    prSuiteError (*GetAudio)(csSDK_uint32 audioRenderID, csSDK_uint32 frameCount, float** outBuffers, char lastBuffer);
    prSuiteError (*ResetAudioToBeginning)(csSDK_uint32 audioRenderID);
    // The largest block GetAudio delivers for the given frame duration.
    prSuiteError (*GetMaxBlip)(csSDK_uint32 audioRenderID, PrTime ticksPerFrame, csSDK_int32* outMaxBlipSize);
} PrSDKSequenceAudioSuite;

#define kPrSDKSequenceRenderSuite "MediaCore Sequence Render Suite"
enum { kPrSDKSequenceRenderSuiteVersion = 4 };
typedef struct PrSDKSequenceRenderSuite {
    prSuiteError (*MakeVideoRenderer)(csSDK_uint32 exporterPluginID, csSDK_uint32* outVideoRenderID,
                                      PrTime inTicksPerFrame);
    prSuiteError (*ReleaseVideoRenderer)(csSDK_uint32 exporterPluginID, csSDK_uint32 videoRenderID);
    prSuiteError (*RenderVideoFrame)(csSDK_uint32 videoRenderID, PrTime inTime, SequenceRender_ParamsRec* inRenderParams,
                                     PrRenderCacheType inCacheFlags, SequenceRender_GetFrameReturnRec* outFrame);
} PrSDKSequenceRenderSuite;

#define kPrSDKTimeSuite "Premiere Time Suite"
enum { kPrSDKTimeSuiteVersion = 1 };
typedef struct PrSDKTimeSuite {
    prSuiteError (*GetTicksPerSecond)(PrTime* outTicksPerSecond);
    prSuiteError (*GetTicksPerAudioSample)(float inSampleRate, PrTime* outTicksPerSample);
} PrSDKTimeSuite;

// ---- the entry point -----------------------------------------------------------------------------
// An exporter module exports exactly this function, with C linkage and default visibility.
typedef prMALError (*ExportEntryFunc)(csSDK_int32 selector, exportStdParms* stdParms, void* param1, void* param2);
#define kPrExportEntryName "xSDKExport"

} // extern "C"
