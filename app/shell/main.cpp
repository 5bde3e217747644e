// Start of the Kestrane app: one app per session; a later start hands its links
// to the running one.
#include "app/QmlModuleImports.h"
#include "app/core/settings/UserDefaults.h"
#include "app/shell/AppShell.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrane.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.kestrane.Kestrane"));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    kestrane::ui::AppShell shell(kestrane::UserDefaults::standard(), arguments);
    if (!shell.claimInstance()) return 0;
    shell.launch();
    return QApplication::exec();
}
