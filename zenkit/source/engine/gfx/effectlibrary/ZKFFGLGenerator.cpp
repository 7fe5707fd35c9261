#include "gfx/effectlibrary/ZKFFGLGenerator.h"

#include "core/ZKFile.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

namespace zk {

FFGLGenerator::FFGLGenerator(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance)
{
    const bool hasInstance = instance != nullptr;
    plugin.reset(new FFGLPlugin(manager, std::move(instance)));
    if (hasInstance)
        plugin->attach(this);
}

FFGLGenerator::~FFGLGenerator()
{
    plugin->detach();
    plugin->setDeinstantiateOnRelease(true);
    plugin.reset();
}

bool FFGLGenerator::update(const TimeInfo& info)
{
    timeInfo = info;
    return Generator::update(info);
}

std::string FFGLGenerator::getUniqueId() const
{
    std::string text = plugin->getUniqueId();
    return text.empty() ? Generator::getUniqueId() : text;
}

std::string FFGLGenerator::getDisplayName() const
{
    std::string text = plugin->getDisplayName();
    return text.empty() ? Generator::getDisplayName() : text;
}

std::string FFGLGenerator::getDescription() const
{
    std::string text = plugin->getDescription();
    return text.empty() ? Generator::getDescription() : text;
}

File FFGLGenerator::getPluginFile() const
{
    return plugin->getPluginFile();
}

void FFGLGenerator::release()
{
    plugin->release();
    Generator::release();
}

void FFGLGenerator::resized(int newWidth, int newHeight)
{
    plugin->resized(newWidth, newHeight);
    Generator::resized(newWidth, newHeight);
}

bool FFGLGenerator::init(Renderer& renderer)
{
    return plugin->init(renderer, width, height) && Generator::init(renderer);
}

bool FFGLGenerator::render(Renderer& renderer)
{
    if (!plugin->prepareForRender(timeInfo))
        return false;
    // A plug-in loaded in place of the first one has no GL instance yet: initialise again.
    if (isInitialized() && !plugin->isInstantiated())
        resetState();
    if (!begin(renderer))
        return false;
    const bool drawn = plugin->render(renderer);
    end(renderer);
    if (plugin->isFlippingTextures() && output)
        output = Texture::flipY(renderer, *output);
    return drawn;
}

XmlNode* FFGLGenerator::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Generator::writeStateDerived(pool, force);
    if (element)
        plugin->appendAndWrite(element, pool, true);
    return element;
}

void FFGLGenerator::readStateDerived(const XmlNode* node)
{
    XmlCapable::findAndRead(node, *plugin);
    Generator::readStateDerived(node);
}

} // namespace zk
