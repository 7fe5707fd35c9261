// Reads "Param" elements from arbitrary bytes (through the bounded document loader) into typed
// parameters of every value type (the application's 32-bit unsigned one too), with and without a
// phase source, into a ranged bool parameter, into a state list that must keep its index naming a
// state, into an event with a state sibling, and through the plain parameter factory;
// "ParamPoints..." elements into point parameters, whose states must follow their positions;
// "behaviour" attributes of any element into an input behaviour word; "ParamChoice" elements with their "Choice" children
// into choice parameters of every value type and through the choice factory, then drives the
// choices they read. Whatever a parameter took from the bytes must survive its own write and
// read: the second write equals the first (for choices, once repeated or empty names have merged
// in the first round, the third equals the second). Whole "Params" documents are read into a
// container of mixed parameters, whose listener builds parameters for unmatched children; reading
// what the container wrote back into it changes nothing. "XmlStates" documents are read into a
// state list, which must survive its own write and read. "ParamRange", "ParamEvent",
// "ParamScript" and "ParamText" elements go through their kinds' factories and must survive their
// own write and read; ranges are then driven with hostile numbers. "ParamVector" and
// "ParamStrings" elements are read twice (the list must not grow) and must survive their own
// write and read. "ParamPixels" elements load their "fileName" through the root's video-format
// manager, the name confined to a scratch folder that holds a PNG, a damaged PNG, a FIFO and a link
// to a device; the image must survive its own write and read. Every element of a kind the
// parameter factory knows also goes through the factory; "ParamColor" elements build colour
// parameters that must read back what they write, and are then moved through their palettes. The
// whole input is also handed as text to a colour parameter's palette-state input message, after
// which the palette is edited and looked up at every position.
#include "params/messaging/ZKParamInputMessage.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamPixels.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamText.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/parameters/ZKParamVector.h"
#include "params/parameters/ZKParameter.h"
#include "params/xml/ZKXmlStates.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include "tarnel/coreext/ZKInputBehaviour.h"
#include "tarnel/coreext/ZKParamComposite.h"
#include "tarnel/coreext/ZKParamPoints.h"
#include "tarnel/coreext/ZKParamState.h"

#include <rapidxml_print.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace {

std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

template <typename T>
void readAndRewrite(const zk::XmlNode* node, const T& initial, bool animated)
{
    const zk::ParamBase::PhaseSourceFactory factory = animated ? makeStatic : nullptr;
    zk::Parameter<T> first("fuzz", initial, initial, factory);
    first.readState(node, false);
    (void)first.getValueAsString();
    (void)first.isAtDefault();
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = first.writeState(firstDocument, true);
    const std::string firstText = zk::XmlUtils::nodeToString(written);

    zk::Parameter<T> second("fuzz", initial, initial, factory);
    second.readState(written, false);
    zk::XmlDocument secondDocument;
    if (zk::XmlUtils::nodeToString(second.writeState(secondDocument, true)) != firstText)
        std::abort();
}

std::string writeText(zk::ParamBase& param, zk::XmlDocument& document, zk::XmlNode*& written)
{
    written = param.writeState(document, true);
    return zk::XmlUtils::nodeToString(written);
}

// The ranged bool: its sub-range child is read and written too.
void readAndRewriteRanged(const zk::XmlNode* node)
{
    zk::Param<bool> first("fuzz", false);
    first.readState(node, false);
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    const std::string firstText = writeText(first, firstDocument, written);
    zk::Param<bool> second("fuzz", false);
    second.readState(written, false);
    zk::XmlDocument secondDocument;
    if (writeText(second, secondDocument, written) != firstText)
        std::abort();
}

