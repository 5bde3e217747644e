/*
 * Loads the menu's small building blocks from one QML page and measures them, then drives the
 * window height fitter on a bare window. The blocks are found by object name, and their sizes are
 * compared with fixed shares of the size each was given. The fitter test needs no QML: it feeds
 * one window a row of wanted heights and checks what the window makes of each.
 */
#include "app/kit/WindowHeightFitter.h"
#include "shared/locale/GermanFormats.h"
#include "tests/support/gui/QmlHarness.h"

#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using kestrane::testing::QmlHarness;
using kestrane::ui::WindowHeightFitter;

namespace {

// Records a missing name as a failure under that name and still returns the null, as ASSERT can't
// be used in a function with a return value.
QQuickItem* named(QmlHarness& harness, const char* name) {
    auto* found = qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(name)));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace

TEST(MenuBlocks, GaugesClampTheirShareAndMeasuresFollowTheirSize) {
    // The shares below are compared as text, and German writes a no-break space before the percent
    // sign, so the locale must stand before the page loads.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Row {
        x: 12; y: 12
        spacing: 12
        MenuGauge { objectName: "over"; fraction: 1.3; showsShare: true }
        MenuGauge { objectName: "under"; fraction: -0.2; showsShare: true }
        MenuGauge { objectName: "part"; fraction: 0.423; showsShare: true }
        MenuGauge { objectName: "warning"; fraction: 0.95; warns: true }
        MenuSymbol { objectName: "small"; name: "externaldrive"; tint: Palette.cyan; size: 20 }
        MenuSymbol { objectName: "large"; name: "lightbulb"; tint: Palette.warning; size: 40 }
        MenuRoundButtonStyle { objectName: "eject"; size: 26; symbol: "eject.fill" }
        MenuRoundButtonStyle { objectName: "quit"; size: 32; symbol: "power" }
    }
    Column {
        x: 12; y: 70
        spacing: 8
        MenuMeter { objectName: "empty"; width: 200; fraction: 0 }
        MenuMeter { objectName: "full"; width: 200; fraction: 1.4 }
        MenuMeter { objectName: "narrow"; width: 5; fraction: 0.5 }
        MenuNotice { width: 300; symbol: "arrow.clockwise.circle.fill"; title: "Neustart empfohlen"; text: "Der Mac läuft seit mehr als 7 Tagen." }
    }
})QML"),
                           {}, QSize(520, 200)),
              nullptr);

    // The share is rounded for the text alone: 0.423 reads 42 % while the gauge still shows 0.423.
    // Out of range, 1.3 becomes 1 and -0.2 becomes 0.
    const struct {
        const char* name;
        double shown;
        const char* share;
    } gauges[] = {{"over", 1, "100\u00a0%"}, {"under", 0, "0\u00a0%"}, {"part", 0.423, "42\u00a0%"}};
    for (const auto& gauge : gauges) {
        QQuickItem* item = named(harness, gauge.name);
        EXPECT_DOUBLE_EQ(item->property("shown").toDouble(), gauge.shown) << gauge.name;
        EXPECT_EQ(item->width(), 42);
        const auto* share = item->findChild<QQuickItem*>(QStringLiteral("menuGaugeShare"));
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(share->property("text").toString(), QString::fromUtf8(gauge.share)) << gauge.name;
    }

    // A badge scales as one piece: glyph 0.46 of its side, corners 0.3.
    for (const auto& [name, side] : {std::pair{"small", 20.0}, std::pair{"large", 40.0}}) {
        QQuickItem* badge = named(harness, name);
        EXPECT_DOUBLE_EQ(badge->property("radius").toDouble(), side * 0.3) << name;
        const auto* glyph = badge->findChild<QQuickItem*>(QStringLiteral("menuSymbolGlyph"));
        EXPECT_DOUBLE_EQ(glyph->width(), side * 0.46) << name;
    }
    for (const auto& [name, side] : {std::pair{"eject", 26.0}, std::pair{"quit", 32.0}}) {
        const auto* glyph = named(harness, name)->findChild<QQuickItem*>(QStringLiteral("menuRoundGlyph"));
        EXPECT_DOUBLE_EQ(glyph->width(), side * 0.4) << name;
    }

    // The bar is never narrower than its height and never wider than its track.
    const struct {
        // On a track of 200, 1.4 is cut to 200 and 0 still leaves a bar of 8. On the item 5 wide,
        // half would be 2.5, yet 8 is expected: the minimum wins.
        const char* name;
        double bar;
    } meters[] = {{"empty", 8}, {"full", 200}, {"narrow", 8}};
    for (const auto& meter : meters) {
        const auto* bar = named(harness, meter.name)->findChild<QQuickItem*>(QStringLiteral("menuMeterBar"));
        EXPECT_DOUBLE_EQ(bar->width(), meter.bar) << meter.name;
    }
    harness.screenshot(QStringLiteral("kit-menu-blocks"));
    // The default locale belongs to the whole process and outlives this test, so this comes after
    // the last check that relies on the one set above.
    kestrane::GermanFormats::apply();
}

TEST(MenuBlocks, TheFitterKeepsTheTopEdgeAndIgnoresZeroAndHalfPointChanges) {
    QQuickWindow window;
    window.setGeometry(100, 120, 300, 200);
    // The steps share one window, so each starts from the height the last one left and their order
    // matters: 200.4 is 0.4 off the 200 before it and changes nothing, as is 359.6 after 360,
    // while 120 shrinks the window.
    const struct {
        double wanted;
        int height;
    } steps[] = {{0, 200}, {200.4, 200}, {360, 360}, {359.6, 360}, {120, 120}};
    for (const auto& step : steps) {
        WindowHeightFitter::fit(&window, step.wanted);
        EXPECT_EQ(window.height(), step.height) << step.wanted;
        EXPECT_EQ(window.y(), 120) << step.wanted;
        EXPECT_EQ(window.width(), 300);
    }
}
