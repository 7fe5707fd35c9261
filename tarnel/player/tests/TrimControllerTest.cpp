// The trim controller over real items (clips made by the ffmpeg tool, imported) and a real trim
// view: the remembered range reaching the item first, typed and stepped entries at 25 and
// 29.97 frames per second, range changes made elsewhere arriving through the posted update,
// a view that went, a controller destroyed while its update is pending, and a rate without
// frames. The test's thread is the message thread.

#include "tarnel/player/TNTrimController.h"

#include "qn/widgets/QNField.h"
#include "qn/widgets/QNTimeText.h"
#include "qn/widgets/QNTimestampView.h"
#include "qn/widgets/QNTrimView.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "tarnel/media/items/QNMediaImporter.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"

#include "params/parameters/ZKParamRange.h"
#include "video/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using Range = tarnel::TrimController::Range;

class TrimControllerTest : public mediatest::MediaRootTest
{
protected:
    void SetUp() override
    {
        MediaRootTest::SetUp();
        if (HasFatalFailure())
            return;
        const juce::File strip(tree.file("Strip"));
        const juce::File full(tree.file("Full"));
        ASSERT_TRUE(strip.createDirectory());
        ASSERT_TRUE(full.createDirectory());
        importer = std::make_unique<media::Importer>(root->getVideoSourceManager(), strip, full, -30, -10, -40);
        view = std::make_shared<qn::TrimView>();
    }

    void TearDown() override
    {
        controller.reset();
        view.reset();
        items.clear();
        qntest::flushMessages();
        importer.reset();
        MediaRootTest::TearDown();
    }

    // A loaded 8-second clip at the rate ("25" or "30000/1001"); one per rate.
    std::shared_ptr<media::Item> clip(const std::string& rate)
    {
        auto& kept = items[rate];
        if (kept)
            return kept;
        const std::string path = tree.file("clip-" + std::to_string(items.size()) + ".mov");
        EXPECT_TRUE(mediatest::ffmpegWrites(
            path, mediatest::words("-f lavfi -i testsrc2=size=64x36:rate=" + rate + " -t 8 -c:v mpeg4 -q:v 5")));
        kept = importer->import(juce::File(path));
        if (kept)
            kept->ensureLoaded();
        return kept;
    }

    tarnel::TrimController& make(const std::shared_ptr<media::Item>& item)
    {
        controller = std::make_unique<tarnel::TrimController>(zk::use_ptr<qn::TrimView>(view), item, remembered);
        return *controller;
    }

    std::string startText() const { return view->startStamp->field->editor.getText().toStdString(); }
    std::string endText() const { return view->endStamp->field->editor.getText().toStdString(); }
    std::string shown(double milliseconds) const
    {
        return qn::formatTimeText(controller->getFrameRate(), false, milliseconds).toStdString();
    }

    mediatest::TempDir tree;
    std::unique_ptr<media::Importer> importer;
    std::map<std::string, std::shared_ptr<media::Item>> items;
    std::shared_ptr<qn::TrimView> view;
    Range remembered;
    std::unique_ptr<tarnel::TrimController> controller;
};

TEST_F(TrimControllerTest, ARememberedRangeReachesTheItemBeforeTheEditorsAreFilled)
{
    const auto item = clip("25");
    ASSERT_TRUE(item && item->getRangeParam());
    remembered = zk::ValueRange<double>(2000.0, 5000.0);
    make(item);
    const auto range = item->getRangeParam()->getStartStopRange();
    EXPECT_DOUBLE_EQ(range.min, 2000.0);
    EXPECT_DOUBLE_EQ(range.max, 5000.0);
    EXPECT_EQ(startText(), shown(2000.0));
    EXPECT_EQ(endText(), shown(5000.0));
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered, zk::ValueRange<double>(2000.0, 5000.0));
    // Disabled until the panel says otherwise.
    EXPECT_NEAR(view->getAlpha(), 0.5f, 0.01f);
    controller->setTrimEnabled(true);
    EXPECT_NEAR(view->getAlpha(), 1.0f, 0.01f);

    // Without a remembered range the item's range is shown and remembered.
    remembered.reset();
    item->getRangeParam()->setStartStopRange({ 1000.0, 3000.0 });
    make(item);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered, zk::ValueRange<double>(1000.0, 3000.0));
    EXPECT_EQ(startText(), shown(1000.0));
}

