// Reads animator state from arbitrary bytes: every element of the document (through the bounded
// loader) is handed to the animator of a range parameter as its owner's element, so its duration
// source, its phase source of whatever kind it names (or a timeline for a name no kind knows, or
// the default for none) and its chain with envelopes, jitters and expanders come from the bytes.
// What the animator took from the bytes must survive its own write and read: the second write
// equals the first. The animator is then driven (started, updated across ordinary and hostile
// times, at control and audio rate, phases set, kinds switched with their state carried over,
// stopped), which must end without undefined behaviour. Link sources find a master registered
// under a link id, FFT sources the engine's spectrum.
#include "animation/behaviour/ZKAnimator.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace {

std::string writeAnimator(zk::Animator& animator, zk::XmlDocument& document, zk::XmlNode*& owner)
{
    owner = document.allocate_node(rapidxml::node_element, "Param");
    animator.writeState(*owner, document, true);
    return zk::XmlUtils::nodeToString(owner);
}

void drive(zk::ParamRange& param)
{
    zk::Animator& animator = param.getAnimator();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    animator.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    const double times[] = { 0.0, 16.7, 33.4, 1e9, -5.0, 1e300, 50.1 };
    for (double t : times)
        (void)animator.update(zk::TimeInfo(t));
    animator.setPhase(nan);
    animator.setPhase(0.25);
    animator.queueUpdate();
    (void)animator.update(zk::TimeInfo(66.8));
    if (auto source = animator.getPhaseSource())
    {
        source->ensureAudioUpdater(64);
        zk::TimeInfo block(100.0);
        block.setValueCount(64);
        (void)animator.update(block);
        source->setRunning(false);
        (void)animator.update(zk::TimeInfo(120.0));
        source->setRunning(true);
    }
    animator.setPhase(inf);
    animator.stop(zk::TimeUnit::now());
    animator.forceUpdate();
    (void)param.getValue();
    (void)animator.getDurationParam();
    (void)animator.getPlayModeParam();
}

void readAnimatorState(const zk::XmlNode& element)
{
    zk::ParamRange first("fuzz", 0.5, zk::ValueRange<double>(0.0, 1.0));
    first.getAnimator().readState(element);
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = nullptr;
    const std::string firstText = writeAnimator(first.getAnimator(), firstDocument, written);

    zk::ParamRange second("fuzz", 0.5, zk::ValueRange<double>(0.0, 1.0));
    second.getAnimator().readState(*written);
    zk::XmlDocument secondDocument;
    if (writeAnimator(second.getAnimator(), secondDocument, written) != firstText)
        std::abort();

    drive(first);
    // Each kind in turn takes over the state of the one before.
    const std::string kinds[] = { "PhaseSourceStatic",        "PhaseSourceTimeline", "PhaseSourceTransportTimeline",
                                  "PhaseSourceLink",          "PhaseSourceLinkLoops", "PhaseSourceDashboardLink",
                                  "PhaseSourceFFT",           "PhaseSourceSMPTE",     "PhaseSourceBPMHardSync" };
    const std::string& kind = kinds[firstText.size() % (sizeof kinds / sizeof kinds[0])];
    second.getAnimator().updatePhaseSource(kind, nullptr, 0.0, true, true);
    drive(second);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root || !root->setup())
        std::abort();
    // Masters the bytes can link to: a range on a timeline and the engine's spectrum.
    auto master = std::make_shared<zk::ParamRange>("Master", 0.5, zk::ValueRange<double>(0.0, 1.0));
    master->getAnimator().updatePhaseSource("PhaseSourceTimeline", nullptr, 0.0, true, false);
    auto spectrum = std::make_shared<zk::ParamVector<float>>("Spectrum");
    spectrum->setValues({ 0.1f, 0.9f, 0.4f, 1.0f, 0.0f, 0.7f });
    zk::LinkableParams& links = root->getParamCollection()->getLinkableParams();
    links.add(master, "/master");
    links.add(spectrum, "/audioengine/externalfft");
    links.add(std::make_shared<zk::ParamVector<float>>("Empty"), "/audioengine/compositionfft");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    int budget = 8;
    const zk::XmlNode* root = document.get();
    for (const zk::XmlNode* node = root->first_node(); node && budget > 0;)
    {
        if (node->type() == rapidxml::node_element)
        {
            --budget;
            readAnimatorState(*node);
        }
        // Pre-order without recursion.
        if (node->first_node())
        {
            node = node->first_node();
            continue;
        }
        while (node && node != root && !node->next_sibling())
            node = node->parent();
        node = node && node != root ? node->next_sibling() : nullptr;
    }
    return 0;
}
