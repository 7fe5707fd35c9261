#pragma once

#include "params/parameters/ZKRangedParam.h"
#include "params/parameters/ZKValueConverter.h"
#include "params/parameters/ZKValueRange.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

// A number with a range: the most used parameter. The converter holds the min/max range and maps
// values to normalised positions; on top of the ranged base it keeps the start/stop sub-range in
// value units with a default one (from the named default ranges when the parameter's name is
// registered there), held actions for control surfaces, snapping to the default, and a link id.
// Saved as "ParamRange" with its ranges as "ValueRange" children in value units.
//
// No lock of its own: like every setter, the operations run on the calling thread.
class ParamRange : public RangedParam<double>
{
public:
    ParamRange(const std::string& name, double value, const ValueRange<double>& range);
    ParamRange(const std::string& name, double value, std::unique_ptr<ValueConverter> converter);
    ~ParamRange() override;

    // Re-ranges a live parameter: range becomes the default start/stop and the min/max range, value
    // the default and the value.
    void set(double value, const ValueRange<double>& range);

    // Mapping; every position is clamped to 0..1.
    double normalized(double value) const override { return normalizeValue(value); }
    double denormalized(double normalized) const override { return denormalizeValue(normalized); }
    double normalizeValue(double value) const;
    double denormalizeValue(double normalized) const;
    double denormalizeValueWithoutQuantisation(double normalized) const;
    ValueRange<double> normalizeRange(const ValueRange<double>& range) const;
    // Each end is also clamped into the min/max range.
    ValueRange<double> denormalizeRange(const ValueRange<double>& range) const;
    // The value at a phase of the start/stop sub-range.
    double denormalizePhase(double phase) const;
    double getValueNormalizedMinMax() const { return normalizeValue(value); }
    int64_t getValueDiscrete() const { return static_cast<int64_t>(value); }
    // Into the start/stop sub-range, wrapped or clamped. With wrap, a zero-width sub-range or a
    // non-finite value gives the start.
    double constrainValue(double v) const;

    // Ranges.
    ValueRange<double> getMinMaxRange() const { return valueConverter->getMinMaxRange(); }
    void setMinMaxRange(const ValueRange<double>& range, bool resetStartStop, ValueChangeInfo info = ValueChangeInfo());
    void setMinValue(double min, bool resetStartStop, ValueChangeInfo info = ValueChangeInfo());
    void setMaxValue(double max, bool resetStartStop, ValueChangeInfo info = ValueChangeInfo());
    ValueRange<double> getStartStopRange() const { return denormalizeRange(startStopRangeNormalized); }
    void setStartValue(double v, ValueChangeInfo info = ValueChangeInfo());
    void setStopValue(double v, ValueChangeInfo info = ValueChangeInfo());
    void setStartStopRange(const ValueRange<double>& range, ValueChangeInfo info = ValueChangeInfo());
    const ValueRange<double>& getDefaultStartStopRange() const { return defaultStartStopRange; }
    ValueRange<double> getDefaultStartStopRangeNormalized() const override;
    ValueRange<double> getStartStopRangeNormalizedAsDefault() const;
    void setDefaultStartStopRange(const ValueRange<double>& range, bool apply, ValueChangeInfo info = ValueChangeInfo());
    void setDefaultStartStopRangeNormalized(const ValueRange<double>& range, bool apply,
                                            ValueChangeInfo info = ValueChangeInfo());
    bool isDefaultStartStopRangeSet() const { return defaultStartStopRangeSet; }

    ValueConverter* getValueConverter() const { return valueConverter.get(); }
    void setAlwaysStoreMinMaxRange(bool store) { alwaysStoreMinMaxRange = store; }
    bool getAlwaysStoreMinMaxRange() const { return alwaysStoreMinMaxRange; }
    void setWrapsAroundRange(bool wrap) { wrapsAroundRange = wrap; }
    bool getWrapsAroundRange() const { return wrapsAroundRange; }
    // Every value set is held within the start/stop sub-range (clamped before it is stored or
    // told), and moving the sub-range leaves the value where it is: for a sub-range that others
    // set as a bound, as a key frame's neighbours bound its phase. A NaN value is refused.
    void setKeepsWithinStartStop(bool keep) { keepsWithinStartStop = keep; }
    bool getKeepsWithinStartStop() const { return keepsWithinStartStop; }
    void setLinkId(const std::string& id) { linkId = id; }
    const std::string& getLinkId() const { return linkId; }

    // Held actions: a press changes the value once (clamped into the min/max range) and returns
    // what setValue returned; a press while held and a release while not held return false.
    bool increment(bool pressed, ValueChangeInfo info = ValueChangeInfo());
    bool decrement(bool pressed, ValueChangeInfo info = ValueChangeInfo());
    bool mult2(bool pressed, ValueChangeInfo info = ValueChangeInfo());
    bool div2(bool pressed, ValueChangeInfo info = ValueChangeInfo());
    int32_t getHeldActions() const { return heldActions; }

    // Sets the normalised value from a position in a normalised sub-range; the default value wins
    // when it lies within the nearer half of the snap interval around the position.
    void setValueNormalizedWithDefaultSnap(double position, const ValueRange<double>& subRange, double snapWidth,
                                           ValueChangeInfo info = ValueChangeInfo());

    // Overrides of the ranged base.
    bool setValue(const double& newValue, ValueChangeInfo info) override;
    bool setValueNormalized(double normalized, ValueChangeInfo info) override;
    void setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info) override;
    using RangedParam<double>::setStartStopRangeNormalized;
    void normalizedValueChanged(ValueChangeInfo info) override;
    void resetPost(const ValueChangeInfo& info) override;
    void resetToDefaultPhaseSource() override;
    const std::string& getParamNodeName() const override;
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // From a "ParamRange" element: its "name", its "defaultRange" child as the range (else 0..1),
    // then its whole state. Never null; the caller owns the result.
    static ParamRange* createParamFromXmlNode(const XmlNode* node);

private:
    void construct();
    bool heldAction(bool pressed, int32_t bit, StateChange set, StateChange cleared, double newValue,
                    ValueChangeInfo info);
    std::shared_ptr<PhaseSource> makeStaticPhaseSource(bool playing);
    ValueRange<double> clampIntoMinMax(const ValueRange<double>& range) const;
    void publishRanges(ValueChangeInfo info);
    // The value's position within the start/stop sub-range, 0..1.
    double phaseOfValue() const;
    // Resets the phase source to the phase without the animator applying it back: the value the
    // phase came from stays exactly as it is.
    void mirrorIntoPhaseSource(double phase);

    int32_t heldActions = 0;
    ValueRange<double> defaultStartStopRange;
    std::string linkId;
    bool alwaysStoreMinMaxRange = false;
    bool defaultStartStopRangeSet = false;
    bool keepsWithinStartStop = false;
    std::unique_ptr<ValueConverter> valueConverter;
};

} // namespace zk
