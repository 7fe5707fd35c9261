// Objects made with make_owned announce their destruction once, when the last owner lets go,
// before the object is deleted; copies of every kind share the one signal.

#include "core/ZKOwnedPtr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Logs its own destruction into the vector that the listener also writes to, so that one list
// shows the order of announcement and delete.
struct Tracked
{
    explicit Tracked(std::vector<std::string>& log) : events(log) {}
    ~Tracked() { events.push_back("deleted"); }
    std::vector<std::string>& events;
};

TEST(OwnedPtrTest, AnnouncesOnceWhenTheLastOwnerLetsGoBeforeTheDelete)
{
    const struct
    {
        const char* name;
        int copies;
    } cases[] = { { "one owner", 0 }, { "three copies", 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        zk::owned_ptr<Tracked> owned = zk::make_owned<Tracked>(events);
        zk::Signal<>* signal = zk::getDeletionSignal(owned);
        ASSERT_NE(signal, nullptr);
        // Immediate mode runs the listener inside the emission, so its entry lands in the log
        // before the destructor adds "deleted".
        zk::Delegate<> listener([&] { events.push_back("announced"); }, zk::TTM_IMMEDIATE);
        signal->attachDelegate(&listener);
        std::vector<zk::owned_ptr<Tracked>> copies(size_t(c.copies), owned);
        for (const auto& copy : copies)
            EXPECT_EQ(zk::getDeletionSignal(copy), signal);
        owned.reset();
        // With 0 copies this reset dropped the last owner and both entries are already there; with
        // 3 copies the object still lives and the log is empty.
        EXPECT_EQ(events.empty(), c.copies > 0);
        copies.clear();
        EXPECT_EQ(events, (std::vector<std::string>{ "announced", "deleted" }));
    }
    EXPECT_EQ(zk::getDeletionSignal(zk::owned_ptr<int>()), nullptr);
    // A shared pointer not built by make_owned converts to owned_ptr but carries no signal, so
    // callers must expect null.
    EXPECT_EQ(zk::getDeletionSignal(zk::owned_ptr<int>(std::make_shared<int>(1))), nullptr);
}

} // namespace
