/*
 * Keeps what a shortcut knows (its learned raw input, its four paths, the range, behaviour word
 * and named values) and turns it into XML and back. Learning goes through setRawInput, which
 * updates the raw input and the behaviour's type together, so that both name the same kind. The
 * four kinds at the end call the base for the shared state and add only what differs. Paths and
 * named values sit behind separate locks, and no method here holds both at once.
 */
#include "qn/control/QNShortcut.h"

#include "qn/control/QNControlXml.h"
#include "qn/control/QNControlSurface.h"
#include "qn/control/QNMidiPort.h"
#include "core/threads/ZKScopedLock.h"
#include "params/xml/ZKXmlTools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace qn {

namespace {

using Lock = zk::ScopedLockT<zk::CriticalSection>;

// Takes a null node and answers null, so callers test only the result.
zk::XmlNode* firstChild(const zk::XmlNode* node, const char* name)
{
    return node ? node->first_node(name) : nullptr;
}

} // namespace

uint64_t Shortcut::nextUniqueId()
{
    // Seeding with the clock keeps ids apart from those saved in earlier runs, as long as ids are
    // taken more slowly than one per millisecond and the clock isn't set back. The increment comes
    // before the return: seeded with 1000, the first id is 1001. The atomic lets several threads
    // take ids without a lock.
    static std::atomic<uint64_t> counter{ static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()) };
    return ++counter;
}

// Takes an id from the counter even when readStateDerived then replaces it with a saved one, so
// gaps in the ids are normal.
Shortcut::Shortcut() : zk::XmlCapable("Shortcut", ""), uniqueId(nextUniqueId()) {}

Shortcut::Shortcut(const Path& input, const RawInputMessage& raw, const zk::Subtarget& target,
                   const std::string& nodeName)
    : zk::XmlCapable("Shortcut", ""), rawInput(raw), subtarget(target), inputPath(input, "InputPath"),
      uniqueId(nextUniqueId()), paramNodeName(nodeName)
{
    // The behaviour's type has to match the raw input's kind from the start: getInputDescription
    // and setRawInput decide by it.
    behaviour.setType(raw.getKind());
}

// The atomics can't be copied as members, so their values are loaded. The locks aren't copied
// either: the copy gets its own. A member added to the class must be added here too, or clones
// silently start with its default.
Shortcut::Shortcut(const Shortcut& other)
    : zk::XmlCapable(other), relativeDirection(other.relativeDirection.load()),
      lastRelativeValue(other.lastRelativeValue.load()), behaviour(other.behaviour), rawInput(other.rawInput),
      subtarget(other.subtarget), range(other.range), collectionIndex(other.collectionIndex),
      uniqueId(other.uniqueId), paramNodeName(other.paramNodeName)
{
    {
        // Paths are assigned in the body, not in the initialiser list, because the other
        // shortcut's lock must be held while they are read. The block ends before the next lock is
        // taken.
        std::lock_guard<std::mutex> paths(other.pathsLock);
        inputPath = other.inputPath;
        outputPath = other.outputPath;
        inputSiblingPath = other.inputSiblingPath;
        outputSiblingPath = other.outputSiblingPath;
    }
    Lock hold(other.namedValuesLock);
    namedValues = other.namedValues;
}

// Takes key, steps and kind only; the stored value and time stamp stay as they were.
void Shortcut::setRawInput(const RawInputMessage& message)
{
    rawInput.setKey(message.getKey());
    // A relative controller keeps the resolution it was set up with when it learns another one.
    const bool keepSteps = behaviour.getType() == MIDIController && behaviour.hasAnyOption(0x34) &&
                           message.getKind() == MIDIController;
    // Decided from the old type, so it must be worked out before setType below. With 100 steps
    // stored, a relative controller that learns a controller message of 128 steps stays at 100; a
    // note message would bring its own count.
    if (!keepSteps)
        rawInput.setNumSteps(message.getNumSteps());
    behaviour.setType(message.getKind());
}

Path Shortcut::getEffectiveOutputPath() const
{
    // The mutex isn't recursive: use the members directly here, as getOutputPath() would lock it a
    // second time. The returned path is copied before the lock is released.
    std::lock_guard<std::mutex> hold(pathsLock);
    const Path& sibling = outputSiblingPath.getPath();
    // Compares the path text alone. A sibling that differs from the output path only in
    // translation type gives way to the output path.
    if (sibling.getPath().empty() || sibling.getPath() == outputPath.getPath().getPath())
        return outputPath.getPath();
    return sibling;
}

