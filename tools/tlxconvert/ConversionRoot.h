#pragma once

// The library root a headless conversion runs in, with the application's codecs (Motion JPEG
// through TurboJPEG): task manager, default parameters, video formats, render passes and video
// sources on an EGL surfaceless primary context.

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "ZKVideoSourceManager.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace tlx {

class ConversionRoot
{
public:
    ConversionRoot()
    {
        // The application's own codecs (Motion JPEG through TurboJPEG) join the root it makes.
        zk::installCoreExtSeams();
        zk::TaskManager::Instance(uint8_t(std::clamp(std::thread::hardware_concurrency(), 2u, 64u)));
        zk::Thread::setMessageThreadID(zk::currentThreadID());
        root = zk::Zenkit::create(0x04 | zk::Zenkit::DEFAULT_PARAMS_BIT | zk::Zenkit::VIDEO_FORMATS_BIT |
                                  zk::Zenkit::RENDER_PASSES_BIT | zk::Zenkit::VIDEO_SOURCES_BIT);
        ok = root->setup() && root->init(nullptr);
        if (ok)
            root->getVideoSourceManager()->init(false);
    }
    ~ConversionRoot()
    {
        root->release();
        root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        zk::removeCoreExtSeams();
    }
    ConversionRoot(const ConversionRoot&) = delete;
    ConversionRoot& operator=(const ConversionRoot&) = delete;

    std::shared_ptr<zk::Context> primary() const { return root->getContextManager()->getPrimaryContext(); }

    zk::Zenkit* root = nullptr;
    bool ok = false;
};

} // namespace tlx
