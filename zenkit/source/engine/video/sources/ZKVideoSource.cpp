/*
 * Drives a source's frames, ticks and saved state while keeping its render-pass chain in step.
 * Frames are pulled through affect, directly or from produceFrame, and affect puts the texture of
 * the virtual render into a group. Ticks enter through update, or through updateAutonomous, which
 * first builds a position from the source's own clock. Both compare the tick counter with
 * lastTick, which update sets once its work is done.
 */
#include "video/sources/ZKVideoSource.h"

#include "ZKRenderPassChain.h"
#include "video/sources/ZKSourceExtension.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "core/ZKLogger.h"
#include "gfx/renderer/ZKContext.h"
#include "params/parameters/ZKParamContainer.h"

#include <cmath>

namespace zk {

VideoSource::VideoSource(const std::string& sourceType)
    : ExtensionInstance("VideoSource"), chain(new RenderPassChain(), GfxObjectDeleter()), type(sourceType)
{
    chain->setAlwaysRendered(true);
    autonomousPositions.setSize(1);
}

VideoSource::~VideoSource() = default;

bool VideoSource::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 142, "Cannot affect without a GFX context");
        return false;
    }
    // Retention stays on after this call; nothing here switches it back.
    retainOutput(true);
    TextureRef texture = render(*gfx.getRenderer());
    if (!texture)
        return false;
    group.addNewAffectable<AffectableVideoTexture>(std::move(texture));
    return true;
}

void VideoSource::release()
{
    chain->release();
    resetState();
    GfxObject::release();
}

bool VideoSource::init(Renderer&)
{
    // storeSize can change the size without telling the chain, so it is handed over here.
    chain->setSize(width, height);
    return true;
}

void VideoSource::retainOutput(bool retain)
{
    chain->retainOutput(retain);
}

bool VideoSource::isOutputRetained() const
{
    return chain->isOutputRetained();
}

void VideoSource::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    // The time -1 marks the clock as unstarted: the next updateAutonomous takes its own time as
    // zero point instead of counting the time since the last run.
    autonomousPositions[autonomousPositions.size() - 1].time = -1.0;
    if (auto settings = getSettings())
        settings->start(phase, at, end);
    if (auto additional = getAdditionalParams())
        additional->start(phase, at, end);
    chain->start(phase, at, end);
}

void VideoSource::stop(const TimeUnit& at)
{
    if (auto settings = getSettings())
        settings->stop(at);
    if (auto additional = getAdditionalParams())
        additional->stop(at);
    chain->stop(at);
}

bool VideoSource::update(const TimeInfo& info, const Positions& newPositions)
{
    if (info.getUpdateCounter() == lastTick.getUpdateCounter())
        return false;
    positions = newPositions;
    bool changed = false;
    // The |= evaluates its right side even when changed is already true; a short-circuit || would
    // skip later updates, the chain's included.
    if (auto settings = getSettings())
        changed |= settings->update(info);
    if (auto additional = getAdditionalParams())
        changed |= additional->update(info);
    changed |= chain->update(info);
    lastTick = info;
    return changed;
}

bool VideoSource::updateAutonomous(const TimeInfo& info)
{
    const double duration = getDuration();
    // Tested before the position is touched, so a repeated call cannot advance the clock for a
    // tick that update would refuse.
    if (info.getUpdateCounter() == lastTick.getUpdateCounter())
        return false;
    Position& p = autonomousPositions[0];
    if (autonomousPositions[autonomousPositions.size() - 1].time == -1.0)
    {
        p.time = info.getTime();
        p.value = 0.0;
        p.delta = 0.0;
        p.duration = 0.0;
    }
    else
    {
        const double t = info.getTime();
        const double deltaTime = t - p.time;
        // Without a positive duration there is no phase to advance: stay at 0 rather than hand
        // NaN or infinite phases on to readers.
        const double deltaPhase = duration > 0.0 ? deltaTime / duration : 0.0;
        // With duration 5000, value 0.9 and 1000 ms elapsed, the step is 0.2 and fmod(1.1, 1.0)
        // leaves 0.1.
        double phase = duration > 0.0 ? std::fmod(p.value + deltaPhase, 1.0) : 0.0;
        // fmod keeps the sign of its first argument, so time running backwards can go below zero:
        // 0.1 with a step of -0.2 gives -0.1, which becomes 0.9.
        if (!std::isfinite(phase))
            phase = 0.0;
        else if (phase < 0.0)
            phase += 1.0;
        // Each step is measured from the previous tick, so a changed duration affects only later
        // steps and the phase does not jump.
        p.time = t;
        p.value = phase;
        // The step is stored unwrapped: going from 0.9 to 0.1 still reads as 0.2, not -0.8.
        p.delta = deltaPhase;
        p.duration = deltaTime;
        // With no flags set, PositionableVideoSource::update neither changes direction nor reports
        // an end.
        p.flags = 0;
    }
    return update(info, autonomousPositions);
}

