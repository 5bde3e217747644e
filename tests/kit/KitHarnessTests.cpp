/*
 * Loads one QML component into a window and checks a pixel of its screenshot, so import, loading
 * and drawing must all work.
 */
#include "tests/support/gui/QmlHarness.h"

#include <gtest/gtest.h>

using kestrane::testing::QmlHarness;

TEST(KitHarness, LoadsAModuleComponentIntoAWindow) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nKitProbe {}")), nullptr);
    const QImage shot = harness.screenshot(QStringLiteral("kit-probe"));
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0x20, 0x24, 0x2c));
}
