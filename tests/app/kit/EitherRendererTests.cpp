/*
 * Draws kit items in a real window and judges them by counting pixels of a fitting colour inside
 * each item's area, then checks the painted tint directly on images. Counting with a lower bound,
 * rather than comparing pictures, leaves room for differences in edge smoothing and fonts between
 * renderers. The second test needs no window: it writes a small SVG, tints it and reads single
 * pixels.
 */
#include "app/kit/TintedImage.h"
#include "tests/support/gui/QmlHarness.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

// What the kit draws through shader effects (a symbol's colour, a title's gradient, a warning's sign)
// must show under Qt's software renderer too, which runs none: these tests run once more there
// (QT_QUICK_BACKEND=software).

namespace kestrane::ui {
namespace {

using testing::QmlHarness;

TEST(EitherRendererTest, SymbolsTitlesAndWarningSignsDraw) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: "black"
    TintedSymbol { objectName: "symbol"; x: 20; y: 20; name: "gearshape"; size: 32; color: "#ff0000" }
    Figure { objectName: "figure"; x: 80; y: 10; width: 200; label: "Schutz"; value: "3"; warns: true; isDone: true }
    ScanStart { objectName: "start"; x: 20; y: 120; width: 520; symbol: "gearshape"; title: "Systemmüll"; text: "Text"; buttonTitle: "Scannen" }
}
)"),
                           {}, QSize(560, 560)),
              nullptr);
    const QImage shot = harness.screenshot(QStringLiteral("kit-either-renderer"));

    // Strict enough to leave out smoothed edges: half-covered red on black is about (128, 0, 0)
    // and does not count.
    const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    EXPECT_GT(
        QmlHarness::pixelsIn(shot, QmlHarness::itemBelow(harness.window()->contentItem(), "symbol"), red), 40)
        << "the symbol in its colour";

    auto* figure = QmlHarness::itemBelow(harness.window()->contentItem(), "figureSign");
    ASSERT_NE(figure, nullptr);
    // Asks for red well above blue, so white text does not pass as the sign: 255 is not more than
    // 255 + 60.
    const auto warm = [](const QColor& c) { return c.red() > 150 && c.red() > c.blue() + 60; };
    EXPECT_GT(QmlHarness::pixelsIn(shot, figure, warm), 10) << "the warning sign";

    auto* title = QmlHarness::itemBelow(harness.window()->contentItem(), "scanStartTitle");
    ASSERT_NE(title, nullptr);
    const auto light = [](const QColor& c) { return c.lightness() > 150; };
    EXPECT_GT(QmlHarness::pixelsIn(shot, title, light), 100) << "the title";
}

// The painted tint: the shape's coverage in the colour, fading top to bottom into the end colour, and
// nothing where the shape is not.
TEST(EitherRendererTest, APaintedTintFillsOnlyTheShape) {
    const auto folder = std::filesystem::temp_directory_path() / "kestrane-tinted-image";
    std::filesystem::create_directories(folder);
    const auto file = folder / "left-half.svg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the image is read.
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                        << R"(<rect x="0" y="0" width="10" height="20" fill="#000"/></svg>)";
    const QString path = QString::fromStdString(file.string());

    // An invalid end colour means no fade. The 20-unit drawing is scaled to 40 pixels, so its
    // 10-unit rectangle covers x from 0 to 19: x = 5 lies inside, x = 35 outside.
    const QImage plain = TintedImage::tinted(path, QSize(40, 40), QColor(0, 255, 0), QColor());
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixelColor(5, 20), QColor(0, 255, 0));
    EXPECT_EQ(plain.pixelColor(35, 20).alpha(), 0);

    // Red falls from 255 to 0 over 40 rows, about 6 a row, so the first and last rows may miss the
    // pure end colours slightly; the limits of 240 and 15 allow for that.
    const QImage faded = TintedImage::tinted(path, QSize(40, 40), QColor(255, 255, 255), QColor(0, 0, 255));
    EXPECT_GT(faded.pixelColor(5, 0).red(), 240);
    EXPECT_LT(faded.pixelColor(5, 39).red(), 15);
    EXPECT_GT(faded.pixelColor(5, 39).blue(), 240);
    EXPECT_EQ(faded.pixelColor(35, 39).alpha(), 0);

    EXPECT_TRUE(TintedImage::tinted(QString::fromStdString((folder / "missing.svg").string()), QSize(40, 40),
                                    Qt::white, QColor())
                    .isNull());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kestrane::ui
