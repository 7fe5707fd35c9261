// The module's one door: every selector of the host passes here, and nothing is thrown through it.

#include "TlxExport.h"

#include "core/ZKLogger.h"

#include <exception>

extern "C" __attribute__((visibility("default"))) prMALError xSDKExport(csSDK_int32 selector,
                                                                         exportStdParms* stdParms, void* param1,
                                                                         void* /*param2*/) noexcept
{
    try {
        return tlxexport::dispatch(selector, stdParms, param1, tlxexport::ExportEnvironment::standard());
    } catch (const std::exception& e) {
        zk::logPrint(zk::ERROR, "TlxExport: selector %d failed: %s", static_cast<int>(selector), e.what());
    } catch (...) {
        zk::logPrint(zk::ERROR, "TlxExport: selector %d failed.", static_cast<int>(selector));
    }
    return exportReturn_InternalError;
}