void VideoSource::pathChanged()
{
    const std::string path = getPath();
    chain->setPathByParent(path, "");
    if (auto settings = getSettings())
        settings->setPathByParent(path, "");
    if (auto additional = getAdditionalParams())
        additional->setPathByParent(path, "");
}

Extension* VideoSource::getExtension()
{
    return info.getExtension();
}

void VideoSource::setSize(int newWidth, int newHeight)
{
    if (resizable)
        setSizeInternal(newWidth, newHeight);
}

void VideoSource::setSizeInternal(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    // Stored before the calls below, so whoever reads the size from them gets the new one, and
    // setting the same size again from there stops at the check above.
    width = newWidth;
    height = newHeight;
    chain->setSize(newWidth, newHeight);
    resized(newWidth, newHeight);
    callListeners(&VideoSourceListener::sourceResized, *this, CallType::standard);
}

void VideoSource::setSourceInfo(const SourceInfo& newInfo, std::weak_ptr<XmlState> preset)
{
    info = newInfo;
    // The locked pointer keeps the preset alive while it is linked; an expired or empty one leaves
    // just the info changed.
    if (auto state = preset.lock())
        linkPreset(state, true);
}

double VideoSource::getPosition() const
{
    // Phase 0.25 with the default duration of 5000 gives 1250.
    return positions.first().value * getDuration();
}

bool VideoSource::widthOrHeightIsBiggerThan(const VideoSource& other) const
{
    return width > other.width || height > other.height;
}

TextureRef VideoSource::produceFrame(Renderer& renderer)
{
    AffectorContext context;
    context.addExtension(std::make_unique<ContextExtensionGFX>(renderer));
    AffectableGroup group;
    // The result needs no test: when affect fails it adds nothing to the group, and the search
    // then finds no texture.
    affect(context, group);
    GetFirstVideoTexture first(group);
    return first.getTexture();
}

XmlNode* VideoSource::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "width", width));
    element->append_attribute(createAttribute(pool, "height", height));
    element->append_attribute(createAttribute(pool, "type", type));
    XmlNode* record = nullptr;
    // The creator takes precedence. If it returns null, the extension is not asked instead and the
    // element goes without a record.
    if (creator)
        record = creator->saveSourceToXML(pool, this);
    else if (SourceExtension* extension = info.getExtension())
        record = extension->saveSourceToXML(pool, this);
    if (record)
        element->append_node(record);
    if (XmlNode* chainState = chain->writeState(pool, force))
        element->append_node(chainState);
    return element;
}

void VideoSource::readStateDerived(const XmlNode* node)
{
    int32_t w = 0, h = 0;
    const bool hasWidth = readAttribute(node->first_attribute("width"), &w);
    const bool hasHeight = readAttribute(node->first_attribute("height"), &h);
    // A lone width, or 1920 x 0, leaves the current size alone. The size is applied before the
    // chain's own state is read below.
    if (hasWidth && hasHeight && w != 0 && h != 0 && resizable)
        setSizeInternal(w, h);
    for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
    {
        const auto baseType = readFirstAttribute(child, "baseType");
        // The chain is recognised by its baseType attribute, not by element name or place, and the
        // search ends at the first match.
        if (child->type() == rapidxml::node_element && baseType && *baseType == "RenderPassChain")
        {
            chain->readState(child, false);
            break;
        }
    }
}

} // namespace zk