TEST_F(TrimControllerTest, EntriesAndStepsSetTheRangeAndShowWhatItHolds)
{
    const double ntscFrame = 1001.0 / 30.0;
    const struct
    {
        const char* name;
        std::string rate;
        std::function<void(qn::TrimView&)> act;
        double start;
        double stop;
    } cases[] = {
        { "step up the start at 25", "25", [](qn::TrimView& v) { v.startStamp->increment(); }, 2040.0, 5000.0 },
        { "step down the start at 25", "25", [](qn::TrimView& v) { v.startStamp->decrement(); }, 1960.0, 5000.0 },
        { "step up the start at 29.97", "30000/1001", [](qn::TrimView& v) { v.startStamp->increment(); },
          2000.0 + ntscFrame, 5000.0 },
        { "step down the end at 29.97", "30000/1001", [](qn::TrimView& v) { v.endStamp->decrement(); }, 2000.0,
          5000.0 - ntscFrame },
        { "letters in the start", "25", [](qn::TrimView& v) { v.startStamp->textEntered("abc"); }, 2000.0, 5000.0 },
        { "letters in the end", "25", [](qn::TrimView& v) { v.endStamp->textEntered("later"); }, 2000.0, 5000.0 },
        { "a time in the end", "25",
          [](qn::TrimView& v) {
              v.endStamp->textEntered(qn::formatTimeText(zk::FrameRate(25, 1), false, 3000.0).toStdString());
          },
          2000.0, 3000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto item = clip(c.rate);
        ASSERT_TRUE(item && item->getRangeParam());
        remembered = zk::ValueRange<double>(2000.0, 5000.0);
        make(item);
        // What a half-typed entry would leave in the editor.
        view->startStamp->field->setText(std::string("12x"), false);
        view->endStamp->field->setText(std::string("34y"), false);
        c.act(*view);
        const auto range = item->getRangeParam()->getStartStopRange();
        EXPECT_NEAR(range.min, c.start, 1e-6);
        EXPECT_NEAR(range.max, c.stop, 1e-6);
        ASSERT_TRUE(remembered);
        EXPECT_NEAR(remembered->min, c.start, 1e-6);
        EXPECT_NEAR(remembered->max, c.stop, 1e-6);
        // The edited editor shows the value in force; the other one keeps what it had.
        const bool startEdited = std::string(c.name).find("start") != std::string::npos;
        EXPECT_EQ(startEdited ? startText() : endText(), shown(startEdited ? c.start : c.stop));
    }
}

TEST_F(TrimControllerTest, RangeChangesMadeElsewhereArriveThroughThePostedUpdate)
{
    const auto item = clip("25");
    ASSERT_TRUE(item && item->getRangeParam());
    make(item);
    const auto range = item->getRangeParam();

    // As the player's range slider does: the editors change once the posted update has run.
    range->setStartStopRange({ 1000.0, 4000.0 });
    EXPECT_NE(startText(), shown(1000.0));
    ASSERT_TRUE(qntest::runLoopUntil([&] { return startText() == shown(1000.0) && endText() == shown(4000.0); }));
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered, zk::ValueRange<double>(1000.0, 4000.0));

    // The view closed: its signals are gone with it, and the range is still remembered.
    view.reset();
    range->setStartStopRange({ 1500.0, 2500.0 });
    ASSERT_TRUE(qntest::runLoopUntil([&] { return remembered && remembered->min == 1500.0; }));
    EXPECT_EQ(*remembered, zk::ValueRange<double>(1500.0, 2500.0));
    controller->setTrimEnabled(true);
}

TEST_F(TrimControllerTest, AControllerDestroyedWithItsUpdatePendingIsNotTouched)
{
    const auto item = clip("25");
    ASSERT_TRUE(item && item->getRangeParam());
    make(item);
    item->getRangeParam()->setStartStopRange({ 1000.0, 4000.0 });
    controller.reset();
    remembered = zk::ValueRange<double>(7.0, 8.0);
    view->startStamp->field->setText(std::string("kept"), false);
    ASSERT_TRUE(qntest::flushMessages());
    // The posted update found no controller: nothing was written.
    EXPECT_EQ(*remembered, zk::ValueRange<double>(7.0, 8.0));
    EXPECT_EQ(startText(), "kept");
}

TEST_F(TrimControllerTest, ARateWithoutFramesMakesTheStepsDoNothing)
{
    const auto item = clip("25");
    ASSERT_TRUE(item && item->getRangeParam());
    remembered = zk::ValueRange<double>(2000.0, 5000.0);
    make(item);
    // The item announces its new rate; the controller reads it again.
    item->setFrameRate(0.2);
    ASSERT_EQ(controller->getFrameRate().numerator, 0u);
    const auto range = item->getRangeParam()->getStartStopRange();
    view->startStamp->increment();
    view->startStamp->decrement();
    view->endStamp->increment();
    view->endStamp->decrement();
    const auto after = item->getRangeParam()->getStartStopRange();
    EXPECT_EQ(after, range);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered, range);
}

} // namespace
