/*
 * Checks the size the island takes for each presentation and the signals its stage sends. The
 * static shape() works out a size from the notch, while a stage object holds current values, a
 * target and the content. settle() brings the values to the target and keeps the content; reset()
 * starts over from a notch.
 */
#include "app/notch/IslandStage.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using Shown = IslandPresentation::Case;

TEST(IslandStageTest, EachPresentationHasItsShapeAroundTheNotch) {
    const QSizeF notch(200, 32);
    EXPECT_EQ(IslandStage::shape(Shown::alert, notch, 0).size, QSizeF(340, 88));
    // A 200 wide notch leaves the alert at 340, but a 300 wide one pushes it to 372, the same 72
    // extra that the peek adds.
    EXPECT_EQ(IslandStage::shape(Shown::alert, QSizeF(300, 32), 0).size, QSizeF(372, 88));
    EXPECT_EQ(IslandStage::shape(Shown::peek, notch, 0).size, QSizeF(272, 32));
    EXPECT_EQ(IslandStage::shape(Shown::open, notch, 168).size, QSizeF(420, 168));
    // A content height of 20 is less than the notch's 32, so the notch height holds.
    EXPECT_EQ(IslandStage::shape(Shown::open, notch, 20).size, QSizeF(420, 32));
    EXPECT_EQ(IslandStage::shape(Shown::intro, notch, 0).size, QSizeF(460, 172));
    EXPECT_EQ(IslandStage::shape(Shown::nudged, notch, 0).size, notch);
    EXPECT_TRUE(IslandStage::shape(Shown::open, notch, 0).casts);
    EXPECT_FALSE(IslandStage::shape(Shown::peek, notch, 0).casts);
}

TEST(IslandStageTest, SettlingKeepsContentAndOnlyRealChangesNotify) {
    IslandStage stage;
    QSignalSpy changes(&stage, &IslandStage::changed);
    stage.reset(QSizeF(200, 32));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(stage.isSettled());
    stage.setTarget(QSizeF(340, 88));
    stage.setFlare(8);
    stage.setSquashed(true);
    stage.setCasts(true);
    stage.setContent(IslandPresentation::of(Shown::open));
    EXPECT_TRUE(stage.isOffTarget());
    stage.settle();
    EXPECT_TRUE(stage.isSettled());
    EXPECT_EQ(stage.width(), 340);
    EXPECT_TRUE(stage.casts());
    EXPECT_TRUE(stage.content().has_value());
    const int before = changes.count();
    // The stage is already at its target, so a second settling must send no signal.
    stage.settle();
    EXPECT_EQ(changes.count(), before);
    stage.reset(QSizeF(200, 33));
    EXPECT_FALSE(stage.content().has_value());
    EXPECT_EQ(stage.target(), QSizeF(200, 33));
    EXPECT_FALSE(stage.casts());
}

} // namespace
} // namespace kestrane::ui
