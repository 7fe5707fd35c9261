#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zk {

// The questions about the GL implementation that the GPU-monitor strategies ask: extensions,
// vendor family, renderer name and vendor-specific integers. The standard answers come from the
// graphics information and the context current on the calling thread; tests answer them without
// a context.
class GPUQueries
{
public:
    virtual ~GPUQueries() = default;

    virtual bool isExtensionAvailable(const std::string& name) const = 0;
    // The GL vendor is Intel.
    virtual bool isIntel() const = 0;
    // The GL renderer string ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD Radeon ...").
    virtual std::string getRenderer() const = 0;
    // glGetIntegerv(name) on the current context; nothing when no context is current on this
    // thread or GL refuses the name.
    virtual std::optional<int32_t> getInteger(uint32_t name) const = 0;

    // The current context's answers. Lives for the whole process.
    static const GPUQueries& currentContext();
};

} // namespace zk