// Every selection operation on whatever list was read, with hostile numbers among them.
template <typename T>
void driveChoices(zk::ParamChoice<T>& param)
{
    const zk::ValueChangeInfo info(zk::ChangeSource::GUI, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    param.incrementChoice(true, info);
    param.decrementChoice(false, info);
    param.randomChoice(info);
    param.setValueByPreviousIndex(info);
    param.incrementNormalized(0.37, true, info);
    param.incrementNormalized(-1e300, true, info);
    param.incrementNormalized(nan, false, info);
    param.setValueNormalized(inf, info);
    param.setValueNormalized(-0.5, info);
    if (param.getNumChoices() > 0)
    {
        const size_t last = param.getNumChoices() - 1;
        param.setValueByName(param.getNameOfChoice(last), info);
        param.setValueByChoice(*param.getChoiceByIndex(last), info);
        param.setValueByIndex(last, info);
    }
    param.setStartValueNormalized(0.9, info);
    param.setStopValueNormalized(nan, info);
    (void)param.getNumEnabledChoices();
    (void)param.enabledChoiceIndexToChoiceIndex(1);
    (void)param.denormalized(nan);
    param.resetToDefaultValue();
    param.reset(zk::ChangeSource::GUI, false);
    (void)param.getValueAsString();
}

template <typename T>
void readChoices(const zk::XmlNode* node, const T& initial)
{
    zk::ParamChoice<T> first("fuzz", initial, initial);
    first.readState(node, false);
    first.storeChoices = true;
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    writeText(first, firstDocument, written);

    zk::ParamChoice<T> second("fuzz", initial, initial);
    second.storeChoices = true;
    second.readState(written, false);
    zk::XmlDocument secondDocument;
    const std::string secondText = writeText(second, secondDocument, written);

    zk::ParamChoice<T> third("fuzz", initial, initial);
    third.storeChoices = true;
    third.readState(written, false);
    zk::XmlDocument thirdDocument;
    if (writeText(third, thirdDocument, written) != secondText)
        std::abort();
    driveChoices(first);
}

void readChoicesAsEveryType(const zk::XmlNode* node)
{
    readChoices<int>(node, 0);
    readChoices<unsigned long>(node, 0ul);
    readChoices<float>(node, 0.0f);
    readChoices<zk::CodecFourCC>(node, zk::CodecFourCC());
    readChoices<unsigned long long>(node, 0ull);
    readChoices<zk::Color>(node, zk::Color());
    readChoices<zk::YUVColorSpace>(node, zk::YUVColorSpace::BT709);
    readChoices<zk::YUVColorRange>(node, zk::YUVColorRange::FullRGB);
    readChoices<double>(node, 0.0);
    std::unique_ptr<zk::ParamBase> made(zk::ParamChoice<int>::createParamFromXmlNode(node));
    if (made)
        (void)made->getValueAsString();
}

void readAsEveryType(const zk::XmlNode* node, bool animated)
{
    readAndRewrite<unsigned long>(node, 0ul, animated);
    readAndRewrite<int>(node, 0, animated);
    readAndRewrite<zk::File>(node, zk::File(), animated);
    readAndRewrite<float>(node, 0.0f, animated);
    readAndRewrite<double>(node, 0.0, animated);
    readAndRewrite<zk::CodecFourCC>(node, zk::CodecFourCC(), animated);
    readAndRewrite<zk::FrameRate>(node, zk::FrameRate(25, 1), animated);
    readAndRewrite<bool>(node, false, animated);
    readAndRewrite<std::string>(node, std::string(), animated);
    readAndRewrite<zk::Color>(node, zk::Color(), animated);
    readAndRewrite<zk::YUVColorSpace>(node, zk::YUVColorSpace::BT709, animated);
    readAndRewrite<zk::YUVColorRange>(node, zk::YUVColorRange::FullRGB, animated);
    readAndRewrite<unsigned long long>(node, 0ull, animated);
    readAndRewrite<unsigned int>(node, 0u, animated);
}

// A state list keeps its value and default below the number of states whatever it reads, and
// survives its own write and read.
void readStateList(const zk::XmlNode* node)
{
    zk::ParamState first("fuzz", { "Off", "Low", "High" }, 0u);
    first.readState(node, false);
    if (first.getValue() >= first.getNumStates() || first.getDefaultValue() >= first.getNumStates())
        std::abort();
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    const std::string text = writeText(first, firstDocument, written);
    zk::ParamState second("fuzz", { "Off", "Low", "High" }, 0u);
    second.readState(written, false);
    zk::XmlDocument secondDocument;
    if (writeText(second, secondDocument, written) != text)
        std::abort();
    (void)first.getStringAt(first.getValue());
}

// An event with a state sibling: whatever it read survives its own write and read.
void readComposite(const zk::XmlNode* node)
{
    zk::ParamEventWithState first("fuzz");
    first.setSibling(std::make_shared<zk::Param<bool>>("state", false));
    first.readState(node, true);
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    const std::string text = writeText(first, firstDocument, written);
    zk::ParamEventWithState second("fuzz");
    second.setSibling(std::make_shared<zk::Param<bool>>("state", false));
    second.readState(written, true);
    zk::XmlDocument secondDocument;
    if (writeText(second, secondDocument, written) != text || first.getSibling()->getValue() != second.getSibling()->getValue())
        std::abort();
}

// Points keep their states in step with their positions and survive their own write and read;
// events fired on them afterwards find only numbers they can use.
void readPoints(const zk::XmlNode* node)
{
    auto target = std::make_shared<zk::ParamRange>("target", 0.5, zk::ValueRange<double>(0.0, 1.0));
    zk::ParamPoints first("fuzz", 4);
    first.setTargetParam(target);
    first.readState(node, true);
    for (int i = 0; i < first.getNumPoints(); ++i)
    {
        const double position = first.getPositionParam(i)->getValue();
        if (!(position >= -1.0) || first.getStateParam(i)->getValue() != (position > -1.0))
            std::abort();
    }
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    const std::string text = writeText(first, firstDocument, written);
    zk::ParamPoints second("fuzz", 4);
    second.readState(written, true);
    zk::XmlDocument secondDocument;
    if (writeText(second, secondDocument, written) != text)
        std::abort();
    for (int i = 0; i < first.getNumPoints(); ++i)
    {
        first.getJumpParam(i)->setValue(true, zk::ValueChangeInfo(zk::ChangeSource::MIDI));
        first.getJumpParam(i)->setValue(false, zk::ValueChangeInfo(zk::ChangeSource::MIDI));
        first.update(zk::TimeInfo(1.0));
    }
}

// A "behaviour" attribute: the word it gives keeps its effective image and round-trips.
void readBehaviour(const zk::XmlNode* node)
{
    zk::InputBehaviour behaviour(0x12345u);
    const uint32_t before = behaviour.getRequested();
    if (!behaviour.readFromXml(*node) && behaviour.getRequested() != before)
        std::abort();
    if (behaviour.getEffective() != zk::InputBehaviour::effectiveOf(behaviour.getRequested()))
        std::abort();
    zk::XmlDocument document;
    zk::XmlNode* element = document.allocate_node(rapidxml::node_element, "Shortcut");
    behaviour.writeToXml(document, *element);
    zk::InputBehaviour again;
    if (!again.readFromXml(*element) || !(again == behaviour))
        std::abort();
}

// Builds a double parameter for every unmatched child with storage="0", read from the child. Only a
// bounded number per read, so an input cannot make a container without end.
class Builder : public zk::ParamContainerListener
{
public:
    std::shared_ptr<zk::ParamBase> createParamForNode(zk::ParamContainer&, const zk::XmlNode& node) override
    {
        if (++made > 64)
            return nullptr;
        auto param = std::make_shared<zk::Param<double>>(zk::readAttribute(node.first_attribute("name"), std::string()),
                                                         0.0);
        param->readState(&node, true);
        return param;
    }
    int made = 0;
};

void fillContainer(zk::ParamContainer& container)
{
    container.addParamDouble("Gain", 1.0, false);
    container.addParamBool("Bypass", false, false);
    container.addParamString("Label", "", false);
    container.addParamChoice("Mode", 0, { "Add", "Multiply", "Screen" }, false);
    container.addParam(std::make_shared<zk::Param<int>>("Steps", 4), false);
    container.addParam(std::make_shared<zk::Param<zk::Color>>("Tint", zk::Color()), false);
    container.addParam(std::make_shared<zk::Param<unsigned int>>("Count", 0u), false);
    container.addParam(std::make_shared<zk::ParamState>("State", std::vector<std::string>{ "A", "B" }, 0u), false);
}

std::string writeContainer(zk::ParamContainer& container)
{
    zk::XmlDocument document;
    const zk::XmlNode* written = container.writeState(document, true);
    return written ? zk::XmlUtils::nodeToString(written) : std::string();
}

void readContainer(const zk::XmlNode* node)
{
    zk::ParamContainer container("fuzz", false);
    fillContainer(container);
    Builder builder;
    container.addListener(builder);
    container.readState(node, true);
    const std::string first = writeContainer(container);
    const auto again = zk::XmlUtils::loadXmlFromString(first, false);
    if (!again)
        std::abort();
    container.readState(again->first_node(), false);
    if (writeContainer(container) != first)
        std::abort();
    // Views, lookups and removals on whatever the read made.
    for (const auto& param : container.getParams())
    {
        container.setViewForParam(param, zk::ParamView(style::ControlType(2)), false);
        if (container.getParamByName(param->getName(), true) == nullptr && !param->getName().empty())
            std::abort();
    }
    // Its own default state, taken and gone back to, changes nothing either.
    container.pushCurrentStateAsDefault();
    container.toDefaultState();
    if (writeContainer(container) != first)
        std::abort();
    container.removeParamByName("GAIN", true, false);
    container.clearParams(true);
    container.removeListener(builder);
}

// Without indentation: stored snapshots may hold text beside elements, which indented printing
// changes each time round.
std::string flatText(const zk::XmlNode* node)
{
    std::string text;
    if (node)
        rapidxml::print(std::back_inserter(text), *node, rapidxml::print_no_indenting);
    return text;
}

void readStates(const zk::XmlNode* node)
{
    zk::XmlStates states;
    states.readState(node, true);
    (void)states.getNewUniqueNameForState("Preset");
    zk::XmlDocument document;
    const std::string first = flatText(states.writeState(document, true));
    zk::XmlStates copy;
    const auto again = zk::XmlUtils::loadXmlFromString(first, false);
    if (!again)
        std::abort();
    copy.readState(again->first_node(), false);
    zk::XmlDocument secondDocument;
    if (flatText(copy.writeState(secondDocument, true)) != first)
        std::abort();
    while (copy.getNumStates(true) > 0)
        copy.removeState(0);
}

// A parameter the factory made from the element: whatever it took must survive its own write and
// read into a parameter that the same factory makes from what it wrote. Ranges may move once on
// the first round (a range that folds on itself, a value outside it), so the second and third
// writes are compared.
template <typename P>
void readThroughFactory(const zk::XmlNode* node, P* (*factory)(const zk::XmlNode*))
{
    std::unique_ptr<P> first(factory(node));
    if (!first)
        return;
    zk::XmlDocument documents[3];
    zk::XmlNode* written = nullptr;
    std::string text = writeText(*first, documents[0], written);
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<P> next(factory(written));
        if (!next)
            std::abort();
        const std::string nextText = writeText(*next, documents[round + 1], written);
        if (round == 1 && nextText != text)
            std::abort();
        text = nextText;
    }
}

