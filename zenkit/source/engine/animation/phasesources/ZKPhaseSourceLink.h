#pragma once

#include "animation/phasesources/ZKPhaseSource.h"
#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/ZKOptional.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamBase.h"

#include <atomic>
#include <memory>
#include <string>

namespace zk {

template <typename T>
class Param;
class ParamDuration;
class ParamRange;

// A phase source that follows another parameter, its link master, found by link id in the
// library-wide registry of linkable parameters. It is idle, waiting (a pending id, no master yet)
// or linked (the current id and its master, whose link count it raises by one). Registered as a
// link listener under its id, it picks up a master registered later and falls back to waiting
// when the master leaves.
//
// Link ids are saved without their context (the part before the last "/") and read back below
// the reading thread's current link context, so a saved link re-targets where its state lands.
//
// Linking and unlinking run on the thread that loads or edits; the master is published
// atomically, so the animating thread may read it meanwhile.
class PhaseSourceLinkBase : public PhaseSource, public ParamListener, public LinkListener
{
public:
    PhaseSourceLinkBase(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName,
                        double startPhase, bool started);
    // Unlinks, unregistering.
    ~PhaseSourceLinkBase() override;

    // XmlCapable: the phase source's element with "linkId" in front of its attributes.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Links (or waits for) the saved id below the current link context, never driving the master.
    void readStateDerived(const XmlNode* node) override;

    virtual bool link(std::string id, bool registerListener) = 0;
    // Lowers the master's link count and drops it (a restoring source resets a range master that
    // no link follows any more); with unregisterListener also leaves the registry's listeners.
    // Both ids end empty.
    virtual void unlink(bool unregisterListener);
    // The master when it is a range parameter.
    virtual std::shared_ptr<ParamRange> getLinkMaster() const;
    // 0 no master (or one without a path), 2 "/position", 3 "/transition", 4 "/dashboard" in the
    // master's path (tested in that order), 1 any other master.
    virtual int getLinkType() const;

    // LinkListener: a master appearing under the pending id is linked; the master leaving makes
    // the source wait for its id again (staying registered).
    void paramAvailable(std::shared_ptr<ParamBase> param, const std::string& id) override;
    void paramLost(std::shared_ptr<ParamBase> param, const std::string& id) override;

    virtual bool shouldSetValueToLinkMasterValue() const { return false; }
    // By default: when this is the master's only follower.
    virtual bool shouldChangeNameOfLinkMaster() const;

    // Links the pending id, if any; whether a master was found.
    bool resolveLink();
    // Links the last component of the current (else pending) id below the context.
    void relinkToNewContext(const std::string& context);
    // The "Duration" of the master's timeline, if it runs one.
    std::shared_ptr<ParamDuration> getDurationParam() const;
    // Moves the master's phase source to the phase unless it is there already.
    void setLinkMasterPhase(double phase);

    void setCanSetLinkedParam(bool canSet) { canSetLinkedParam = canSet; }
    bool getCanSetLinkedParam() const { return canSetLinkedParam; }

    const std::string& getOwnerName() const { return ownerName; }
    const std::string& getPendingLinkId() const { return pendingLinkId; }
    const std::string& getCurrentLinkId() const { return currentLinkId; }
    std::shared_ptr<ParamBase> getLinkMasterParam() const { return linkMaster.load(); }

    // The calling thread's stack of link contexts.
    static void pushLinkContext(const std::string& context);
    static void popLinkContext();
    // The top of the calling thread's stack; empty without one.
    static std::string getCurrentLinkContext();
    // The id from its last "/" on; an id without one comes back unchanged.
    static std::string stripLinkContext(std::string id);

    // The spectra of the audio engine: saved and read as they are, whatever the context.
    static const std::string compositionFFTId;
    static const std::string externalFFTId;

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
    atomic_shared_ptr<ParamBase> linkMaster;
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

    void pathChanged() override;
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
    // Stores the phase and, as the master's only follower, drives the master to match it.
    void reset(double phase) override;
    void runningStateChanged(bool running) override;
    bool link(std::string id, bool registerListener) override;
    void unlink(bool unregisterListener) override;
    std::shared_ptr<ParamRange> getLinkMaster() const override;

    // ParamListener: "Invert", "RangeToListenTo" and the master.
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    void stateChanged(ParamBase& param, ChangeInfo info) override;

    // The master's phase mapped through "RangeToListenTo" and "Invert"; 0.5 without a master.
    double getLinkedPhase() const;
    // The own phase mapped back into the master's window; none for a window of width 0.
    optional<double> getResultingMasterPhase() const;
    // While running, takes a moved master phase.
    void updateFromLinkMaster();

    const std::shared_ptr<Param<bool>>& getInvertParam() const { return invert; }
    const std::shared_ptr<ParamRange>& getRangeToListenToParam() const { return rangeToListenTo; }

private:
    std::shared_ptr<Param<bool>> invert;
    std::shared_ptr<ParamRange> rangeToListenTo;
    std::atomic<double> lastLinkedPhase{ -1.0 };
    bool stoppedMaster = false;
};

// A link that only follows: it never drives its master and takes the master's phase on linking.
class PhaseSourceLinkLoops : public PhaseSourceLink
{
public:
    static const std::string name;

    PhaseSourceLinkLoops(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName,
                         double startPhase, bool started);

    bool shouldSetValueToLinkMasterValue() const override { return true; }
};

// A link from a dashboard control: it renames a master other links follow too, and the last one
// to leave a range master restores it (alt name cleared, value 0).
class PhaseSourceDashboardLink : public PhaseSourceLink
{
public:
    static const std::string name;

    PhaseSourceDashboardLink(std::shared_ptr<DurationSource> durationSource, const std::string& ownerName,
                             double startPhase, bool started);

    bool shouldChangeNameOfLinkMaster() const override;
};

} // namespace zk
