/*
 * Holds a default duration, an optional user duration and a scale that share one unit, and reads
 * and writes them as XML. Each accessor takes the spin lock for its own short step, so no caller
 * locks anything. Creation looks the element name up in a factory map, makes a source and then
 * lets it read its attributes through the same setters.
 */
#include "animation/time/ZKDurationSource.h"

#include "params/xml/ZKXmlTools.h"

namespace zk {

namespace {

std::shared_ptr<DurationSource> makeDefault()
{
    return std::make_shared<DurationSource>(Duration::defaultSecondsDuration);
}

} // namespace

const DurationSource::FactoryMap DurationSource::defaultFactories = {
    { "DurationSourceFixed", makeDefault },       { "DurationSource", makeDefault },
    { "DurationSourceBeats", makeDefault },       { "DurationSourceRangedParam", makeDefault },
    { "DurationSourceParamRange", makeDefault },  { "DurationSourceBeatsAndBpm", makeDefault },
};

// The node name is "DurationSource" whichever registered name led here, since the factories all
// use this constructor.
DurationSource::DurationSource(const Duration& d)
    : XmlCapable("DurationSource", ""), defaultValue(d.value), unit(d.type)
{
}

// With a default of 5 s, a user duration of 2 and a scale of 0.5, the scaled result is 1 s; in
// beats it stays 2.
Duration DurationSource::getDuration(bool scaled) const
{
    ScopedSpinLock guard(lock);
    const double base = userDurationSet ? userDuration : defaultValue;
    const double factor = scaled && unit != Duration::Beats ? scale : 1.0;
    return Duration(base * factor, unit);
}

Duration DurationSource::getDefaultDuration() const
{
    ScopedSpinLock guard(lock);
    return Duration(defaultValue, unit);
}

// A user duration is not converted: its number stays and is read in the new unit from now on.
void DurationSource::setDefaultDuration(const Duration& d)
{
    ScopedSpinLock guard(lock);
    defaultValue = d.value;
    unit = d.type;
}

// Ignores a user duration, and 4 beats at scale 0.5 give 2, where getDuration(true) would leave
// beats unscaled.
Duration DurationSource::getScaledDefaultDuration() const
{
    ScopedSpinLock guard(lock);
    return Duration(defaultValue * scale, unit);
}

// Only relabels the numbers: 5 seconds become 5 milliseconds.
void DurationSource::setUnit(Duration::Type u)
{
    ScopedSpinLock guard(lock);
    unit = u;
}

Duration::Type DurationSource::getUnit() const
{
    ScopedSpinLock guard(lock);
    return unit;
}

void DurationSource::setUserDuration(double value)
{
    ScopedSpinLock guard(lock);
    userDuration = value;
    userDurationSet = true;
}

optional<Duration> DurationSource::getUserDuration() const
{
    ScopedSpinLock guard(lock);
    if (!userDurationSet)
        return {};
    return Duration(userDuration, unit);
}

// The flag alone decides; the old number stays stored but is no longer used.
void DurationSource::clearUserDuration()
{
    ScopedSpinLock guard(lock);
    userDurationSet = false;
}

void DurationSource::setScale(double s)
{
    ScopedSpinLock guard(lock);
    scale = s;
}

double DurationSource::getScale() const
{
    ScopedSpinLock guard(lock);
    return scale;
}

// The node must not be null; both callers check that first.
std::shared_ptr<DurationSource> DurationSource::createWith(const XmlNode* node, const FactoryMap& factories)
{
    const auto found = factories.find(std::string(node->name(), node->name_size()));
    // An entry may hold an empty function, and calling that would throw.
    if (found == factories.end() || !found->second)
        return nullptr;
    std::shared_ptr<DurationSource> source = found->second();
    // Every registered name reads the same attributes, whatever node name the made object has.
    if (source)
        source->readState(node, true);
    return source;
}

std::shared_ptr<DurationSource> DurationSource::createFromXml(const XmlNode* node)
{
    if (!node)
        return nullptr;
    return createWith(node, defaultFactories);
}

std::shared_ptr<DurationSource> DurationSource::createFromXml(const XmlNode* node, const FactoryMap& factories)
{
    // The library's map goes first, so a caller's factory under one of its names is not reached.
    if (std::shared_ptr<DurationSource> source = createFromXml(node))
        return source;
    if (!node)
        return nullptr;
    return createWith(node, factories);
}

XmlNode* DurationSource::writeStateDerived(XmlPool& pool, bool force)
{
    Duration defaultDuration;
    optional<double> user;
    // The fields are copied together under the lock, which is released before the nodes are made,
    // so the animating thread does not spin while XML is built.
    double currentScale;
    {
        ScopedSpinLock guard(lock);
        defaultDuration = Duration(defaultValue, unit);
        if (userDurationSet)
            user = userDuration;
        currentScale = scale;
    }
    XmlNode* element = createNode(pool, nodeName.c_str());
    // 5000 ms is not equal to 5 s here, so it is written even without force.
    if (force || defaultDuration != Duration::defaultSecondsDuration)
        element->append_attribute(createAttribute(pool, "defaultDuration", defaultDuration));
    // Force does not matter here: writing an unset user duration would make it a set one on
    // reading.
    if (user)
        element->append_attribute(createAttribute(pool, "userDuration", *user));
    if (force || currentScale != 1.0)
        element->append_attribute(createAttribute(pool, "scale", currentScale));
    return element;
}

// An absent attribute leaves its field as it was, so reading into a used source does not clear its
// user duration. The setters lock one by one, so another thread may see the new default with the
// old scale.
void DurationSource::readStateDerived(const XmlNode* node)
{
    Duration duration;
    if (readAttribute(node->first_attribute("defaultDuration"), &duration))
        setDefaultDuration(duration);
    double value = 0.0;
    if (readAttribute(node->first_attribute("userDuration"), &value))
        setUserDuration(value);
    if (readAttribute(node->first_attribute("scale"), &value))
        setScale(value);
}

} // namespace zk