// A range parameter driven through every operation with the numbers it read.
void driveRange(const zk::XmlNode* node)
{
    std::unique_ptr<zk::ParamRange> range(zk::ParamRange::createParamFromXmlNode(node));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double value = range->getValue();
    for (bool wrap : { false, true })
    {
        range->setWrapsAroundRange(wrap);
        for (double v : { value, value * 1e300, -value, inf, -inf, nan, 1e308, -1e308 })
            (void)range->constrainValue(v);
    }
    const zk::ValueChangeInfo info(zk::ChangeSource::GUI, 0.0);
    range->increment(true, info);
    range->increment(false, info);
    range->mult2(true, info);
    range->div2(true, info);
    range->setValueNormalizedWithDefaultSnap(0.5, range->getStartStopRangeNormalized(), 0.05, info);
    range->setDefaultStartStopRange(zk::ValueRange<double>(value, -value), true, info);
    range->setMinMaxRange(zk::ValueRange<double>(-value, value * 2.0), false, info);
    (void)range->denormalizePhase(0.5);
    (void)range->getStartStopRangeNormalizedAsDefault();
    const double n = range->getValueNormalized();
    if (!(n >= 0.0 && n <= 1.0))
        std::abort();
    range->reset(zk::ChangeSource::GUI, true);
}

