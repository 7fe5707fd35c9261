#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNControlSurface.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/dmx/QNDmxController.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<int>;
using S = qn::ShortcutManagerSet;

// What the step hook saw: +step when a part was about to be built, -step when about to go, and
// the mapping info's table size when the mapping info was about to go.
struct StepLog
{
    Steps steps;
    int failAt = 0;
    int tableWhenMappingInfoWent = -1;
};
StepLog* stepLog = nullptr;

void recordStep(const S& set, int step, bool building)
{
    stepLog->steps.push_back(building ? step : -step);
    if (!building && step == S::MappingInfoStep)
        stepLog->tableWhenMappingInfoWent = static_cast<int>(set.getMappingInfo()->getNumManagers());
    if (building && step == stepLog->failAt)
        throw std::runtime_error("step " + std::to_string(step));
}

class ManagerSetTest : public qntest::InputRootTest
{
protected:
    void SetUp() override
    {
        InputRootTest::SetUp();
        stepLog = &log;
        S::setStepHook(&recordStep);
    }
    void TearDown() override
    {
        S::setStepHook(nullptr);
        stepLog = nullptr;
        qn::DmxController::deleteInstance();
        InputRootTest::TearDown();
    }
    std::unique_ptr<S> make(bool withDmx)
    {
        return withDmx ? std::make_unique<S>(midi, qn::DmxController::getInstance()) : std::make_unique<S>(midi);
    }

    qn::MidiController midi{ std::make_shared<qntest::FakeMidiSystem>() };
    StepLog log;
};

// The parts in the order they are built and go, the kinds by type, and what is left after.
TEST_F(ManagerSetTest, BuildsInOrderAndTearsDownInReverse)
{
    struct Case
    {
        const char* name;
        bool withDmx;
        Steps steps;
        Steps types; // of getManagers
    };
    const std::vector<Case> cases = {
        { "without a DMX controller", false, { 1, 2, 3, 4, 5, 6, 7, 8, -8, -7, -6, -5, -4, -3, -2, -1 }, { 1, 2, 4 } },
        { "with a DMX controller", true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, -8, -7, -9, -6, -5, -4, -3, -2, -1 }, { 1, 2, 8, 4 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log = StepLog();
        auto set = make(c.withDmx);
        EXPECT_EQ(set->hasDmxManager(), c.withDmx);
        Steps types;
        for (qn::ShortcutManager* m : set->getManagers())
            types.push_back(m->getType());
        EXPECT_EQ(types, c.types);
        const std::vector<std::pair<int, qn::ShortcutManager*>> byType = {
            { 1, set->getKeyboardManager() }, { 2, set->getMidiManager() },      { 4, set->getOscManager() },
            { 8, set->getDmxManager() },      { 0, nullptr },                    { 3, nullptr },
            { 16, nullptr },                  { -1, nullptr },
        };
        for (const auto& [type, expected] : byType)
            EXPECT_EQ(set->getManager(type), expected) << "type " << type;
        EXPECT_EQ(qn::KeyboardShortcutManager::getProcessManager(), set->getKeyboardManager());
        // The input managers found their output managers in the set.
        EXPECT_EQ(set->getMidiManager()->getOutputManager(), set->getMidiOutputManager());
        EXPECT_EQ(set->getOscManager()->getOutputManager(), set->getOscOutputManager());
        EXPECT_EQ(set->getOscManager()->getOscSendOption(), set->getOscOutputManager()->getSendOptions()->getValue());
        set.reset();
        EXPECT_EQ(log.steps, c.steps);
        EXPECT_EQ(log.tableWhenMappingInfoWent, 0) << "a manager outlived its registration";
        EXPECT_EQ(qn::KeyboardShortcutManager::getProcessManager(), nullptr);
    }
}

// A step that throws tears down, in reverse, what was built before it; the exception goes on.
TEST_F(ManagerSetTest, AFailedStepUnwindsWhatWasBuilt)
{
    for (int failAt = S::BroadcasterStep; failAt <= S::DmxManagerStep; ++failAt)
    {
        SCOPED_TRACE("failing at step " + std::to_string(failAt));
        log = StepLog();
        log.failAt = failAt;
        EXPECT_THROW(make(true), std::runtime_error);
        Steps expected;
        for (int s = 1; s <= failAt; ++s)
            expected.push_back(s);
        // Torn down in the destruction order: the DMX manager, when built, goes third.
        for (int s : { 8, 7, 9, 6, 5, 4, 3, 2, 1 })
            if (s < failAt)
                expected.push_back(-s);
        EXPECT_EQ(log.steps, expected);
        if (failAt > S::MappingInfoStep)
        {
            EXPECT_EQ(log.tableWhenMappingInfoWent, 0);
        }
        EXPECT_EQ(qn::KeyboardShortcutManager::getProcessManager(), nullptr);
        EXPECT_EQ(qn::DmxController::getInstance().getDMXShortcutManager(), nullptr);
    }
}

// The active kind follows the mapping mode; a mode without its manager has none.
TEST_F(ManagerSetTest, ActiveTypeFollowsTheMode)
{
    S::setStepHook(nullptr);
    auto set = make(false);
    EXPECT_EQ(set->getActiveType(), 0);
    EXPECT_EQ(set->getActiveManager(), nullptr);
    struct Row
    {
        int mode;
        int active;
    };
    for (const Row& row : std::vector<Row>{ { 2, 2 }, { 1, 1 }, { 4, 4 }, { 8, 0 }, { 0, 0 } })
    {
        set->getMappingInfo()->setMappingModeQuietly(row.mode);
        EXPECT_EQ(set->getActiveType(), row.active) << "mode " << row.mode;
        EXPECT_EQ(set->getActiveManager(), set->getManager(row.active)) << "mode " << row.mode;
    }
}

} // namespace