// One matching pair is enough, either the main paths or the sibling paths.
bool Shortcut::outputFollowsInput() const
{
    std::lock_guard<std::mutex> hold(pathsLock);
    if (outputPath.getPath().equals(inputPath.getPath()))
        return true;
    return outputSiblingPath.getPath().equals(inputSiblingPath.getPath());
}

bool Shortcut::setOutputTranslationType(int type)
{
    std::lock_guard<std::mutex> hold(pathsLock);
    // Compared before the assignments below, which would otherwise make the answer false every
    // time.
    const bool changed =
        outputPath.getPath().getTranslationType() != type || outputSiblingPath.getPath().getTranslationType() != type;
    outputPath = outputPath.getPath().toTranslationType(type);
    outputSiblingPath = outputSiblingPath.getPath().toTranslationType(type);
    return changed;
}

bool Shortcut::replaceOutputNode(const std::string& node, const std::string& replacement)
{
    std::lock_guard<std::mutex> hold(pathsLock);
    std::string text = outputPath.getPath().getPath();
    bool result = Path::replaceNodeAfter(text, node, replacement);
    const Path& out = outputPath.getPath();
    // Only the text changes; the translation type and the allowed types carry over from the old
    // path.
    outputPath = Path(text, out.getTranslationType(), out.getAllowedTranslationTypes());
    const Path& sibling = outputSiblingPath.getPath();
    if (!sibling.getPath().empty())
    {
        std::string siblingText = sibling.getPath();
        result = Path::replaceNodeAfter(siblingText, node, replacement);
        outputSiblingPath = Path(siblingText, sibling.getTranslationType(), sibling.getAllowedTranslationTypes());
    }
    return result;
}

bool Shortcut::setRange(const zk::ValueRange<double>& r)
{
    // Clamping comes before the comparison, so a request of -0.2 to 1.5 on a range of 0 to 1
    // counts as no change and returns false.
    const zk::ValueRange<double> clamped(std::clamp(r.min, 0.0, 1.0), std::clamp(r.max, 0.0, 1.0));
    if (clamped == range)
        return false;
    range = clamped;
    snapStoredValueToToggle();
    return true;
}

bool Shortcut::setRangeMin(double value)
{
    return setRange(zk::ValueRange<double>(value, range.max));
}

bool Shortcut::setRangeMax(double value)
{
    return setRange(zk::ValueRange<double>(range.min, value));
}

std::string Shortcut::getInputDescription(const zk::ParamBase* param) const
{
    // An OSC key holds only a hash, from which the address can't be recovered, so the text comes
    // from the input path.
    if (behaviour.getType() == OSC)
        return getInputPath().getPath() + subtarget.getOscSuffix(param);
    return rawInput.getDescription();
}

double Shortcut::getNamedValue(const std::string& name, double defaultValue)
{
    Lock hold(namedValuesLock);
    // emplace leaves an existing entry alone, so the default matters only on the first request.
    // That request also stores it, which means that merely asking for a name adds it to the saved
    // XML.
    return namedValues.emplace(name, defaultValue).first->second;
}

bool Shortcut::setNamedValue(const std::string& name, double value)
{
    Lock hold(namedValuesLock);
    const auto [it, inserted] = namedValues.emplace(name, value);
    if (inserted)
        return true;
    if (it->second == value)
        return false;
    it->second = value;
    return true;
}

std::map<std::string, double> Shortcut::getNamedValues() const
{
    Lock hold(namedValuesLock);
    return namedValues;
}

// Walks the shortcut's own names, so names found only in the given map are ignored and none is
// added.
void Shortcut::updateNamedValues(const std::map<std::string, double>& values)
{
    Lock hold(namedValuesLock);
    for (auto& [name, value] : namedValues)
        if (const auto it = values.find(name); it != values.end())
            value = it->second;
}

// Asking for the pair also creates whichever of the two names is missing, with 0 for "Off" and 1
// for "On".
std::pair<double, double> Shortcut::getOffOnValues()
{
    const double off = getNamedValue("Off", 0.0);
    return { off, getNamedValue("On", 1.0) };
}

void Shortcut::snapStoredValueToToggle()
{
    if (behaviour.getMode() != zk::InputBehaviour::Toggle)
        return;
    // Uses the atomic access because other threads may read or write the value meanwhile. A stored
    // 0.49 becomes 0, while 0.5 becomes 1.
    const double v = std::clamp(rawInput.loadValue(), 0.0, 1.0);
    rawInput.storeValue(v < 0.5 ? 0.0 : 1.0);
}

