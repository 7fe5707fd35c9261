#pragma once

#include "animation/time/ZKDuration.h"
#include "core/ZKOptional.h"
#include "core/threads/ZKSpinLock.h"
#include "core/xml/ZKXmlCapable.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zk {

// Where a phase source takes its duration from: a default duration with its unit, an optional
// user duration in the same unit, and a scale (which beats ignore when the duration is read
// scaled).
//
// Edited on any thread while the animating thread reads it: every field is read and written under
// the source's spin lock, so a reader sees each change whole (value and unit together).
class DurationSource : public XmlCapable
{
public:
    using Factory = std::function<std::shared_ptr<DurationSource>()>;
    using FactoryMap = std::map<std::string, Factory>;

    // Element names of duration sources, each making a source of 5 seconds: "DurationSourceFixed",
    // "DurationSource", "DurationSourceBeats", "DurationSourceRangedParam",
    // "DurationSourceParamRange", "DurationSourceBeatsAndBpm".
    static const FactoryMap defaultFactories;

    explicit DurationSource(const Duration& defaultDuration = Duration::defaultSecondsDuration);

    // (User duration when set, else the default) x (the scale when scaled and the unit is not
    // beats), in the unit.
    Duration getDuration(bool scaled) const;
    Duration getDefaultDuration() const;
    // Also sets the unit.
    void setDefaultDuration(const Duration& duration);
    // Default x scale, beats included.
    Duration getScaledDefaultDuration() const;
    void setUnit(Duration::Type unit);
    Duration::Type getUnit() const;

    void setUserDuration(double value);
    // In the unit; empty when none is set.
    optional<Duration> getUserDuration() const;
    void clearUserDuration();

    void setScale(double scale);
    double getScale() const;

    // Made by the factory registered under the element's name, then read from the element; null
    // for no element or a name without a factory. The second form tries the caller's factories
    // when the library's give nothing.
    static std::shared_ptr<DurationSource> createFromXml(const XmlNode* node);
    static std::shared_ptr<DurationSource> createFromXml(const XmlNode* node, const FactoryMap& factories);

    // Attributes "defaultDuration" (when forced or not 5 seconds), "userDuration" (when set) and
    // "scale" (when forced or not 1); a fresh source writes a bare element.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Takes each of the three attributes that is present and reads.
    void readStateDerived(const XmlNode* node) override;

private:
    static std::shared_ptr<DurationSource> createWith(const XmlNode* node, const FactoryMap& factories);

    mutable SpinLock lock{ false, "DurationSource" };
    double defaultValue;
    Duration::Type unit;
    double userDuration = 0.0;
    bool userDurationSet = false;
    double scale = 1.0;
};

} // namespace zk
