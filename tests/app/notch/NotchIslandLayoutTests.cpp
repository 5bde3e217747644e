/*
 * Checks the pure geometry of the island: where the display's housing lies, how high the open
 * island gets and which frame its panel takes. The top areas beside a housing go in as rectangles
 * or are built from a screen's geometry, and the expected rectangles are written out as numbers.
 * No window or clock takes part, so the tests need no set order.
 */
#include "app/notch/NotchIslandLayout.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using Row = IslandOpenRow;

TEST(NotchIslandLayoutTest, TheHousingLiesBetweenTheTwoTopAreas) {
    const QRectF screen(100, 50, 1512, 982);
    struct AreasCase {
        std::optional<QRectF> left, right, notch;
    };
    // The housing runs from the left area's right edge to the right area's left edge: 100 + 656 =
    // 756 to 956, so 200 wide. A missing area, or one without width or height, gives no housing.
    const AreasCase cases[] = {
        // Areas of unequal height: the taller one gives the housing's height.
        {QRectF(100, 50, 656, 32), QRectF(956, 50, 656, 33), QRectF(756, 50, 200, 33)},
        // Areas that fill the width leave no housing.
        {QRectF(100, 50, 756, 32), QRectF(856, 50, 756, 32), std::nullopt},
        {QRectF(100, 50, 800, 32), QRectF(900, 50, 800, 32), std::nullopt},
        {std::nullopt, QRectF(956, 50, 656, 32), std::nullopt},
        {QRectF(100, 50, 656, 32), QRectF(956, 50, 0, 32), std::nullopt},
        {QRectF(100, 50, 656, 0), QRectF(956, 50, 656, 32), std::nullopt},
    };
    for (const AreasCase& c : cases)
        EXPECT_EQ(NotchIslandLayout::notch(screen, c.left, c.right), c.notch);
}

// The 200 wide housing is centred: (1512 - 200) / 2 = 656. On the odd width 1513 the half pixel is
// dropped, so x stays a whole 656.
TEST(NotchIslandLayoutTest, OnlyThePrimaryScreenHasAHousingAtItsTopCentre) {
    const ScreenTopAreas primary = ScreenNotch::topAreas(QRect(0, 0, 1512, 982), true);
    EXPECT_EQ(NotchIslandLayout::notchOfAnyScreen({primary}), QRectF(656, 0, 200, 32));
    const ScreenTopAreas odd = ScreenNotch::topAreas(QRect(0, 0, 1513, 982), true);
    EXPECT_EQ(NotchIslandLayout::notchOfAnyScreen({odd}), QRectF(656, 0, 200, 32));
    const ScreenTopAreas other = ScreenNotch::topAreas(QRect(0, 0, 1920, 1080), false);
    EXPECT_FALSE(other.left || other.right);
    EXPECT_FALSE(NotchIslandLayout::screensHaveNotch({other}));
    // A screen just as wide as the housing leaves nothing beside it, so it counts as having none.
    EXPECT_FALSE(NotchIslandLayout::screensHaveNotch({ScreenNotch::topAreas(QRect(0, 0, 200, 100), true)}));
    EXPECT_FALSE(NotchIslandLayout::screensHaveNotch({}));
    // The first screen that has one, in the system's order.
    const ScreenTopAreas second = ScreenNotch::topAreas(QRect(1920, 0, 1512, 982), true);
    EXPECT_TRUE(NotchIslandLayout::screensHaveNotch({other, second}));
    // The result is in desktop coordinates: the screen's own left edge, 1920, plus 656.
    EXPECT_EQ(NotchIslandLayout::notchOfAnyScreen({other, second}), QRectF(2576, 0, 200, 32));
}

TEST(NotchIslandLayoutTest, TheOpenIslandGrowsByItsRows) {
    EXPECT_EQ(NotchIslandLayout::openHeight({Row::keepAwake, Row::trash}, 32), 168);
    // Without rows 14 remain below the 32 high housing. Rows add to that base of 46, so keep-awake
    // and trash together account for 168 - 46 = 122.
    EXPECT_EQ(NotchIslandLayout::openHeight({}, 32), 46);
    EXPECT_EQ(NotchIslandLayout::openHeight({Row::scan, Row::cleaning, Row::system}, 32), 46 + 84 + 84 + 100);
}

TEST(NotchIslandLayoutTest, ThePanelHangsFromTheHousingsTopEdge) {
    const QRectF notch(656, 0, 200, 32);
    // The housing's centre is 656 + 100 = 756, and half of the 520 wide panel to its left is 496.
    EXPECT_EQ(NotchIslandLayout::expandedFrame(notch), QRectF(496, 0, 520, 470));
    EXPECT_EQ(NotchIslandLayout::restFrame(notch, false), notch);
    EXPECT_EQ(NotchIslandLayout::restFrame(notch, true), QRectF(646, 0, 220, 42));
}

} // namespace
} // namespace kestrane::ui
