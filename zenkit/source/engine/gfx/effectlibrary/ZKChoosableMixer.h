#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/xml/ZKXmlCapable.h"
#include "ZKRenderPassManager.h"
#include "params/messaging/ZKParamPoller.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKUpdatable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class Mixer;
class ParamView;

// Told whenever the chosen mixer object is replaced or dropped.
class ChoosableMixerListener
{
public:
    virtual ~ChoosableMixerListener() = default;
    virtual void mixerChanged() = 0;
};

// Lets the user pick which mixer pass blends two pictures and owns the mixer made for the pick.
// The choice "Blend Mode" (in the container "Params") holds 0 for the no-mixer entry, 1 for
// "Random", else the string hash of a mixer extension's unique id. Mixers come from the root's
// render-pass manager (the one present when the chooser is made): its mixer kinds whose caps
// share a bit with the required ones. Without a manager the choice offers the no-mixer (and
// random) entries only and no mixer is ever made. A mixer kind that leaves takes the mixer with
// it; its state waits for the kind's return.
//
// The lock guards the mixer and the pending state; update, start, stop, release, the mixer
// getters, state reading and writing and a kind's removal take it (then, inside, the manager's
// lock). Choosing off the render thread only sets the choice; the next update resolves it.
// The manager must outlive the chooser.
class ChoosableMixer : public XmlCapable,
                      public Updatable,
                      public Broadcaster<ChoosableMixerListener, 64, 64>,
                      private RenderPassManagerListener
{
public:
    using MixerCaps = uint32_t;
    using Choice = ParamChoice<unsigned long long>;

    ChoosableMixer(const std::string& name, bool allowRandom, MixerCaps requiredCapabilities);
    ~ChoosableMixer() override;

    ChoosableMixer(const ChoosableMixer&) = delete;
    ChoosableMixer& operator=(const ChoosableMixer&) = delete;

    // Renames the value-0 entry (when there is one) and sets its enabled flag; always sets the
    // choice view's "show_disabled_options".
    void setupNoMixerOption(const std::string& name, bool enabled, bool showDisabledOptions);
    // Selects the entry of that name, else the entry "Add", else nothing.
    void chooseMixer(const std::string& name);
    void chooseMixerByExtensionId(const std::string& uniqueId);
    // Makes the named entry's value the default; a name no entry has changes nothing.
    void setDefaultMixer(const std::string& name);
    // The container's stored default state, then the default mixer by name.
    void clear();
    void repopulateMixerChoice();

    std::shared_ptr<ParamContainer> getParams() const { return params; }
    std::shared_ptr<Choice> getMixerChoiceParam() const { return choice; }
    ParamView* getMixerChoiceParamView();
    std::shared_ptr<Mixer> getMixer() const;
    std::shared_ptr<ParamContainer> getMixerParams() const;
    bool isInTransitionMode() const { return transitionMode; }
    // The state a mixer of the chosen type will read when it is made; null when there is none.
    const XmlNode* getPendingMixerState() const;

    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    // False when no mixer is held after resolving the choice.
    bool update(const TimeInfo& info) override;
    // Stops the mixer at once, whatever the time says.
    void stop(const TimeUnit& at) override;
    // Releases the mixer's GPU side on a thread with the GL context; the mixer stays chosen.
    void release();

    void pathChanged() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

private:
    // Mixer kinds coming and going: the entries follow.
    void extensionAdded(std::shared_ptr<RenderPassExtension> extension) override;
    void extensionRemoved(std::shared_ptr<RenderPassExtension> extension) override;
    // Makes the kind's mixer and holds it in place of the current one; false when none was made.
    bool holdMixerOf(uint64_t hashedId, bool hideOpacity);
    void selectByValueOrAdd(const Choice::Choice* entry);
    void resolveIfOnRenderThread();
    void resolveMixer();
    void pickRandomMixerIfNeeded();
    void dropMixer(bool notify);
    std::string mixerPath() const;

    RenderPassManager* manager;
    MixerCaps requiredCaps;
    std::shared_ptr<ParamContainer> params;
    std::shared_ptr<Choice> choice;
    ParamPoller<Choice, unsigned long long> poller;

    struct Locked
    {
        CriticalSection lock{ false, "ChoosableMixer mixer lock" };
        std::shared_ptr<Mixer> mixer;
        // The library's pool grows in 64 KiB blocks.
        XmlPool pool;
        XmlNode* pendingState = nullptr;
    };
    mutable Locked locked;

    bool transitionMode;
    bool allowRandom;
    std::string defaultMixerName;
};

} // namespace zk
