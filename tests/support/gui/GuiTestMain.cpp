// The main() of every view test binary: one QApplication for the whole run, any Qt warning fails,
// also one at quit, when the application and what the tests left go.
#include "app/QmlModuleImports.h"
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/BackgroundWork.h"
#include "app/kit/Motion.h"
#include "shared/locale/GermanFormats.h"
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

// The backdrop's drift and the orb's rings redraw a whole window many times a second, and on the
// X server's CPU rasteriser every such frame costs a core tens of milliseconds: a test waiting on a
// window would mostly pay for decoration. The views' shared motion follows stored settings that
// reduce motion, as a user's choice would; a test that looks at motion hands its engine a Motion of
// its own. Taken up again at every test, since an app shell a test builds follows its own settings
// and stops following when it goes.
class StillMotion : public ::testing::EmptyTestEventListener {
public:
    explicit StillMotion(const std::filesystem::path& file) : defaults_(file) {
        settings_.setMotion(kestrane::MotionSetting::on);
    }
    ~StillMotion() override { kestrane::ui::Motion::shared().stopFollowing(); }

    void OnTestStart(const ::testing::TestInfo&) override {
        kestrane::ui::Motion::shared().follow(settings_, kestrane::MotionPreference());
    }

private:
    kestrane::UserDefaults defaults_;
    kestrane::AppSettings settings_{defaults_, [] { return std::optional<std::int64_t>(); },
                                    [] { return std::vector<kestrane::AppSettings::JunkCategory>(); }};
};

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
        // The views format as the app does, whatever the test's own locale.
        kestrane::GermanFormats::apply();
        // A folder of its own: the settings store makes its folder private, and tests that act as
        // another user need the process's temporary root open to them.
        StillMotion stillMotion(kestrane::testing::TempDir::processRoot() / "motion" /
                                "motion-defaults.json");
        ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
        listeners.Append(&stillMotion);
        status = RUN_ALL_TESTS();
        listeners.Release(&stillMotion);
        // As the app does: work still running must not meet its libraries' static state gone.
        kestrane::ui::backgroundWork().wait();
    }
    kestrane::testing::TempDir::removeProcessRoot();
    if (warnedOutsideTests && status == 0) status = 1;
    return status;
}