void readEvent(const zk::XmlNode* node)
{
    std::unique_ptr<zk::ParamEvent> event(zk::ParamEvent::createParamFromXmlNode(node));
    (void)event->consumeTriggered();
    zk::TimeInfo time;
    event->animate(zk::AnimationContext(time), {});
    event->animate(zk::AnimationContext(time), { event->getValueNormalized() });
}

void readText(const zk::XmlNode* node)
{
    std::unique_ptr<zk::ParamText> text(zk::ParamText::createParamFromXmlNode(node));
    if (!text)
        return;
    readThroughFactory(node, &zk::ParamText::createParamFromXmlNode);
    const uint64_t lines = text->getNumLines();
    for (double x : { -1.0, 0.0, 0.5, 0.999, 1.0, 2.0 })
        if (lines > 0 && text->denormalizedLineIndex(x) >= lines)
            std::abort();
    text->setValueNormalized(0.5, zk::ValueChangeInfo());
    (void)text->normalized(text->getValue());
}

template <typename V>
void readVector(const zk::XmlNode* node)
{
    V first(zk::readAttribute(node->first_attribute("name"), std::string()));
    first.readState(node, false);
    const size_t count = first.values.size();
    first.readState(node, false);
    if (first.values.size() != count)
        std::abort();
    zk::XmlDocument document;
    zk::XmlNode* written = nullptr;
    const std::string text = writeText(first, document, written);
    V second(first.getName());
    second.readState(written, false);
    zk::XmlDocument secondDocument;
    if (writeText(second, secondDocument, written) != text)
        std::abort();
}

