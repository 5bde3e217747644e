#include "app/platform/DesktopFileChooser.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <optional>

namespace kestrane {
namespace {

// The portal's theme is chosen only where the user named no theme; a named one, and one set empty
// on purpose (the desktop's plain theme), is kept as it is.
TEST(DesktopFileChooserTest, ThePortalsThemeIsChosenOnlyWhereNoneWasNamed) {
    const QByteArray before = qgetenv("QT_QPA_PLATFORMTHEME");
    const bool wasSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME");
    const struct {
        std::optional<QByteArray> named;
        QByteArray chosen;
    } cases[] = {{std::nullopt, "xdgdesktopportal"}, {QByteArray(""), ""}, {QByteArray("gtk3"), "gtk3"}};
    for (const auto& one : cases) {
        if (one.named)
            qputenv("QT_QPA_PLATFORMTHEME", *one.named);
        else
            qunsetenv("QT_QPA_PLATFORMTHEME");
        DesktopFileChooser::preferDesktopChooser();
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"));
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORMTHEME"), one.chosen) << one.chosen.constData();
    }
    if (wasSet)
        qputenv("QT_QPA_PLATFORMTHEME", before);
    else
        qunsetenv("QT_QPA_PLATFORMTHEME");
}

} // namespace
} // namespace kestrane
