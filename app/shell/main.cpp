// Start of the Kestrane app: one app per session; a later start hands its links
// to the running one.
#include "app/QmlModuleImports.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/BackgroundWork.h"
#include "app/platform/GraphicsRenderer.h"
#include "app/platform/QtThreads.h"
#include "app/shell/AppShell.h"
#include "app/shell/SceneGraphChoice.h"
#include "engine/foundation/Brand.h"
#include "shared/locale/GermanFormats.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <filesystem>

int main(int argc, char** argv) {
    kestrane::GraphicsRenderer::limitSoftwareRasteriserThreads();
    QApplication app(argc, argv);
    // Before any thread starts: the window, the tray and the notifications all format in German.
    kestrane::GermanFormats::apply();
    // The app's own work runs on the worker pool (backgroundWork()), so it never holds up a paint.
    kestrane::QtThreads::limitPaintHelpers();
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrane.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.kestrane.Kestrane"));
    // The windows carry the logo the desktop entry names: the installed icon theme's, else the
    // picture in the resources beside the program (a build folder has no installed icon).
    const auto resources = kestrane::Brand::findResources(
        std::filesystem::path(QApplication::applicationFilePath().toStdString()));
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("app.kestrane.Kestrane"),
        resources ? QIcon(QString::fromStdString(kestrane::Brand::logoPath(*resources).string())) : QIcon()));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    kestrane::ui::AppShell shell(kestrane::UserDefaults::standard(), arguments);
    if (!shell.claimInstance()) return 0;
    kestrane::ui::SceneGraphChoice().apply();
    shell.launch();
    const int status = QApplication::exec();
    // Work still running (a preview's decoding, say) would otherwise meet its libraries' static
    // state already gone, since the pool itself waits only among the static destructors.
    kestrane::ui::backgroundWork().wait();
    return status;
}
