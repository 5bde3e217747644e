// The theme's file and folder icons at the pixels a view asks for.
#include "app/kit/FileIcons.h"
#include "app/platform/DesktopIcons.h"

#include <QGuiApplication>
#include <QIcon>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

// Qt Quick asks an image provider in device pixels: a row's 40-point icon at the screen's ratio.
// The picture has those pixels from the theme, drawn for them; the test runs once more at the scale
// factor 2, where a picture made for points at the application's ratio came out twice as large.
TEST(FileIcons, DrawsTheThemesPictureAtThePixelsAsked) {
    DesktopIcons::useDesktopTheme();
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("folder")).isNull()) << QIcon::themeName().toStdString();
    FileIconProvider provider;
    const double ratio = qApp->devicePixelRatio();
    for (const char* name : {"folder", "text-x-generic"}) {
        SCOPED_TRACE(name);
        const QSize asked = QSize(40, 40) * ratio;
        QSize size;
        const QImage picture = provider.requestImage(QString::fromLatin1(name), &size, asked);
        EXPECT_EQ(picture.devicePixelRatio(), 1.0);
        EXPECT_LE(picture.width(), asked.width());
        EXPECT_LE(picture.height(), asked.height());
        EXPECT_EQ(picture, QIcon::fromTheme(QString::fromLatin1(name)).pixmap(asked, 1.0).toImage());
        EXPECT_EQ(size, picture.size()) << "the size told is the picture's";
    }
}

} // namespace
} // namespace kestrane::ui
