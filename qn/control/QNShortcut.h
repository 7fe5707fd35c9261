#pragma once

#include "tarnel/coreext/ZKInputBehaviour.h"
#include "qn/control/QNPath.h"
#include "qn/control/QNRawInputMessage.h"
#include "qn/control/ZKSubtarget.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKValueRange.h"

#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zk {
class GenericParamChoice;
class ParamBase;
}

namespace qn {

class ControlSurfaceCentre;

// Binds one raw input to a parameter, named by a control path and a subtarget, with a behaviour
// word that says how input values act on it. Everything but the named values and the paths is
// guarded by the shortcut's manager; the named values have their own lock, and so have the paths,
// which the feedback threads read while the manager's side moves or unregisters the shortcut.
class Shortcut : public zk::XmlCapable
{
public:
    Shortcut(const Path& inputPath, const RawInputMessage& rawInput, const zk::Subtarget& subtarget,
             const std::string& paramNodeName);
    // The copy keeps the id.
    Shortcut(const Shortcut& other);
    Shortcut& operator=(const Shortcut&) = delete;
    ~Shortcut() override = default;

    // A process-wide counter started at the time in milliseconds since 1970.
    static uint64_t nextUniqueId();

    virtual std::shared_ptr<Shortcut> clone() const = 0;
    // One raw input for this shortcut: the kind shapes the value, then the parameter of the
    // canonical input path gets it, when it takes input of the message's type. The stored raw
    // input keeps the shaped value.
    virtual void handleInput(const RawInputMessage& message);
    // Learns a new raw input: its key, its numSteps and its kind.
    virtual void setRawInput(const RawInputMessage& message);
    // The path feedback uses: the output sibling path when it names another parameter than the
    // output path, else the output path.
    virtual Path getEffectiveOutputPath() const;

    uint64_t getUniqueId() const { return uniqueId; }
    const std::string& getParamNodeName() const { return paramNodeName; }
    zk::InputBehaviour& getBehaviour() { return behaviour; }
    const zk::InputBehaviour& getBehaviour() const { return behaviour; }
    const RawInputMessage& getRawInput() const { return rawInput; }
    RawInputMessage& getRawInput() { return rawInput; }
    const zk::Subtarget& getSubtarget() const { return subtarget; }
    int32_t getCollectionIndex() const { return collectionIndex; }
    void setCollectionIndex(int32_t index) { collectionIndex = index; }

    Path getInputPath() const { return readPath(inputPath); }
    Path getOutputPath() const { return readPath(outputPath); }
    Path getInputSiblingPath() const { return readPath(inputSiblingPath); }
    Path getOutputSiblingPath() const { return readPath(outputSiblingPath); }
    void setInputPath(const Path& p) { writePath(inputPath, p); }
    void setOutputPath(const Path& p) { writePath(outputPath, p); }
    void setInputSiblingPath(const Path& p) { writePath(inputSiblingPath, p); }
    void setOutputSiblingPath(const Path& p) { writePath(outputSiblingPath, p); }
    bool outputFollowsInput() const;
    bool setOutputTranslationType(int type);
    bool replaceOutputNode(const std::string& node, const std::string& replacement);

    zk::ValueRange<double> getRange() const { return range; }
    // Both ends clamped to 0..1; a Toggle shortcut's stored value snaps again after a change.
    bool setRange(const zk::ValueRange<double>& r);
    bool setRangeMin(double value);
    bool setRangeMax(double value);

    // An OSC shortcut shows its path and the subtarget's suffix on the parameter; every other kind
    // its raw input.
    std::string getInputDescription(const zk::ParamBase* param) const;

    // A missing name is inserted with the default, which is returned.
    double getNamedValue(const std::string& name, double defaultValue);
    // True when the name was new or the value differs.
    bool setNamedValue(const std::string& name, double value);
    std::map<std::string, double> getNamedValues() const;
    // Only names already present take the map's values.
    void updateNamedValues(const std::map<std::string, double>& values);
    std::pair<double, double> getOffOnValues();

    // One input that reaches several shortcuts. Option shortcuts of one choice parameter step
    // through their options on every press (Momentary ones go back on release); the rest handle
    // the input each on their own. A group whose parameter is missing is skipped alone.
    static void handleSharedInput(const RawInputMessage& message, const std::vector<std::shared_ptr<Shortcut>>& shortcuts);

    // The parameter of the canonical input path in the root collection; null when there is none.
    std::shared_ptr<zk::ParamBase> getInputParam() const;
    // The option that shared input would step to among the options given, in their order: the
    // first without a current choice, else the next one after it, wrapping; -1 when none.
    static int32_t nextOptionIndex(const zk::GenericParamChoice& choice, const std::vector<int32_t>& options);

    // The resolution relative steps and integral values divide by: the learned one, or the
    // message's for a shortcut that never learned one (read from XML without "numSteps").
    int32_t getEffectiveNumSteps(const RawInputMessage& message) const;

    // Toggle mode only: the stored input value becomes 0 below 0.5 and 1 from there.
    void snapStoredValueToToggle();
    bool isDmx16Bit() const { return rawInput.isDmx16Bit(); }
    bool setDmx16Bit(bool on) { return rawInput.setDmx16Bit(on); }

