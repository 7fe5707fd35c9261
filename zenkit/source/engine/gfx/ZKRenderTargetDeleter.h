#pragma once

#include <memory>

namespace zk {

class GfxObject;
class RenderTarget;

// Releases and deletes any GPU object (a render target, a pass) under a context of the share
// group, as RenderTargetDeleter does below; the manager frees it only when no such context can be
// had here.
struct ShareGroupDeleter
{
    void operator()(GfxObject* object) const;
};

// Frees a render target under a context of the share group: with the primary context (or one
// sharing with it) current here, at once; else with the secondary context selected for the moment. When neither can be had
// the target goes to the GPU-object manager, which frees it on the render thread.
struct RenderTargetDeleter
{
    void operator()(RenderTarget* target) const;
};

using RenderTargetPtr = std::unique_ptr<RenderTarget, RenderTargetDeleter>;

} // namespace zk