zk::XmlNode* Shortcut::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "uniqueId", static_cast<unsigned long long>(uniqueId)));
    element->append_attribute(zk::createAttribute(pool, "paramNodeName", paramNodeName));
    {
        std::lock_guard<std::mutex> hold(pathsLock);
        inputPath.appendAndWrite(element, pool, force);
        outputPath.appendAndWrite(element, pool, force);
        inputSiblingPath.appendAndWrite(element, pool, force);
        outputSiblingPath.appendAndWrite(element, pool, force);
    }
    element->append_attribute(zk::createAttribute(pool, "behaviour", behaviour.getRequested()));
    // Without force, a default subtarget and a full 0 to 1 range are left out. A newly built
    // shortcut already has these values, so reading the XML back gives the same state.
    const zk::Subtarget defaults;
    if (force || !subtarget.equals(defaults))
        subtarget.appendAndWrite(element, pool, true);
    if (force || range != zk::ValueRange<double>(0.0, 1.0))
        range.appendAndWrite(element, pool, force, "");
    rawInput.appendAndWrite(element, pool, force);
    Lock hold(namedValuesLock);
    if (!namedValues.empty())
    {
        zk::XmlNode* values = zk::createNode(pool, "NamedValues");
        for (const auto& [name, value] : namedValues)
        {
            zk::XmlNode* entry = zk::createNode(pool, "Value");
            // The reader goes by position, not by attribute name: the name must be appended before
            // the value.
            entry->append_attribute(zk::createAttribute(pool, "first", name));
            entry->append_attribute(zk::createAttribute(pool, "second", value));
            values->append_node(entry);
        }
        element->append_node(values);
    }
    return element;
}

void Shortcut::readStateDerived(const zk::XmlNode* node)
{
    uint64_t id = 0;
    // A missing or unreadable id is replaced by a new one, so the shortcut doesn't end up with id
    // 0.
    uniqueId = readWholeNumber(node, "uniqueId", id) == AttributeRead::Read ? id : nextUniqueId();
    if (const zk::XmlAttribute* name = node->first_attribute("paramNodeName"))
        paramNodeName.assign(name->value(), name->value_size());
    {
        std::lock_guard<std::mutex> hold(pathsLock);
        inputPath.findAndRead(node);
        outputPath.findAndRead(node);
        inputSiblingPath.findAndRead(node);
        outputSiblingPath.findAndRead(node);
    }
    if (const zk::XmlNode* child = firstChild(node, "Subtarget"))
        subtarget.readState(child, false);
    uint32_t word = 0;
    if (readWholeNumber(node, "behaviour", word) == AttributeRead::Read)
        behaviour = word;
    range.findAndRead(node, "");
    if (const zk::XmlNode* child = firstChild(node, "RawInputMessage"))
        rawInput.readState(child, false);
    if (const zk::XmlNode* values = firstChild(node, "NamedValues"))
    {
        Lock hold(namedValuesLock);
        // A NamedValues node replaces the whole map, whereas a missing node leaves the map
        // untouched.
        namedValues.clear();
        for (const zk::XmlNode* entry = values->first_node(); entry; entry = entry->next_sibling())
        {
            // rapidxml also lists text and comments as children.
            if (entry->type() != rapidxml::node_element)
                continue;
            // Whatever the attributes are called: the first is the name, the second the value.
            const zk::XmlAttribute* name = entry->first_attribute();
            const zk::XmlAttribute* value = name ? name->next_attribute() : nullptr;
            double number = 0.0;
            if (!value || !zk::readAttribute(value, &number))
                continue;
            // If a name occurs twice, the first entry wins.
            namedValues.emplace(std::string(name->value(), name->value_size()), number);
        }
    }
}

KeyboardShortcut::KeyboardShortcut(const Path& input, const RawInputMessage& raw, const zk::Subtarget& target,
                                   const std::string& nodeName)
    : Shortcut(input, raw, target, nodeName)
{
}

KeyboardShortcut::KeyboardShortcut(const zk::XmlNode* node)
{
    // Called from this constructor and not from the base's: virtual calls made while the base is
    // under construction wouldn't reach the derived class's overrides.
    readState(node, false);
}

std::shared_ptr<Shortcut> KeyboardShortcut::clone() const
{
    return std::make_shared<KeyboardShortcut>(*this);
}

