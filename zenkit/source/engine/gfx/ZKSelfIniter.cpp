/*
 * Checks the size on each call, ahead of the remembered result, so an initialised object whose
 * size drops to zero answers false.
 */
#include "gfx/ZKSelfIniter.h"

namespace zk {

bool SelfIniter::begin(Renderer& renderer)
{
    if (getWidth() < 1 || getHeight() < 1)
        return false;
    if (initialised)
        return !initFailed;
    const bool ok = init(renderer);
    initFailed = !ok;
    initialised = true;
    return ok;
}

} // namespace zk
