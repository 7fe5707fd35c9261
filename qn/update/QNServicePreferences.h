#pragma once

#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"

#include <memory>
#include <string>

namespace qn {

class SoftwareUpdater;

// The addresses of the maker's services, kept in the settings document. Both are empty by
// default, and then the program contacts no one: no update check, and a crash report can only be
// shown. Written only once one is set, so a document without them keeps its form.
class ServicePreferences : public zk::ParamContainer
{
public:
    explicit ServicePreferences(const std::string& parentPath);
    ~ServicePreferences() override;

    // Hands the addresses to the updater and to the crash reporting.
    void apply(SoftwareUpdater& updater) const;

    // The base of the update feed's address, an https address ("/" between it and the feed's file
    // is added when missing).
    std::shared_ptr<zk::Param<std::string>> updateBaseAddress;
    // Where crash reports are posted, an https address.
    std::shared_ptr<zk::Param<std::string>> crashReportAddress;
};

} // namespace qn
