/*
 * Renders frames into a texture instead of showing them. The size lives in two range parameters,
 * read through pixelsOf, and a change of either reaches the listeners by way of valueChanged.
 * beginRender makes and pushes a target of that size; endRender pops it and moves its texture into
 * outputTexture, so the previous frame stays readable until the new one is finished. The static
 * functions at the end let the device manager list the type and build devices from XML.
 */
#include "qn/shell/QNVirtualOutputDevice.h"

#include "core/ZKLogger.h"
#include "core/text/ZKHash.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "qn/output/QNOutputDeviceDescription.h"
#include "qn/output/QNOutputDeviceManager.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleConcepts.h"
#include "params/style/ZKStyleManager.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <utility>

namespace qn {

namespace {

const uint64_t virtualTypeId = zk::hashFromString("Virtual");

// The whole attribute as a decimal int: saved state is outside input, and "12px" or a number
// past int are no sizes.
zk::optional<int> readInteger(const zk::XmlNode& node, const char* name)
{
    const zk::XmlAttribute* attribute = node.first_attribute(name);
    if (attribute == nullptr)
        return {};
    const char* begin = attribute->value();
    const char* end = begin + attribute->value_size();
    int value = 0;
    // from_chars stops at the first character that is no digit, so "12px" leaves at short of end
    // and is refused. An empty value, a leading space or a plus sign fails too.
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end || at == begin)
        return {};
    return value;
}

// The parameter's whole pixels within its range: its value may come from saved state unclamped,
// or be NaN.
int pixelsOf(const zk::ParamRange& param)
{
    const zk::ValueRange<double> range = param.getMinMaxRange();
    double value = param.getValue();
    // Written as a negation so that NaN, for which each comparison is false, also becomes the
    // minimum.
    if (!(value >= range.min))
        value = range.min;
    if (value > range.max)
        value = range.max;
    // The bounds keep the cast defined, as a double outside int's range must not be converted. The
    // fraction is cut off: 1920.9 gives 1920.
    return int(std::clamp(value, 1.0, double(std::numeric_limits<int>::max())));
}

zk::ParamView sizeView()
{
    return zk::ParamView(style::getClass(style::SPINNER))
        .with<style::display_units>(style::DisplayUnits(1))
        .with<style::num_decimals>(0)
        .with<style::value_increment>(1.0);
}

} // namespace

VirtualOutputDevice::VirtualOutputDevice(const std::string& name, int w, int h)
    : OutputDevice(nodeName, "Virtual" + name), params(std::make_shared<zk::ParamContainer>("Params", false))
{
    OutputDevice::setName(name);
    setTypeDisplayName("Virtual Output");
    const zk::ValueRange<double> range(1.0, double(zk::GfxInfo::ZK_MAX_TEXTURE_SIZE));
    const zk::ParamView view = sizeView();
    width = params->addParamRange("Width", double(w), range, false);
    width->addListener(*this, false);
    params->setViewForParam(width, view, false);
    height = params->addParamRange("Height", double(h), range, false);
    height->addListener(*this, false);
    params->setViewForParam(height, view, false);
}

VirtualOutputDevice::~VirtualOutputDevice()
{
    // getParams hands out shared ownership, so the parameters can outlive the device and must not
    // keep a listener that is gone.
    width->removeListener(*this);
    height->removeListener(*this);
    outputTexture.reset();
    renderTarget.release();
}

uint64_t VirtualOutputDevice::getTypeId()
{
    return virtualTypeId;
}

zk::XmlNode* VirtualOutputDevice::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = OutputDevice::writeStateDerived(pool, force);
    // The parameter values are written as they are, not the whole pixels that getWidth and
    // getHeight return.
    element->append_attribute(zk::createAttribute(pool, "width", width->getValue()));
    element->append_attribute(zk::createAttribute(pool, "height", height->getValue()));
    return element;
}

void VirtualOutputDevice::readStateDerived(const zk::XmlNode* node)
{
    OutputDevice::readStateDerived(node);
    if (node == nullptr)
        return;
    // Written as doubles: a whole number in either form is taken.
    for (auto [name, param] : { std::pair{ "width", width.get() }, std::pair{ "height", height.get() } })
        if (const auto value = zk::readFirstAttribute<double>(node, name))
            if (std::isfinite(*value) && *value == std::trunc(*value))
            {
                // A value of 0 becomes the minimum of 1, while 1920.5 never gets here and leaves
                // the parameter alone. The inner max keeps the upper bound from falling below the
                // lower, which std::clamp does not allow.
                const zk::ValueRange<double> range = param->getMinMaxRange();
                param->setValue(std::clamp(*value, range.min, std::max(range.min, range.max)), zk::ValueChangeInfo());
            }
}

