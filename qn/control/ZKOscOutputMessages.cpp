/*
 * Turns a parameter's current state into an OSC message and measures how many bytes such a message
 * takes. createOscOutputMessages follows a link to its target, tests that parameter against the
 * known kinds from top to bottom and builds one message, or none, from the first kind that fits.
 * The address goes through toOscAddress, while oscEncodedSize works on a finished message's type
 * and address. The functions share no state.
 */
#include "qn/control/ZKOscOutputMessages.h"

#include "tarnel/coreext/ZKCoreUtilities.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "tarnel/coreext/ZKParamState.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamText.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/parameters/ZKParamVector.h"
#include "params/parameters/ZKRangedParam.h"

namespace zk {

namespace {

// Adds three and clears the two low bits, so a multiple of four stays as it is: 5 gives 8, 8 gives
// 8 and 0 gives 0.
size_t padded(size_t bytes)
{
    return (bytes + 3) & ~size_t(3);
}

// Takes the byte as unsigned, so that UTF-8 bytes from 0x80 up compare above '~' and are refused.
// A '/' passes.
bool isOscAddressChar(unsigned char c)
{
    if (c <= ' ' || c > '~')
        return false;
    for (const char* d = "#*,?[]{}"; *d; ++d)
        if (c == static_cast<unsigned char>(*d))
            return false;
    return true;
}

} // namespace

std::string toOscAddress(const std::string& path)
{
    std::string out;
    out.reserve(path.size() + 1);
    if (path.empty() || path[0] != '/')
        out += '/';
    bool inSequence = false;
    for (const char ch : path)
    {
        const auto c = static_cast<unsigned char>(ch);
        // The bytes after a UTF-8 lead byte belong to its one character.
        if (c >= 0x80 && c < 0xC0 && inSequence)
            continue;
        // ASCII clears the flag and a lead byte sets it, while a skipped byte leaves it set, so a
        // three-byte character still gives one "_". A continuation byte with no lead before it
        // gets its own.
        inSequence = c >= 0xC0;
        out += (c == '/' || isOscAddressChar(c)) ? ch : '_';
    }
    return out;
}

size_t oscEncodedSize(const BaseOscOutputMessage& message)
{
    // For the address "/a" and the text "abcd" the sum is padded(3) + 4 + padded(5) = 4 + 4 + 8 =
    // 16; the added 1 is the closing NUL. A blob has a four-byte length before its data. One above
    // the limit counts with its bare size, which already puts the total over kMaxOscMessageBytes.
    size_t argument = 0;
    if (const auto* text = dynamic_cast<const StringBaseMessage*>(&message))
        argument = padded(text->text.size() + 1);
    else if (const auto* blob = dynamic_cast<const BlobBaseMessage*>(&message))
        argument = blob->getSize() > kMaxOscMessageBytes ? blob->getSize() : 4 + padded(size_t(blob->getSize()));
    else if (dynamic_cast<const NoArgumentOscOutputMessage*>(&message))
        argument = 0;
    else
        argument = 4; // an int32, a float32 or an RGBA colour
    // "," and at most one type tag, with its NUL: four bytes.
    return padded(message.address.size() + 1) + 4 + argument;
}

std::vector<std::unique_ptr<BaseOscOutputMessage>> createOscOutputMessages(const ParamBase* param,
                                                                           const Subtarget& subtarget,
                                                                           const std::string& path)
{
    const std::string address = toOscAddress(path);
    std::vector<std::unique_ptr<BaseOscOutputMessage>> out;
    std::shared_ptr<ParamBase> linked;
    const ParamBase* p = param;
    if (const auto* link = dynamic_cast<const ParamParamLink*>(p))
    {
        // p is a raw pointer, so linked has to hold the target until the message is built.
        linked = link->getLinkedParam(false);
        p = linked.get();
    }
    if (!p)
        return out;
    const auto value = [&](const std::string& a, double v) { out.push_back(std::make_unique<ValueOscOutputMessage>(a, v)); };
    const auto integer = [&](int v) { out.push_back(std::make_unique<ValueOscOutputMessage>(address, v)); };
    const auto text = [&](std::string t) { out.push_back(std::make_unique<StringOscOutputMessage>(address, std::move(t))); };

    if (dynamic_cast<const RangedParamInterface*>(p) && subtarget.getType() == 5)
    {
        // Type 5 is the phase. A ranged parameter without a phase source ends here with no
        // message; it does not fall through to its value below.
        if (paramHasPhaseSource(*p))
            value(address, p->getPhaseSourcePhase());
    }
    else if (const auto* b = dynamic_cast<const Param<bool>*>(p))
        integer(b->getValue() ? 1 : 0);
    else if (const auto* range = dynamic_cast<const ParamRange*>(p))
    {
        // Options 1 and 2 send the ends of the range. Options 5 to 8 send 1 or 0 from one bit of
        // the held actions: option 7 reads 1 << 2 = 4. Other subtargets, options 3 and 4 included,
        // send the phase at the address without a suffix.
        const int index = subtarget.getOptionIndex();
        const auto& ss = range->getStartStopRangeNormalized();
        const std::string suffixed = toOscAddress(path + subtarget.getOscSuffix(p));
        if (subtarget.getType() == 1 && index == 1)
            value(suffixed, ss.min);
        else if (subtarget.getType() == 1 && index == 2)
            value(suffixed, ss.max);
        else if (subtarget.getType() == 1 && index >= 5 && index <= 8)
            value(suffixed, (range->getHeldActions() & (1 << (index - 5))) ? 1.0 : 0.0);
        else
            value(address, p->getPhaseSourcePhase());
    }
    else if (const auto* d = dynamic_cast<const Param<double>*>(p))
        value(address, d->getValue());
    else if (const auto* f = dynamic_cast<const Param<File>*>(p))
        text(f->getValue().getFullPath());
    else if (const auto* s = dynamic_cast<const Param<std::string>*>(p))
        text(s->getValue());
    else if (const auto* t = dynamic_cast<const ParamText*>(p))
        text(t->getText());
    else if (const auto* c = dynamic_cast<const ParamColor*>(p))
        out.push_back(std::make_unique<ColorOscOutputMessage>(address, c->getValue()));
    else if (const auto* choice = dynamic_cast<const GenericParamChoice*>(p))
        integer(static_cast<int>(choice->getCurrentChoiceIndex()));
    else if (const auto* v = dynamic_cast<const ParamVector<float>*>(p))
    {
        const std::vector<float> values = v->getValuesCopy();
        out.push_back(std::make_unique<BlobOscOutputMessage>(address, values.data(), values.size() * sizeof(float)));
    }
    else if (const auto* state = dynamic_cast<const ParamState*>(p))
        integer(static_cast<int>(state->getValue()));
    else if (dynamic_cast<const ParamTrigger*>(p))
        out.push_back(std::make_unique<NoArgumentOscOutputMessage>(address));
    else if (const auto* i = dynamic_cast<const Param<int>*>(p))
        integer(i->getValue());
    return out;
}

} // namespace zk
