/*
 * Runs a pass's frame through the FFGLPlugin it owns. update stores the time, and render hands it
 * to the plug-in through prepareFrame, draws between begin and end, and turns the output over when
 * the plug-in's orientation differs.
 */
#include "ZKFFGLPass.h"

#include "ZKEffect.h"
#include "ZKGenerator.h"
#include "ZKMixer.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

namespace zk {

template <typename Base>
FFGLPass<Base>::FFGLPass(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance, int numInputs)
    : Base(numInputs)
{
    // Noted before the move empties the pointer; attach logs an error when there is no instance.
    const bool hasInstance = instance != nullptr;
    plugin.reset(new FFGLPlugin(manager, std::move(instance)));
    if (hasInstance)
        plugin->attach(this);
}

template <typename Base>
FFGLPass<Base>::~FFGLPass()
{
    // Takes the plug-in's parameters off the pass while the base part still exists. The flag must
    // be set before the reset, since release reads it.
    plugin->detach();
    plugin->setDeinstantiateOnRelease(true);
    plugin.reset();
}

template <typename Base>
bool FFGLPass<Base>::update(const TimeInfo& info)
{
    timeInfo = info;
    return Base::update(info);
}

template <typename Base>
std::string FFGLPass<Base>::getUniqueId() const
{
    // An empty text means no instance or nothing to tell, so the base answers.
    std::string text = plugin->getUniqueId();
    return text.empty() ? Base::getUniqueId() : text;
}

template <typename Base>
std::string FFGLPass<Base>::getDisplayName() const
{
    std::string text = plugin->getDisplayName();
    return text.empty() ? Base::getDisplayName() : text;
}

template <typename Base>
std::string FFGLPass<Base>::getDescription() const
{
    std::string text = plugin->getDescription();
    return text.empty() ? Base::getDescription() : text;
}

template <typename Base>
void FFGLPass<Base>::release()
{
    plugin->release();
    Base::release();
}

template <typename Base>
void FFGLPass<Base>::resized(int newWidth, int newHeight)
{
    plugin->resized(newWidth, newHeight);
    Base::resized(newWidth, newHeight);
}

template <typename Base>
bool FFGLPass<Base>::init(Renderer& renderer)
{
    if (!plugin->init(renderer, this->width, this->height))
        return false;
    return Base::init(renderer);
}

template <typename Base>
bool FFGLPass<Base>::prepareFrame()
{
    return plugin->prepareForRender(timeInfo);
}

template <typename Base>
bool FFGLPass<Base>::render(Renderer& renderer)
{
    if (!prepareFrame())
        return false;
    // A plug-in loaded in place of the first one has no GL instance yet: initialise again.
    if (this->isInitialized() && !plugin->isInstantiated())
        this->resetState();
    if (!this->begin(renderer))
        return false;
    // The local list hides the member, hence this->. Empty inputs are kept so that the positions
    // still match the plug-in's input numbers.
    std::vector<TextureRef> inputs;
    for (int i = 0; i < this->numInputs && i < Base::MAX_INPUTS; ++i)
        inputs.push_back(this->inputs[static_cast<size_t>(i)]);
    const bool processed = plugin->render(renderer, inputs);
    this->end(renderer);
    // Runs after end, on the finished texture; the inputs were turned over by FFGLPlugin::render.
    if (plugin->isFlippingTextures() && this->output)
        this->output = Texture::flipY(renderer, *this->output);
    return processed;
}

template <typename Base>
XmlNode* FFGLPass<Base>::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Base::writeStateDerived(pool, force);
    if (element)
        plugin->appendAndWrite(element, pool, true);
    return element;
}

template <typename Base>
void FFGLPass<Base>::readStateDerived(const XmlNode* node)
{
    // The plug-in goes first, since reading it may load another instance and exchange the
    // parameters on the pass.
    XmlCapable::findAndRead(node, *plugin);
    Base::readStateDerived(node);
}

// The bodies live in this .cpp and the headers declare extern templates, so a further base kind
// needs its own line here to link.
template class FFGLPass<Effect>;
template class FFGLPass<Generator>;
template class FFGLPass<Mixer>;

} // namespace zk
