// Start of the Kestrane app: one app per session; a later start hands its links
// to the running one.
#include "app/QmlModuleImports.h"
#include "app/core/settings/UserDefaults.h"
#include "app/platform/DesktopFileChooser.h"
#include "app/platform/GraphicsRenderer.h"
#include "app/shell/AppShell.h"
#include "app/shell/SceneGraphChoice.h"

#include <QApplication>
#include <QStringList>
#include <QThreadPool>

int main(int argc, char** argv) {
    kestrane::GraphicsRenderer::limitSoftwareRasteriserThreads();
    kestrane::DesktopFileChooser::preferDesktopChooser();
    QApplication app(argc, argv);
    // Qt's raster painting splits every large fill into parts for its global pool and waits for them.
    // The frames of an idle window change little, and waking a thread per core for each fill cost
    // more than the fill itself; one helper thread keeps the hand-off cheap. The app's own work runs
    // elsewhere (backgroundWork()), so it never holds up a paint.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrane.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.kestrane.Kestrane"));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    kestrane::ui::AppShell shell(kestrane::UserDefaults::standard(), arguments);
    if (!shell.claimInstance()) return 0;
    kestrane::ui::SceneGraphChoice().apply();
    shell.launch();
    return QApplication::exec();
}
