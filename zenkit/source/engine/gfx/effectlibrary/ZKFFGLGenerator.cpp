/*
 * Hands ownership of the plug-in instance to the shared FFGL pass, and answers the file query from
 * that plug-in.
 */
#include "gfx/effectlibrary/ZKFFGLGenerator.h"

#include "core/files/ZKFile.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

namespace zk {

FFGLGenerator::FFGLGenerator(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance)
    : FFGLPass<Generator>(manager, std::move(instance), 0)
{
}

File FFGLGenerator::getPluginFile() const
{
    return plugin->getPluginFile();
}

} // namespace zk
