#pragma once

// The dynamic-loader side of FFGL plug-ins: the process-wide table of opened plug-in libraries
// with their reference counts, and the instance class that opens, initialises and releases them.
//
// The table is guarded by its own lock ("FFGL plugin libraries"): plug-in folders are scanned
// off the render thread while passes load and unload plug-ins elsewhere. Opening and closing a
// library happen under it, so two loads of one path always share one handle.

#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zk {

// One opened plug-in library and the number of instances using it.
struct OSXPluginLib
{
    void* handle = nullptr;
    int32_t referenceCount = 0;
};

// A copy of the table entry for exactly this path, or none.
std::optional<OSXPluginLib> getLib(const std::string& path);
// Erases the entry (the library stays open); false when there was none.
bool removeLib(const std::string& path);

class OSXPluginInstance : public FFGLPluginInstance
{
public:
    OSXPluginInstance() = default;
    // Reports an instance destroyed while it still holds its library.
    ~OSXPluginInstance() override;

    bool load(const char* path) override;
    bool unload() override;

    void* getLibraryHandle() const { return libraryHandle; }

private:
    bool loadLib(const std::string& path);
    bool unloadLib(const std::string& path);

    void* libraryHandle = nullptr;
};

} // namespace zk