// The folder every "fileName" is put into, made once.
std::string scratchFolder;

void removeScratch()
{
    for (const char* name : { "a.png", "b.png", "c.png", "d.png" })
        ::unlink((scratchFolder + "/" + name).c_str());
    ::rmdir(scratchFolder.c_str());
}

void makeScratch()
{
    char pattern[] = "/tmp/zk_fuzz_pixels_XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    scratchFolder = pattern;
    std::atexit(removeScratch);
    const zk::Pixels image(8, 8, 4);
    if (!zk::PNGImageFormat::writeToPng(zk::File(scratchFolder + "/a.png"), 8, 8, 4, image.getData()))
        std::abort();
    std::FILE* damaged = std::fopen((scratchFolder + "/b.png").c_str(), "wb");
    std::fwrite("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 1, 16, damaged);
    std::fclose(damaged);
    if (::mkfifo((scratchFolder + "/c.png").c_str(), 0600) != 0 ||
        ::symlink("/dev/zero", (scratchFolder + "/d.png").c_str()) != 0)
        std::abort();
}

void readPixels(const zk::XmlNode* node)
{
    zk::XmlDocument document;
    zk::XmlNode* copy = zk::XmlUtils::copyNode(document, node);
    if (zk::XmlAttribute* file = copy->first_attribute("fileName"))
    {
        std::string name(file->value(), file->value_size());
        name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
        if (name == "." || name == "..")
            name.clear();
        const std::string path = scratchFolder + "/" + name;
        file->value(document.allocate_string(path.c_str(), path.size() + 1), path.size());
    }
    std::unique_ptr<zk::ParamPixels> first(zk::ParamPixels::createParamFromXmlNode(copy));
    if (first->getValue() && first->getDescription().empty())
        std::abort();
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    const std::string text = writeText(*first, firstDocument, written);
    std::unique_ptr<zk::ParamPixels> second(zk::ParamPixels::createParamFromXmlNode(written));
    zk::XmlDocument secondDocument;
    if (writeText(*second, secondDocument, written) != text || (first->getValue() == nullptr) != (second->getValue() == nullptr))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    makeScratch();
    zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::VIDEO_FORMATS_BIT);
    if (!root || !root->setup())
        std::abort();
    return 0;
}


// A colour parameter from the element: written, built again from what it wrote, then driven
// through its palette.
void readColor(const zk::XmlNode* node)
{
    std::unique_ptr<zk::ParamColor> color(zk::ParamColor::createParamFromXmlNode(node));
    if (!color)
        return;
    zk::XmlDocument document;
    zk::XmlNode* written = color->writeState(document, true);
    std::unique_ptr<zk::ParamColor> again(zk::ParamColor::createParamFromXmlNode(written));
    if (!again)
        std::abort(); // it wrote its name, channel mode and colour
    for (double position : { 0.0, 0.3, 0.5, 1.0 })
    {
        again->setAnimationInterpolated(position > 0.4);
        again->setValueNormalized(position, zk::ValueChangeInfo());
    }
    again->resetToDefault(zk::ValueChangeInfo());
}

