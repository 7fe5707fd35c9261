#pragma once

#include "ZKRenderPassChain.h"

#include <memory>

namespace zk {

// Helpers for owners that build chains of their own passes (capture inputs, sources).
class RenderPassChainUtils
{
public:
    // The chain's pass named T::classType() when it is a T; otherwise a new T appended to the
    // chain. Lookup and append happen under the chain's lock, so two callers get the same pass.
    template <typename T>
    static std::shared_ptr<T> getRenderPassByNameOrCreate(RenderPassChain& chain)
    {
        ScopedLock guard(chain.lock);
        if (auto found = std::dynamic_pointer_cast<T>(chain.getRenderPassByName(T::classType())))
            return found;
        std::shared_ptr<T> made(new T(), GfxObjectDeleter());
        if (!chain.append(made))
            return nullptr;
        return made;
    }
};

} // namespace zk
