// The widget parameter holder on real parameters of the fixture root's collection.
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamContainer.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A widget that records which hooks ran, in order.
class HookWidget : public juce::Component, public qn::ParamContainer
{
public:
    // Names the widget as its own owner. Without an owner setParam attaches nothing, which one of
    // the cases below provokes by setting it back to null.
    HookWidget() { setComponent(this); }

    void updateFromParam() override { hooks.push_back("update"); }
    void paramDetached() override { hooks.push_back("detached"); }
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override
    {
        // Stored before the counter is raised: a test that sees values above zero can then rely on
        // the flag belonging to a call that has happened.
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++values;
    }

    std::vector<std::string> hooks;
    std::atomic<int> values{ 0 };
    std::atomic<bool> onMessageThread{ false };
};

std::shared_ptr<zk::ParamRange> makeRange(const std::string& name, const std::string& path)
{
    // Starts at 0.25 so that the 0.75 and 0.5 set by the thread tests are real changes.
    auto param = std::make_shared<zk::ParamRange>(name, 0.25, zk::ValueRange<double>(0.0, 1.0));
    param->setPath(path, false);
    return param;
}

class ParamContainerTest : public qntest::WidgetFixture
{
protected:
    // The controller is a shared instance; deleting it after each test keeps registrations from
    // reaching the next. ShortcutOverlay has already deleted it by then, so a second call must be
    // harmless.
    void TearDown() override { qn::ParamShortcutComponentController::deleteInstance(); }
};

