#include "gfx/monitor_strategies/ZKGPUQueries.h"

#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"

#include <limits>

namespace zk {

namespace {

class CurrentContextQueries final : public GPUQueries
{
public:
    bool isExtensionAvailable(const std::string& name) const override { return zk::isExtensionAvailable(name); }
    bool isIntel() const override { return GfxInfo::ZK_GFX_CARD_IS_INTEL; }
    std::string getRenderer() const override { return GfxInfo::ZK_GL_RENDERER; }

    std::optional<int32_t> getInteger(uint32_t name) const override
    {
        // Without a current context the dispatch goes nowhere and the value stays as it was; a
        // refused name leaves it too. The GL error state is not read: it belongs to the code that
        // made the error, which would otherwise lose it here.
        constexpr GLint untouched = std::numeric_limits<GLint>::min();
        GLint value = untouched;
        glGetIntegerv(static_cast<GLenum>(name), &value);
        if (value == untouched)
            return std::nullopt;
        return static_cast<int32_t>(value);
    }
};

} // namespace

const GPUQueries& GPUQueries::currentContext()
{
    static const CurrentContextQueries queries;
    return queries;
}

} // namespace zk
