#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "qn/dmx/QNDalgrid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class DalgridCollectionListener
{
public:
    virtual ~DalgridCollectionListener() = default;
    virtual void dalgridAdded(Dalgrid& dalgrid) = 0;
    // Before the Dalgrid is destroyed.
    virtual void dalgridRemoved(Dalgrid& dalgrid) = 0;
    virtual void dalgridNameChanged(const Dalgrid& dalgrid, const std::string& oldName, const std::string& newName) = 0;
};

// The process's Dalgrids, each under a number no other one has, in creation order. It listens to
// each of them synchronously and forwards their renames to its own listeners, and stops
// listening to a Dalgrid before it destroys it.
//
// The list is changed and read on one thread at a time (the message thread); the Dalgrids
// themselves may be used from others. Its listeners are called on the calling thread only (a
// rename on the thread that renamed): a queued call would hold a Dalgrid that may be gone.
class DalgridCollection : public zk::Broadcaster<DalgridCollectionListener, 64, 64>, private DalgridListener
{
public:
    static DalgridCollection& getInstance();
    static DalgridCollection* getInstanceWithoutCreating();
    // Nothing when there is none.
    static void deleteInstance();

    DalgridCollection();
    ~DalgridCollection() override;

    DalgridCollection(const DalgridCollection&) = delete;
    DalgridCollection& operator=(const DalgridCollection&) = delete;

    // Null when a Dalgrid has the id already.
    Dalgrid* createDalgrid(uint32_t id);
    // Under the lowest id not in use.
    Dalgrid* createDalgrid();
    bool removeDalgrid(uint32_t id);

    Dalgrid* getDalgridById(uint32_t id) const;
    // The first one of that name.
    Dalgrid* getDalgridByName(const std::string& name) const;
    size_t getNumDalgrids() const { return dalgrids.size(); }
    void forEachDalgrid(const std::function<void(Dalgrid&)>& function) const;

private:
    void nameChanged(const Dalgrid& dalgrid, const std::string& oldName, const std::string& newName) override;

    std::vector<std::unique_ptr<Dalgrid>> dalgrids;
};

} // namespace qn
