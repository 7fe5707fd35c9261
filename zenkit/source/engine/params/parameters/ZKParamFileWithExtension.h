#pragma once

#include "core/files/ZKFile.h"
#include "params/parameters/ZKParameter.h"

#include <string>
#include <vector>

namespace zk {

// A file parameter that also carries the file extensions the thing it controls can open, exactly
// as the filler gave them (case and dots kept, duplicates allowed). The list is not saved and
// setting a value does not consult it.
class ParamFileWithExtension : public Parameter<File>
{
public:
    ParamFileWithExtension(const std::string& name, const File& defaultFile);
    ~ParamFileWithExtension() override;

    void enableExtensionSupport(const char* extension);
    // Removes every entry equal to it (byte-exact), keeping the order of the rest.
    void disableExtensionSupport(const char* extension);
    bool isExtensionSupported(const char* extension) const;
    size_t getNumSupportedExtensions() const { return extensions.size(); }
    // Null when the index is not below the count.
    const char* getSupportedExtension(size_t index) const;

private:
    std::vector<std::string> extensions;
};

} // namespace zk
