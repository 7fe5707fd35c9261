#pragma once

#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"

#include <memory>
#include <string>

namespace tarnel {
namespace preferences {

// The conversion's own preferences in the settings document: where converted files go unless
// a target says otherwise. Always written, without a "storage" attribute.
class Conversion : public zk::ParamContainer
{
public:
    explicit Conversion(const std::string& parentPath);
    ~Conversion() override;

    // Defaults to the user documents folder, taken (and made) once at construction.
    std::shared_ptr<zk::Param<std::string>> conversionOutputPath;
};

} // namespace preferences
} // namespace tarnel
