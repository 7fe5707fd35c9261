/*
 * Answers the host's start-up, shutdown, begin-instance, end-instance and file-extension
 * selectors, and routes each selector number to its handler. Start-up describes the exporter and
 * sets up the process-wide library root, which shutdown takes down. Begin-instance builds an
 * ExportSettings in host memory, fills it with suites and leaves its address in privateData, where
 * later selectors find it. End-instance undoes this in reverse: the memory suite is acquired first
 * and released last, because the record itself lies in its memory.
 */
#include "TlxExport.h"

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKSystemMonitor.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "codec/ZKVideoCodecInfo.h"

#include <new>

namespace tlxexport {

namespace {

// Task manager and video-format manager.
constexpr uint32_t kRootConfiguration = 0x80 | 0x04;
constexpr PrFourCC kAfterEffects = prFourCC('F', 'X', 'T', 'C');

// Null when the host refuses the suite. Each suite obtained must be given back by ReleaseSuite
// with the same name and version. The host hands out a const pointer, hence the cast.
template <typename Suite>
Suite* acquireSuite(SPBasicSuite* basic, const char* name, csSDK_int32 version)
{
    const void* suite = nullptr;
    if (basic->AcquireSuite(name, version, &suite) != kSPNoError)
        return nullptr;
    return static_cast<Suite*>(const_cast<void*>(suite));
}

// Null when there are no parameters or no getter, so callers need only one check.
SPBasicSuite* basicSuite(exportStdParms* stdParms)
{
    return stdParms && stdParms->getSPBasicSuite ? stdParms->getSPBasicSuite() : nullptr;
}

} // namespace

const ExportEnvironment& ExportEnvironment::standard()
{
    // Built on first use and kept until the process ends, so records can hold its address. Both of
    // its functions are empty.
    static const ExportEnvironment environment;
    return environment;
}

prMALError exSDKStartup(exportStdParms* stdParms, exExporterInfoRec* info)
{
    if (!stdParms || stdParms->interfaceVer < 8 || !info)
        return exportReturn_InternalError;

    // The application check is skipped when the host lacks either suite. The suite is released
    // before the decision, so a refusal leaves nothing acquired.
    if (SPBasicSuite* basic = basicSuite(stdParms)) {
        if (auto* appInfo = acquireSuite<PrSDKAppInfoSuite>(basic, kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion)) {
            // Starts at zero, so a query that fails matches no application and start-up goes on.
            PrFourCC application = 0;
            csSDK_int32 version[3] = {};
            appInfo->GetAppInfo(kAppInfo_AppFourCC, &application);
            appInfo->GetAppInfo(kAppInfo_Version, version);
            basic->ReleaseSuite(kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion);
            if (application == kAfterEffects)
                return exportReturn_IncompatibleApp;
        }
    }

    info->fileType = prFourCC('T', 'L', 'X', '3');
    copyConvertStringLiteralIntoUTF16(L"TLX 3", info->fileTypeName);
    copyConvertStringLiteralIntoUTF16(L"mov", info->fileTypeDefaultExtension);
    info->classID = prFourCC('T', 'L', 'X', 'C');
    info->exportReqIndex = 0;
    info->wantsNoProgressBar = 0;
    info->hideInUI = 0;
    info->doesNotSupportAudioOnly = 1;
    info->canExportVideo = 1;
    info->canExportAudio = 1;
    info->singleFrameOnly = 0;
    info->interfaceVersion = 6;
    info->isCacheable = 0;

    // A second start-up keeps the root the first one set up.
    if (!zk::Zenkit::getInstanceWithoutCreating())
        zk::Zenkit::create(kRootConfiguration)->setup();
    return exportReturn_ErrNone;
}

// Without a root this does nothing, so a shutdown after a failed start-up, or a second one, still
// answers success.
prMALError exSDKShutdown()
{
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating()) {
        root->release();
        root->shutdown();
        // The module may be unloaded next: nothing of the root may outlive this call.
        zk::Zenkit::deleteInstance();
    }
    return exportReturn_ErrNone;
}

