// The main() of every view test binary: one QApplication for the whole run, any Qt warning fails,
// also one at quit, when the application and what the tests left go.
#include "app/QmlModuleImports.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// A warning outside every test: at quit, or before the first test. No test is there to fail, so
// the run fails.
std::atomic<bool> warnedOutsideTests{false};

void failOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
        warnedOutsideTests = true;
        std::fprintf(stderr, "A Qt warning outside the tests fails the run.\n");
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
    if (warnedOutsideTests && status == 0) status = 1;
    return status;
}
