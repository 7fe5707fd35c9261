#include "qn/update/QNServicePreferences.h"

#include "qn/app/QNCrashReporting.h"
#include "qn/update/QNSoftwareUpdater.h"

namespace qn {

ServicePreferences::ServicePreferences(const std::string& parentPath) : zk::ParamContainer("ServicePreferences", false)
{
    setPathByParent(parentPath, getName());
    updateBaseAddress = addParamString("Update Base Address", "", true);
    crashReportAddress = addParamString("Crash Report Address", "", true);
}

ServicePreferences::~ServicePreferences()
{
    crashReportAddress.reset();
    updateBaseAddress.reset();
}

void ServicePreferences::apply(SoftwareUpdater& updater) const
{
    updater.setBaseAddress(updateBaseAddress->getValue());
    CrashReporting::setReportAddress(crashReportAddress->getValue());
}

} // namespace qn