zk::PreallocationConfig VirtualOutputDevice::getPreallocationConfig() const
{
    zk::PreallocationConfig config;
    const zk::TextureConfig texture(uint64_t(getWidth()), uint64_t(getHeight()), *zk::DEFAULT_COLOR_FMT);
    config.addTextureConfig(texture);
    // Counted twice because two such textures can exist at once: the one being rendered and the
    // last output, which endRender replaces only afterwards.
    config.addTextureConfig(texture);
    return config;
}

void VirtualOutputDevice::setName(const std::string& newName)
{
    OutputDevice::setName(newName);
    setDeviceId("Virtual" + newName);
}

int VirtualOutputDevice::getWidth() const
{
    return pixelsOf(*width);
}

int VirtualOutputDevice::getHeight() const
{
    return pixelsOf(*height);
}

bool VirtualOutputDevice::beginRender(zk::Renderer& renderer)
{
    // The target refuses a size above what the GL allows.
    if (!renderTarget.create2D(renderer.getTextureManager(), uint32_t(getWidth()), uint32_t(getHeight()),
                               *zk::DEFAULT_COLOR_FMT))
        return false;
    if (renderer.pushRenderTarget(renderTarget))
        return true;
    // Nothing was pushed, so the target is dropped here; endRender pops a target and may follow
    // only a beginRender that returned true.
    renderTarget.release();
    return false;
}

void VirtualOutputDevice::endRender(zk::Renderer& renderer)
{
    renderer.popRenderTarget();
    // The texture is taken out before the release, which would otherwise let it go with the
    // target.
    outputTexture = renderTarget.stealTexture(0);
    renderTarget.release();
    glFlush();
}

void VirtualOutputDevice::close()
{
    outputTexture.reset();
}

void VirtualOutputDevice::notifyOutputChanged()
{
    callListeners(&OutputDeviceListener::outputDeviceChanged, *this, zk::CallType::standard);
}

// Does not look at which parameter changed. Setting width and then height notifies twice, and at
// the first call listeners still read the old height.
void VirtualOutputDevice::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    notifyOutputChanged();
}

std::unique_ptr<OutputDevice> VirtualOutputDevice::createDeviceFromXmlNode(const zk::XmlNode& node)
{
    // Built with the length, since RapidXML names need not end in a zero character.
    const std::string name(node.name(), node.name_size());
    if (name != nodeName)
    {
        zk::logPrint(zk::WARNING, "%s: Cannot create virtual output device from a '%s' node.\n",
                     "createDeviceFromXmlNode", name.c_str());
        return nullptr;
    }
    const auto w = readInteger(node, "width");
    const auto h = readInteger(node, "height");
    if (!w || !h)
    {
        zk::logPrint(zk::WARNING, "%s: Cannot create device without 'width' and 'height' attributes.\n",
                     "createDeviceFromXmlNode");
        return nullptr;
    }
    // Only sizes below 1 are refused. One above the parameter range passes, and getWidth and
    // getHeight hold it to the range's maximum.
    if (*w < 1 || *h < 1)
    {
        zk::logPrint(zk::WARNING, "%s: Cannot create device of %d x %d pixels.\n", "createDeviceFromXmlNode", *w, *h);
        return nullptr;
    }
    return std::make_unique<VirtualOutputDevice>("Virtual", *w, *h);
}

void VirtualOutputDevice::enumerateDevices(OutputDeviceDescriptions& list, int w, int h)
{
    auto description = std::make_shared<OutputDeviceDescription>(nodeName, "Virtual Output", virtualTypeId, 0);
    // The settings node and its attributes are allocated from the description's own pool, so they
    // live as long as the description that points to them.
    zk::XmlPool& pool = description->getSettings();
    // Spelled so in saved settings.
    zk::XmlNode* settings = pool.allocate_node(rapidxml::node_element, "OuputDevice");
    settings->append_attribute(zk::createAttribute(pool, "width", w));
    settings->append_attribute(zk::createAttribute(pool, "height", h));
    description->setParams(settings);
    list.push_back(std::move(description));
}

void VirtualOutputDevice::registerType(OutputDeviceManager& manager)
{
    manager.registerDeviceType(nodeName, &VirtualOutputDevice::createDeviceFromXmlNode,
                               &VirtualOutputDevice::enumerateDevices);
}

} // namespace qn