// The palette of a fresh colour parameter loaded from the text as a control source would send it,
// then edited and looked up; a text that does not load must leave the default palette.
void loadPaletteText(const std::string& text)
{
    auto color = std::make_shared<zk::ParamColor>("fuzz", zk::Color(1, 0, 0, 1));
    const zk::ParamInputMessage message =
        zk::make_input_message<zk::ColorPaletteStateInput>(-1.0, zk::ChangeSource::OSC, color, text);
    zk::ColorPalette& palette = *color->getColorPalette();
    if (!message.apply() && !palette.isPaletteAtDefault())
        std::abort();
    const size_t n = palette.size();
    for (double position : { 0.0, 0.25, 0.5, 0.999, 1.0, 1.5, -1.0 })
    {
        (void)palette.colorAt(position);
        (void)palette.mixedColorAt(position);
        color->setValueNormalized(position, zk::ValueChangeInfo());
    }
    palette.moveColor(0, static_cast<int>(n));
    palette.moveColor(static_cast<int>(n) - 1, 0);
    palette.duplicateColor(static_cast<int>(n / 2));
    palette.sort(zk::ColorPalette::Hue);
    palette.flip();
    palette.removeColor(0);
    (void)palette.mixedColorAt(1.0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only texts that name the palette's element: a colour parameter per input is costly to fuzz.
    if (text.find("ColorPalette") != std::string::npos)
        loadPaletteText(text);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    // Every "Param" element in document order (pre-order, no recursion), a bounded number per
    // input.
    int budget = 16;
    const zk::XmlNode* root = document.get();
    for (const zk::XmlNode* node = root->first_node(); node && budget > 0;)
    {
        const std::string name = node->type() == rapidxml::node_element ? std::string(node->name(), node->name_size())
                                                                         : std::string();
        if (node->type() == rapidxml::node_element && zk::ParamUtils::canParamBeCreatedFromXmlNode(*node))
        {
            std::unique_ptr<zk::ParamBase> made(zk::ParamUtils::createParamFromXmlNode(*node));
            if (made)
                (void)made->getValueAsString();
        }
        if (node->type() == rapidxml::node_element && node->first_attribute("behaviour"))
            readBehaviour(node);
        if (name.rfind("ParamPoints", 0) == 0)
        {
            readPoints(node);
            --budget;
        }
        else if (name == "ParamColor")
        {
            readColor(node);
            --budget;
        }
        else if (name == "Param")
        {
            readAsEveryType(node, (budget & 1) != 0);
            readAndRewriteRanged(node);
            readStateList(node);
            readComposite(node);
            std::unique_ptr<zk::ParamBase> made(zk::Parameter<float>::createParamFromXmlNode(node));
            if (made)
                (void)made->getValueAsString();
            --budget;
        }
        else if (name == "ParamChoice")
        {
            readChoicesAsEveryType(node);
            --budget;
        }
        else if (name == "Params")
        {
            readContainer(node);
            --budget;
        }
        else if (name == "XmlStates")
        {
            readStates(node);
            --budget;
        }
        else if (name == "ParamRange")
        {
            readThroughFactory(node, &zk::ParamRange::createParamFromXmlNode);
            driveRange(node);
            --budget;
        }
        else if (name == "ParamEvent")
        {
            readThroughFactory(node, &zk::ParamEvent::createParamFromXmlNode);
            readEvent(node);
            --budget;
        }
        else if (name == "ParamScript")
        {
            readThroughFactory(node, &zk::ParamScript::createParamFromXmlNode);
            --budget;
        }
        else if (name == "ParamPixels")
        {
            readPixels(node);
            --budget;
        }
        else if (name == "ParamText")
        {
            readText(node);
            --budget;
        }
        else if (name == "ParamVector")
        {
            readVector<zk::ParamVector<float>>(node);
            readVector<zk::ParamVector<std::string>>(node);
            --budget;
        }
        else if (name == "ParamStrings")
        {
            readVector<zk::ParamStrings>(node);
            zk::ParamTrigger trigger(zk::readAttribute(node->first_attribute("name"), std::string()));
            trigger.readState(node, true);
            --budget;
        }
        if (node->first_node())
        {
            node = node->first_node();
            continue;
        }
        while (node && node != root && !node->next_sibling())
            node = node->parent();
        node = (node && node != root) ? node->next_sibling() : nullptr;
    }
    zk::XmlDocument copy;
    zk::cloneNodeWithoutSharingResources(copy, document->first_node());
    return 0;
}