    // Relative input state, never saved; written by the MIDI input thread and the feedback thread.
    std::atomic<int16_t> relativeDirection{ 0 };
    std::atomic<uint16_t> lastRelativeValue{ 0xFFFF };

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

protected:
    // The defaults a shortcut read from XML starts with: empty paths and node name, the next id.
    Shortcut();
    // The input as the kind shaped it: the message with another value.
    void handleShapedInput(const RawInputMessage& message, double value);
    Path readPath(const ShortcutPath& p) const
    {
        std::lock_guard<std::mutex> hold(pathsLock);
        return p.getPath();
    }
    void writePath(ShortcutPath& p, const Path& value)
    {
        std::lock_guard<std::mutex> hold(pathsLock);
        p = value;
    }

    zk::InputBehaviour behaviour;
    RawInputMessage rawInput;
    zk::Subtarget subtarget;
    zk::ValueRange<double> range{ 0.0, 1.0 };
    int32_t collectionIndex = 0;
    ShortcutPath inputPath{ "InputPath" };
    ShortcutPath outputPath{ "OutputPath" };
    ShortcutPath inputSiblingPath{ "InputSiblingPath" };
    ShortcutPath outputSiblingPath{ "OutputSiblingPath" };
    mutable std::mutex pathsLock;
    mutable zk::CriticalSection namedValuesLock{ false, "Shortcut::NamedValues" };
    std::map<std::string, double> namedValues;
    uint64_t uniqueId = 0;
    std::string paramNodeName;

private:
    // The parameter the input path found last, looked up again once the root's path map or the
    // path has changed. Input can come from several threads at once: the one that sets the flag
    // uses the memo, another meanwhile looks the path up without it (a lock would cost every
    // input two atomic writes, this flag one). A copy starts without it.
    std::atomic<bool> targetInUse{ false };
    zk::PathLookupMemo target;
};

// Where a mouse-relative key reads the main display's usable area and the pointer, in screen
// coordinates.
class PointerSource
{
public:
    virtual ~PointerSource() = default;
    virtual juce::Rectangle<int> getUsableDisplayArea() = 0;
    virtual juce::Point<int> getPointerPosition() = 0;
};

class KeyboardShortcut : public Shortcut
{
public:
    static constexpr int32_t noPosition = INT32_MIN;
    // Moving by this share of the display's width (or height) changes the value by 1.
    static constexpr double mouseScale = 0.175;

    // Null goes back to JUCE's desktop. Not owned; set while no key is handled.
    static void setPointerSource(PointerSource* source);
    static PointerSource& getPointerSource();

    KeyboardShortcut(const Path& inputPath, const RawInputMessage& rawInput, const zk::Subtarget& subtarget,
                     const std::string& paramNodeName);
    explicit KeyboardShortcut(const zk::XmlNode* node);
    KeyboardShortcut(const KeyboardShortcut& other) = default;

    std::shared_ptr<Shortcut> clone() const override;
    // With MouseRelative, a held key turns pointer movement into relative steps and brackets the
    // hold as one user change; otherwise Invert turns the value round.
    void handleInput(const RawInputMessage& message) override;

    int32_t lastMouseX = noPosition;
    int32_t lastMouseY = noPosition;
    bool keyHeld = false;
};

class MidiShortcut : public Shortcut
{
public:
    MidiShortcut(ControlSurfaceCentre* centre, const Path& inputPath, const RawInputMessage& rawInput,
                 const zk::Subtarget& subtarget, const std::string& paramNodeName);
    MidiShortcut(ControlSurfaceCentre* centre, const zk::XmlNode* node);
    MidiShortcut(const MidiShortcut& other) = default;

    std::shared_ptr<Shortcut> clone() const override;
    // Notes (and controllers used as buttons) become on and off, relative controllers steps.
    void handleInput(const RawInputMessage& message) override;
    // The output device follows the input device when it did before, and only to a known port
    // with an output.
    void setRawInput(const RawInputMessage& message) override;

    std::string getInputDeviceName() const { return inputDeviceName; }
    std::string getOutputDeviceName() const { return outputDeviceName; }
    bool setOutputDeviceName(const std::string& name);
    ControlSurfaceCentre* getControlSurfaceCentre() const { return controlSurfaceCentre; }

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

private:
    ControlSurfaceCentre* controlSurfaceCentre;
    std::string inputDeviceName;
    std::string outputDeviceName;
};

class OSCShortcut : public Shortcut
{
public:
    OSCShortcut(const Path& inputPath, const RawInputMessage& rawInput, const zk::Subtarget& subtarget,
                const std::string& paramNodeName);
    explicit OSCShortcut(const zk::XmlNode* node);
    OSCShortcut(const OSCShortcut& other) = default;

    std::shared_ptr<Shortcut> clone() const override;
    // A custom output path sends feedback to the input path.
    Path getEffectiveOutputPath() const override;

    bool hasCustomOutputPath = false;

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;
};

class DMXShortcut : public Shortcut
{
public:
    DMXShortcut(const Path& inputPath, const RawInputMessage& rawInput, const zk::Subtarget& subtarget,
                const std::string& paramNodeName);
    explicit DMXShortcut(const zk::XmlNode* node);
    DMXShortcut(const DMXShortcut& other) = default;

    std::shared_ptr<Shortcut> clone() const override;
    void handleInput(const RawInputMessage& message) override;
};

} // namespace qn