MidiShortcut::MidiShortcut(ControlSurfaceCentre* centre, const Path& input, const RawInputMessage& raw,
                           const zk::Subtarget& target, const std::string& nodeName)
    : Shortcut(input, raw, target, nodeName), controlSurfaceCentre(centre)
{
    // Feedback starts out on the path that the input controls. No lock is needed, as no other
    // thread can know the object yet.
    outputPath = input;
}

// The centre isn't part of the XML, so whoever loads the shortcut must pass it in. Clones share
// the same pointer.
MidiShortcut::MidiShortcut(ControlSurfaceCentre* centre, const zk::XmlNode* node) : controlSurfaceCentre(centre)
{
    readState(node, false);
}

std::shared_ptr<Shortcut> MidiShortcut::clone() const
{
    return std::make_shared<MidiShortcut>(*this);
}

void MidiShortcut::setRawInput(const RawInputMessage& message)
{
    // Must run before the base call at the end, which overwrites the key that the old device name
    // is looked up from. An empty output name also counts as following when the old input had no
    // known device.
    const bool followed = outputDeviceName == rawInput.getDeviceName();
    inputDeviceName = message.getDeviceName();
    // The device's surface values are asked for, but nothing shows them yet: they stay unmerged.
    if (controlSurfaceCentre)
        (void)controlSurfaceCentre->getNamedValues(inputDeviceName);
    if (followed)
    {
        const auto port = MidiPortRegistry::getInstance().findPort(inputDeviceName);
        // If input and output were both "A" and the new input is "B", the output becomes "B" when
        // that port is known and has an output, else empty. An output set to some other device
        // stays.
        outputDeviceName = port && port->getHasOutput() ? inputDeviceName : std::string();
    }
    Shortcut::setRawInput(message);
}

bool MidiShortcut::setOutputDeviceName(const std::string& name)
{
    if (outputDeviceName == name)
        return false;
    outputDeviceName = name;
    return true;
}

zk::XmlNode* MidiShortcut::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = Shortcut::writeStateDerived(pool, force);
    if (!inputDeviceName.empty())
        element->append_attribute(zk::createAttribute(pool, "inputDeviceName", inputDeviceName));
    if (!outputDeviceName.empty())
        element->append_attribute(zk::createAttribute(pool, "outputDeviceName", outputDeviceName));
    return element;
}

void MidiShortcut::readStateDerived(const zk::XmlNode* node)
{
    // The base reads the shared state first; an absent device name then leaves the member as it
    // was.
    Shortcut::readStateDerived(node);
    if (const zk::XmlAttribute* a = node->first_attribute("inputDeviceName"))
        inputDeviceName.assign(a->value(), a->value_size());
    if (const zk::XmlAttribute* a = node->first_attribute("outputDeviceName"))
        outputDeviceName.assign(a->value(), a->value_size());
}

OSCShortcut::OSCShortcut(const Path& input, const RawInputMessage& raw, const zk::Subtarget& target,
                         const std::string& nodeName)
    : Shortcut(input, raw, target, nodeName)
{
}

OSCShortcut::OSCShortcut(const zk::XmlNode* node)
{
    readState(node, false);
}

std::shared_ptr<Shortcut> OSCShortcut::clone() const
{
    return std::make_shared<OSCShortcut>(*this);
}

Path OSCShortcut::getEffectiveOutputPath() const
{
    // Either branch locks the paths itself, so this mustn't be called with pathsLock held.
    return hasCustomOutputPath ? getInputPath() : Shortcut::getEffectiveOutputPath();
}

zk::XmlNode* OSCShortcut::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = Shortcut::writeStateDerived(pool, force);
    element->append_attribute(zk::createAttribute(pool, "hasCustomOutputPath", hasCustomOutputPath));
    return element;
}

void OSCShortcut::readStateDerived(const zk::XmlNode* node)
{
    Shortcut::readStateDerived(node);
    int flag = 0;
    // Any number but 0 means true; a missing or unreadable attribute keeps the current flag, false
    // in a new shortcut.
    if (readWholeNumber(node, "hasCustomOutputPath", flag) == AttributeRead::Read)
        hasCustomOutputPath = flag != 0;
}

DMXShortcut::DMXShortcut(const Path& input, const RawInputMessage& raw, const zk::Subtarget& target,
                         const std::string& nodeName)
    : Shortcut(input, raw, target, nodeName)
{
}

// Adds no saved state of its own, so the base's reading covers everything.
DMXShortcut::DMXShortcut(const zk::XmlNode* node)
{
    readState(node, false);
}

std::shared_ptr<Shortcut> DMXShortcut::clone() const
{
    return std::make_shared<DMXShortcut>(*this);
}

} // namespace qn