TEST_F(ParamContainerTest, AttachAndDetach)
{
    const struct
    {
        const char* name;
        // The cases make their own widgets and parameters but share the fixture's collection, so a
        // case that adds to it must leave it as it was.
        std::function<void(ParamContainerTest&, zk::ParamCollection&)> run;
    } cases[] = {
        { "a link binds the widget to its target; source and subtarget follow the link",
          [](ParamContainerTest&, zk::ParamCollection&) {
              auto target = std::make_shared<zk::Param<bool>>("Loop", false);
              auto paramLink = std::make_shared<zk::ParamParamLink>("link", target, nullptr);
              HookWidget widget;
              widget.setParam(paramLink);
              // getParam gives the resolved target, while getSourceParam keeps the link that was
              // passed in. The widget listens to the target.
              EXPECT_EQ(widget.getParam(), target);
              EXPECT_EQ(widget.getSourceParam(), paramLink);
              EXPECT_TRUE(widget.isAttached());
              EXPECT_TRUE(target->isListener(widget));
              // A range target would give the phase subtarget; the link is no range.
              auto rangeTarget = makeRange("Gain", "/widgets/gain");
              auto rangeLink = std::make_shared<zk::ParamParamLink>("link", rangeTarget, nullptr);
              widget.setParam(rangeLink);
              EXPECT_EQ(widget.getParam(), rangeTarget);
              EXPECT_EQ(widget.getSubtarget().getType(), zk::Subtarget::Whole);
          } },
        { "a link without target leaves the widget detached after paramDetached",
          [](ParamContainerTest&, zk::ParamCollection&) {
              auto before = makeRange("A", "/widgets/a");
              auto empty = std::make_shared<zk::ParamParamLink>("link", nullptr, nullptr);
              HookWidget widget;
              widget.setParam(before);
              // Drops the entries of the first, successful attach, so the final list shows what
              // the failing one did.
              widget.hooks.clear();
              widget.setParam(empty);
              EXPECT_FALSE(widget.isAttached());
              EXPECT_EQ(widget.getParam(), nullptr);
              EXPECT_FALSE(before->isListener(widget));
              EXPECT_EQ(widget.hooks, (std::vector<std::string>{ "detached" }));
          } },
        { "with no owner the previous parameter is detached and nothing attached",
          [](ParamContainerTest&, zk::ParamCollection&) {
              auto first = makeRange("A", "/widgets/a");
              auto second = makeRange("B", "/widgets/b");
              HookWidget widget;
              widget.setParam(first);
              // The owner is taken away while a parameter is attached, so the next setParam has
              // something to detach but may not attach its replacement.
              widget.setComponent(nullptr);
              widget.hooks.clear();
              widget.setParam(second);
              EXPECT_FALSE(widget.isAttached());
              EXPECT_EQ(widget.getParam(), nullptr);
              EXPECT_FALSE(first->isListener(widget));
              EXPECT_FALSE(second->isListener(widget));
              EXPECT_EQ(widget.hooks, (std::vector<std::string>{ "detached" }));
          } },
        { "every attach calls paramDetached first, updateFromParam only on success",
          [](ParamContainerTest&, zk::ParamCollection&) {
              auto param = makeRange("A", "/widgets/a");
              HookWidget widget;
              widget.setParam(param);
              widget.setParam(nullptr);
              widget.setParam(param);
              // The first setParam gives "detached", "update", the null one "detached", the last
              // again "detached", "update". So paramDetached runs even when nothing was attached
              // before.
              EXPECT_EQ(widget.hooks,
                        (std::vector<std::string>{ "detached", "update", "detached", "detached", "update" }));
              // A range attached directly gets the phase subtarget, whereas the same kind reached
              // through a link got the whole.
              EXPECT_EQ(widget.getSubtarget().getType(), zk::Subtarget::Phase);
          } },
        { "a parameter found by path leaves the collection on detach, a later one does not",
          [](ParamContainerTest&, zk::ParamCollection& collection) {
              auto byPath = makeRange("Gain", "/widgets/gain");
              auto later = makeRange("Level", "/widgets/level");
              collection.addParam(byPath, true);
              collection.addParam(later, true);
              HookWidget widget;
              // The path differs in case from the one makeRange was given, and still has to find
              // the parameter.
              widget.setParamByPath("/Widgets/Gain", false);
              ASSERT_EQ(widget.getParam(), byPath);
              EXPECT_TRUE(collection.containsParam(byPath));
              // Replacing a parameter found by path also drops it from the collection. The new one
              // came in as an object, so the detach below leaves it there.
              widget.setParam(later);
              EXPECT_FALSE(collection.containsParam(byPath));
              widget.detachParam(true);
              EXPECT_TRUE(collection.containsParam(later));
              collection.removeParam(later);
          } },
        { "a path that is not found and cannot be created leaves the widget detached",
          [](ParamContainerTest&, zk::ParamCollection& collection) {
              HookWidget widget;
              // The count is read, not assumed to be zero, as the collection belongs to the
              // fixture's root.
              const auto before = collection.getNumParams();
              widget.setParamByPath("/widgets/missing", true);
              EXPECT_FALSE(widget.isAttached());
              EXPECT_EQ(collection.getNumParams(), before);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.run(*this, collection());
    }
}

TEST_F(ParamContainerTest, ShortcutOverlay)
{
    qn::ShortcutManagerBroadcaster broadcaster;
    qn::ShortcutMappingInfo info(&broadcaster);
    auto controller = qn::ParamShortcutComponentController::getInstance(&info);
    // The mode is stored in the info before the controller is told, so both agree by the time the
    // controller reacts.
    const auto setMode = [&](int mode) {
        info.setMappingModeQuietly(mode);
        controller->mappingModeChanged(mode);
    };
    const struct
    {
        const char* name;
        int shortcutTypes;
        bool inCollection;
        // Expected as soon as the parameter is set; overlay is what must follow once the mode is
        // switched on. The second row separates the two: registered, yet never given an overlay.
        bool registered;
        bool overlay;
    } cases[] = {
        { "shortcut types 0: no overlay, no registration", 0, true, false, false },
        { "a parameter the collection does not hold", 15, false, true, false },
        { "the mode creates the overlay", 15, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto param = makeRange("Gain", "/widgets/gain");
        if (c.inCollection)
            collection().addParam(param, true);
        // Just the target is ever put in the collection, never the link. The last row still gets
        // its overlay, so the target's membership is what counts.
        auto link = std::make_shared<zk::ParamParamLink>("link", param, nullptr);
        {
            HookWidget widget;
            widget.setBounds(0, 0, 100, 30);
            // Types and insets are set before the parameter, since registration is checked
            // straight after setParam and the overlay is made later from these settings.
            widget.setShortcutTypes(c.shortcutTypes);
            widget.setBorderInsets(1, 2, 3, 4);
            widget.setParam(link);
            EXPECT_EQ(widget.isRegistered(), c.registered);
            EXPECT_EQ(controller->hasContainer(widget), c.registered);
            setMode(1);
            auto* overlay = widget.getShortcutComponent();
            ASSERT_EQ(overlay != nullptr, c.overlay);
            if (overlay != nullptr)
            {
                EXPECT_EQ(overlay->getName(), "paramShortcutComponent");
                // Mode 1 is among the widget's types: the overlay shows.
                EXPECT_TRUE(overlay->isVisible());
                EXPECT_EQ(overlay->getParentComponent(), &widget);
                // In JUCE the last child is drawn in front, so this keeps the overlay above the
                // widget's other children.
                EXPECT_EQ(widget.getIndexOfChildComponent(overlay), widget.getNumChildComponents() - 1);
                // setBorderInsets takes left, top, right, bottom, while juce::BorderSize takes
                // top, left, bottom, right: 1, 2, 3, 4 therefore reads back as 2, 1, 4, 3.
                EXPECT_EQ(overlay->getBorderInsets(), juce::BorderSize<int>(2, 1, 4, 3));
                widget.setSize(100, 40);
                // The overlay follows a later resize: x 1, y 2, width 100 - 1 - 3 = 96, height 40
                // - 2 - 4 = 34.
                EXPECT_EQ(overlay->getBounds(), juce::Rectangle<int>(1, 2, 96, 34));
                // The overlay shows the link, not its target.
                EXPECT_EQ(overlay->getParam(), link);
                // Once the overlay exists, the controller no longer holds the widget itself.
                EXPECT_FALSE(controller->hasContainer(widget));
                widget.detachParam(true);
                // The overlay outlives the detach but must let go of the link.
                EXPECT_EQ(overlay->getParam(), nullptr);
            }
            // Back to mode 0 while the widget is still alive, so the next row again starts without
            // a mapping mode.
            setMode(0);
        }
        // Neither the detach nor the widget's destruction may remove a parameter that was not
        // found by path. It is removed by hand below because the next row uses the same path.
        EXPECT_EQ(collection().containsParam(param), c.inCollection);
        collection().removeParam(param);
    }
    // The controller listens to the broadcaster, which goes first.
    controller.reset();
    qn::ParamShortcutComponentController::deleteInstance();
}

TEST_F(ParamContainerTest, WorkerThreadValueReachesWidgetOnMessageThread)
{
    auto param = makeRange("Gain", "/widgets/gain");
    HookWidget widget;
    widget.setParam(param);
    std::thread worker([&] { param->setValue(0.75, zk::ValueChangeInfo()); });
    // The join comes before the message loop runs, so setValue must finish without waiting for the
    // message thread; the widget hears of the change in the loop below.
    worker.join();
    ASSERT_TRUE(qntest::runLoopUntil([&] { return widget.values.load() > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(widget.onMessageThread.load());
}

} // namespace

namespace {

// The fixture's recorder hears what a widget sends through the root's own input controller.
TEST_F(ParamContainerTest, FixtureRecordsSentInputs)
{
    ASSERT_TRUE(inputs.isReady());
    auto param = makeRange("Gain", "/widgets/gain");
    HookWidget widget;
    widget.setParam(param);
    // Just a value to recognise: it has to come back unchanged in the recorded input.
    const auto source = static_cast<zk::ChangeSource>(21);
    std::thread worker([&] {
        zk::sendParamInput<zk::ParamNormalizedValueInput>(0.5, param, source, {}, zk::MessageGroup::Single);
    });
    worker.join();
    const auto heard = inputs.drain();
    // An ASSERT, because the lines below index the first entry. The loop has not run yet, so the
    // input must be recorded by the time the worker ends.
    ASSERT_EQ(qntest::InputRecorder::kinds(heard), (std::vector<std::string>{ "normalised 0.5" }));
    EXPECT_EQ(heard[0].source, source);
    EXPECT_EQ(heard[0].group, zk::MessageGroup::Single);
    // The parameter has already moved from 0.25 to 0.5 here, before the widget's own notification
    // is delivered by the loop.
    EXPECT_DOUBLE_EQ(param->getValueNormalized(), 0.5);
    ASSERT_TRUE(qntest::runLoopUntil([&] { return widget.values.load() > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(widget.onMessageThread.load());
}

} // namespace