// Acquires the memory suite, builds the record in a block from it, then collects the other suites.
// The record keeps only the address of the environment, which must therefore outlive the instance.
prMALError exSDKBeginInstance(exportStdParms* stdParms, exExporterInstanceRec* instance,
                              const ExportEnvironment& environment)
{
    SPBasicSuite* basic = basicSuite(stdParms);
    if (!basic || !instance)
        return exportReturn_ErrMemory;
    auto* memory =
        acquireSuite<PrSDKMemoryManagerSuite>(basic, kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
    if (!memory)
        return exportReturn_ErrMemory;
    void* block = memory->NewPtrClear(static_cast<csSDK_uint32>(sizeof(ExportSettings)));
    if (!block) {
        basic->ReleaseSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
        return exportReturn_ErrMemory;
    }
    // Zeroed memory alone is not a record: the constructor sets defaults such as the 1:1 pixel
    // aspect and brings the atomic flag and the owning pointers to life. As it is placement new,
    // the destructor must be called by hand in exSDKEndInstance.
    auto* settings = new (block) ExportSettings();
    settings->basic = basic;
    settings->memory = memory;
    settings->environment = &environment;
    // A suite the host lacks stays null; the selectors that need it check.
    settings->exportParam = acquireSuite<PrSDKExportParamSuite>(basic, kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion);
    settings->exportProgress =
        acquireSuite<PrSDKExportProgressSuite>(basic, kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
    settings->exportFile = acquireSuite<PrSDKExportFileSuite>(basic, kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion);
    settings->exportInfo = acquireSuite<PrSDKExportInfoSuite>(basic, kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion);
    settings->error = acquireSuite<PrSDKErrorSuite>(basic, kPrSDKErrorSuite, kPrSDKErrorSuiteVersion);
    settings->marker = acquireSuite<PrSDKMarkerSuite>(basic, kPrSDKMarkerSuite, kPrSDKMarkerSuiteVersion);
    settings->ppix = acquireSuite<PrSDKPPixSuite>(basic, kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
    settings->sequenceAudio =
        acquireSuite<PrSDKSequenceAudioSuite>(basic, kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion);
    settings->sequenceRender =
        acquireSuite<PrSDKSequenceRenderSuite>(basic, kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion);
    settings->time = acquireSuite<PrSDKTimeSuite>(basic, kPrSDKTimeSuite, kPrSDKTimeSuiteVersion);
    // Set only once the record is complete; the failing paths above leave privateData untouched.
    instance->privateData = settings;
    return exportReturn_ErrNone;
}

prMALError exSDKEndInstance(exportStdParms* stdParms, exExporterInstanceRec* instance)
{
    SPBasicSuite* basic = basicSuite(stdParms);
    auto* settings = instance ? static_cast<ExportSettings*>(instance->privateData) : nullptr;
    // An instance that never got a record, or has already ended, has nothing to release and counts
    // as success.
    if (!basic || !settings)
        return exportReturn_ErrNone;
    SPErr result = kSPNoError;
    // Suites that came back null at begin-instance were never acquired, so they must not be
    // released.
    auto release = [&](const void* suite, const char* name, csSDK_int32 version) {
        if (suite)
            result = basic->ReleaseSuite(name, version);
    };
    release(settings->exportParam, kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion);
    release(settings->exportProgress, kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
    release(settings->exportFile, kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion);
    release(settings->exportInfo, kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion);
    release(settings->error, kPrSDKErrorSuite, kPrSDKErrorSuiteVersion);
    release(settings->marker, kPrSDKMarkerSuite, kPrSDKMarkerSuiteVersion);
    release(settings->ppix, kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
    release(settings->sequenceAudio, kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion);
    release(settings->sequenceRender, kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion);
    release(settings->time, kPrSDKTimeSuite, kPrSDKTimeSuiteVersion);
    // Copied out first, since the record can no longer be read once its destructor has run, and
    // its block still has to be disposed through this suite.
    PrSDKMemoryManagerSuite* memory = settings->memory;
    // An export closes its writer; one left by an export that never finished closes here.
    settings->~ExportSettings();
    if (memory) {
        memory->PrDisposePtr(reinterpret_cast<PrMemoryPtr>(settings));
        result = basic->ReleaseSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
    }
    // Keeps a repeated end-instance from reaching the disposed record.
    instance->privateData = nullptr;
    return result;
}

prMALError exSDKFileExtension(exportStdParms*, exQueryExportFileExtensionRec* record)
{
    if (record)
        copyConvertStringLiteralIntoUTF16(L"mov", record->outFileExtension);
    return exportReturn_ErrNone;
}

// The selector alone decides what type the record pointer is cast to; nothing checks it, so number
// and type must match the host's interface. The environment matters only at begin-instance, and
// later selectors reach it through the instance's record.
prMALError dispatch(csSDK_int32 selector, exportStdParms* stdParms, void* record, const ExportEnvironment& environment)
{
    switch (selector) {
    case exSelStartup: return exSDKStartup(stdParms, static_cast<exExporterInfoRec*>(record));
    case exSelShutdown: return exSDKShutdown();
    case exSelBeginInstance:
        return exSDKBeginInstance(stdParms, static_cast<exExporterInstanceRec*>(record), environment);
    case exSelGenerateDefaultParams:
        return exSDKGenerateDefaultParams(stdParms, static_cast<exGenerateDefaultParamRec*>(record));
    case exSelPostProcessParams: return exSDKPostProcessParams(stdParms, static_cast<exPostProcessParamsRec*>(record));
    case exSelValidateParamChanged:
        return exSDKValidateParamChanged(stdParms, static_cast<exParamChangedRec*>(record));
    case exSelGetParamSummary: return exSDKGetParamSummary(stdParms, static_cast<exParamSummaryRec*>(record));
    case exSelEndInstance: return exSDKEndInstance(stdParms, static_cast<exExporterInstanceRec*>(record));
    case exSelExport: return exSDKExport(stdParms, static_cast<exDoExportRec*>(record));
    case exSelQueryExportFileExtension:
        return exSDKFileExtension(stdParms, static_cast<exQueryExportFileExtensionRec*>(record));
    case exSelQueryOutputSettings:
        return exSDKQueryOutputSettings(stdParms, static_cast<exQueryOutputSettingsRec*>(record));
    // Accepted without doing anything, whereas unknown selectors are answered as unsupported.
    case 14: return exportReturn_ErrNone;
    default: return exportReturn_Unsupported;
    }
}

} // namespace tlxexport
