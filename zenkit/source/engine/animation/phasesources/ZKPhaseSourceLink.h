#pragma once

#include "animation/phasesources/ZKPhaseSource.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamBase.h"

#include <memory>
#include <string>

namespace zk {

// A phase source that follows another parameter, its link master, found by link id in the
// library-wide registry of linkable parameters. It is idle, waiting (a pending id, no master yet)
// or linked (the current id and its master, whose link count it raises by one). Registered as a
// link listener under its id, it picks up a master registered later and falls back to waiting
// when the master leaves.
//
// So far the link itself: following the master's phase, the "Params" settings and saving the link
// come with the link phase-source kinds.
class PhaseSourceLinkBase : public PhaseSource, public ParamListener, public LinkListener
{
public:
    PhaseSourceLinkBase(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName,
                        double startPhase, bool started);
    // Unlinks, unregistering.
    ~PhaseSourceLinkBase() override;

    virtual bool link(std::string id, bool registerListener) = 0;
    // Lowers the master's link count and drops it; with unregisterListener also leaves the
    // registry's listeners. Both ids end empty.
    virtual void unlink(bool unregisterListener);

    // LinkListener: a master appearing under the pending id is linked; the master leaving makes
    // the source wait for its id again (staying registered).
    void paramAvailable(std::shared_ptr<ParamBase> param, const std::string& id) override;
    void paramLost(std::shared_ptr<ParamBase> param, const std::string& id) override;

    // Links the pending id, if any; whether a master was found.
    bool resolveLink();

    const std::string& getOwnerName() const { return ownerName; }
    const std::string& getPendingLinkId() const { return pendingLinkId; }
    const std::string& getCurrentLinkId() const { return currentLinkId; }
    std::shared_ptr<ParamBase> getLinkMasterParam() const { return linkMaster; }

protected:
    // Unlinks, then looks the id up: a registered parameter becomes the master (its link count
    // goes up) and the id the current one; otherwise the id waits as pending. With
    // registerListener the source listens for the id either way. Whether a master was found.
    bool linkInternal(std::string id, bool registerListener);

    std::string ownerName;
    std::string pendingLinkId;
    std::string currentLinkId;
    bool restoreMaster = false;
    bool canSetLinkedParam = true;
    bool readingState = false;
    std::shared_ptr<ParamBase> linkMaster;
};

// The link phase source of type "PhaseSourceLink": maps the window "RangeToListenTo" of the
// master's phase onto its own 0..1 (reversed by "Invert") and, allowed to drive its master, pushes
// its own phase, start and stop back to the master.
class PhaseSourceLink : public PhaseSourceLinkBase
{
public:
    static const std::string name;

    PhaseSourceLink(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName, double startPhase,
                    bool started);
    ~PhaseSourceLink() override;

    bool link(std::string id, bool registerListener) override;
    void unlink(bool unregisterListener) override;
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
};

// A link that only follows: it never drives its master and takes the master's phase on linking.
class PhaseSourceLinkLoops : public PhaseSourceLink
{
public:
    static const std::string name;

    PhaseSourceLinkLoops(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName,
                         double startPhase, bool started);
};

// A link from a dashboard control: the last one to leave a range master restores it (alt name
// cleared, value 0).
class PhaseSourceDashboardLink : public PhaseSourceLink
{
public:
    static const std::string name;

    PhaseSourceDashboardLink(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName,
                             double startPhase, bool started);
};

} // namespace zk
