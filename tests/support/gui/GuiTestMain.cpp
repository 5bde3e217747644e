// The main() of every view test binary: one QApplication for the whole run, any Qt warning fails.
#include "app/QmlModuleImports.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

void failOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    // A warning of a view is a fault of the view: a binding that fails, a missing property, a type
    // that does not load. gtest records failures from any thread.
    ADD_FAILURE() << "Qt warning" << (context.category ? " [" : "")
                  << (context.category ? context.category : "") << (context.category ? "]" : "") << ": "
                  << text.constData();
}

} // namespace

int main(int argc, char** argv) {
    kestrane::testing::prepareTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(failOnWarning);
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Kestrane"));
        QApplication::setOrganizationDomain(QStringLiteral("kestrane.app"));
        status = RUN_ALL_TESTS();
    }
    kestrane::testing::TempDir::removeProcessRoot();
    return status;
}
