/*
 * Turns parameter changes into OSC messages, in one of three modes held by sendOptions: by the
 * preset's shortcuts, for each parameter whose mask has this manager's type bit, or not at all.
 * valueChanged() acts on the option itself and hands other changes to the base class.
 * handleParamChange() later takes one noted change, gathers its addresses without duplicates and
 * passes them to sendOscMessages(), which builds and sends. The mode also decides whether the
 * thread runs.
 */
#include "qn/control/QNOSCOutputShortcutManager.h"

#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutCollection.h"
#include "qn/control/ZKOscOutputMessages.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"

#include <map>
#include <utility>
#include <vector>

namespace qn {

OSCOutputShortcutManager::OSCOutputShortcutManager()
    : OutputShortcutManager(4),
      sendOptions(std::make_shared<zk::ParamChoice<int>>("OscSendOptions", kOutputAllMessages, kOutputAllMessages))
{
    sendOptions->addChoice("OutputAccordingToPreset", kOutputAccordingToPreset);
    sendOptions->addChoice("OutputAllMessages", kOutputAllMessages);
    sendOptions->addChoice("OutputNoMessages", kOutputNoMessages);
    sendOptions->addListener(*this, false);
    updateThreadState();
}

OSCOutputShortcutManager::~OSCOutputShortcutManager()
{
    // The thread reads the option: it stops before the option goes.
    shutdown();
    // The option is shared, so another holder could still change it; the listener has to go before
    // this object does.
    sendOptions->removeListener(*this);
    sendOptions.reset();
}

int OSCOutputShortcutManager::sendOption() const
{
    return sendOptions ? sendOptions->getValue() : kOutputAccordingToPreset;
}

void OSCOutputShortcutManager::setExcludedAddresses(std::set<std::string> addresses)
{
    // handleParamChange() asks isExcluded() while another thread may replace the set; under the
    // lock a lookup sees the old set or the new one, whole.
    std::lock_guard<std::mutex> hold(excludedLock);
    excludedAddresses = std::move(addresses);
}

bool OSCOutputShortcutManager::isExcluded(const std::string& address) const
{
    std::lock_guard<std::mutex> hold(excludedLock);
    return excludedAddresses.count(address) > 0;
}

bool OSCOutputShortcutManager::acceptsShortcutRequests() const
{
    return sendOption() == kOutputAccordingToPreset;
}

void OSCOutputShortcutManager::updateThreadState()
{
    switch (sendOption())
    {
    case kOutputNoMessages: setThreadRunning(false); break;
    case kOutputAllMessages: setThreadRunning(true); break;
    // Without shortcuts handleParamChange() finds nothing to send in this mode, so this must run
    // again when their number leaves or reaches 0.
    case kOutputAccordingToPreset: setThreadRunning(getNumShortcuts() > 0); break;
    default: break;
    }
}

void OSCOutputShortcutManager::valueChanged(zk::ParamBase& param, zk::ChangeInfo info)
{
    if (&param == sendOptions.get())
    {
        updateThreadState();
        return;
    }
    // A parameter whose phase has no address of its own (a range) sends its phase at its own
    // address as its value: noted as a value change, its phase update collapses with the value
    // change that comes with it instead of sending the same message twice.
    if (info.stateChange == zk::StateChange_Animated && sendOption() == kOutputAllMessages &&
        zk::Subtarget(zk::Subtarget::Phase).getOscSuffix(&param).empty())
        info = info.withStateChange(zk::StateChange_Value);
    OutputShortcutManager::valueChanged(param, info);
}

void OSCOutputShortcutManager::sendOscMessages(const zk::ParamBase* param, const zk::Subtarget& subtarget,
                                               const std::string& address)
{
    // A missing destination and one that takes no OSC messages both give null here, and nothing is
    // sent.
    auto* out = dynamic_cast<zk::OutputDestination<zk::BaseOscOutputMessage>*>(getOutputDestination());
    if (!out)
        return;
    for (const auto& message : zk::createOscOutputMessages(param, subtarget, address))
    {
        // Too large for a datagram, it would be lost on the way without a word.
        const size_t bytes = zk::oscEncodedSize(*message);
        if (bytes > zk::kMaxOscMessageBytes)
        {
            zk::logPrint(zk::WARNING, "OSC - The message for '%s' takes %zu bytes, more than one UDP datagram holds; "
                                      "it was not sent.", message->address.c_str(), bytes);
            continue;
        }
        out->send(*message);
    }
}

void OSCOutputShortcutManager::handleParamChange(const Change& change)
{
    const auto param = findNotedParam(change.first);
    if (!param)
        return;
    const std::string p = param->getPath();
    const int32_t c = change.second;
    const Path concrete(p, Path::kCanonical, -1);
    // One message per address and subtarget, whichever shortcuts or translations lead there.
    std::map<ShortcutTarget, std::shared_ptr<zk::ParamBase>> targets;
    const auto add = [&](const Path& path, const zk::Subtarget& subtarget) {
        targets.emplace(ShortcutTarget(path, subtarget, false), param);
    };

    // Read once, so that a switch of the option meanwhile cannot mix the two modes within one
    // change.
    const int option = sendOption();
    if (option == kOutputAccordingToPreset)
    {
        for (const auto& s : copyShortcuts())
        {
            if (!isRelevantChange(*s, c))
                continue;
            const auto* osc = dynamic_cast<const OSCShortcut*>(s.get());
            const bool custom = osc && osc->hasCustomOutputPath;
            const Path input = s->getInputPath();
            const Path sibling = s->getInputSiblingPath();
            // Each side pairs an input with the output it feeds. Take a custom output, input '/a'
            // and sibling '/b', no wildcards: a change of '/a' adds nothing, one of '/b' sends to
            // the custom address if the sibling's output path is not empty.
            std::vector<std::pair<Path, Path>> sides;
            // A custom output path on a sibling that is another parameter speaks for the sibling only.
            if (!(custom && !sibling.getPath().empty() && sibling.getPath() != input.getPath()))
                sides.emplace_back(input, s->getOutputPath());
            sides.emplace_back(sibling, s->getOutputSiblingPath());
            for (const auto& [in, out] : sides)
            {
                Path target;
                // A wildcard output is tested against the changed parameter and gives that
                // parameter's own address, as a pattern is no single destination. A plain output
                // goes by the input: its canonical form has to equal p, while the message uses the
                // output path as it stands.
                if (out.hasWildcard())
                {
                    if (out.matches(concrete))
                        target = concrete;
                }
                else if (!p.empty() && in.toCanonical().getPath() == p)
                    target = out;
                if (target.getPath().empty())
                    continue;
                // With a custom path the target only decides whether to send, not where; if both
                // sides match, they give the same entry and one message.
                add(custom ? s->getOutputPath() : target, s->getSubtarget());
            }
        }
    }
    else if (option == kOutputAllMessages && (param->getOutputShortcutTypeMask() & getType()))
    {
        std::vector<zk::Subtarget> subtargets;
        if (c == zk::StateChange_Animated)
            subtargets.emplace_back(zk::Subtarget::Phase);
        else if (c == zk::StateChange_Ranges)
            subtargets = { zk::Subtarget::createRangeComponent(zk::Subtarget::RangeStart),
                           zk::Subtarget::createRangeComponent(zk::Subtarget::RangeStop) };
        else
            subtargets.emplace_back();
        // Range components get their suffix from the message builder; the phase gets it here.
        const auto suffix = [&](const zk::Subtarget& s) {
            return s.getType() == zk::Subtarget::Phase ? s.getOscSuffix(param.get()) : std::string();
        };
        const Path translated = concrete.toTranslationType(4);
        const std::string& t = translated.getPath();
        // The translated address goes out beside the canonical one when it differs and translates
        // back to p; one that does not would stand for another path. The exclusion is tested
        // before the suffix is added, so it covers the phase too, and it leaves the canonical
        // message below alone.
        if (!t.empty() && t != p && translated.toCanonical().getPath() == p && !isExcluded(t))
            for (const auto& s : subtargets)
                add(Path(t + suffix(s), 4, -1), s);
        for (const auto& s : subtargets)
            add(Path(p + suffix(s), Path::kCanonical, -1), s);
    }

    for (const auto& [target, targetParam] : targets)
        sendOscMessages(targetParam.get(), target.getSubtarget(), target.getPath().getPath());
}

void OSCOutputShortcutManager::pathsChanged(const std::string& path, const std::set<std::string>& skip,
                                            const std::set<std::string>& force)
{
    const int option = sendOption();
    if (option == kOutputAccordingToPreset)
    {
        OutputShortcutManager::pathsChanged(path, skip, force);
        return;
    }
    if (option != kOutputAllMessages)
        return;
    // The parameters found are noted and not sent here, so they go out through handleParamChange()
    // like other value changes. With no root or collection nothing is noted.
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::ParamCollection* params = root ? root->getParamCollection() : nullptr;
    if (!params)
        return;
    // The collection compares whole masks; any parameter with the OSC bit is one to send.
    for (const auto& p : params->findParams(path, skip, 255, 255))
        if (p->getOutputShortcutTypeMask() & getType())
            noteChange(*p, zk::StateChange_Value);
}

void OSCOutputShortcutManager::sendShortcutOutput(const std::shared_ptr<Shortcut>& s, zk::ParamBase* param)
{
    if (!s || !param)
        return;
    const auto* osc = dynamic_cast<const OSCShortcut*>(s.get());
    // The fallback is the parameter's own path, since an output path may be a wildcard pattern.
    // The send is immediate and does not look at the option.
    const std::string address = osc && osc->hasCustomOutputPath ? s->getOutputPath().getPath() : param->getPath();
    sendOscMessages(param, s->getSubtarget(), address);
}

} // namespace qn
