#pragma once

#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// Kept out of the header: the meta-object compiler cannot read the store's value type.
namespace kestrane {
class PreferenceStore;
}

namespace kestrane::ui {

class AppModel;
class QuietStart;

// The main window's launch task: once a window is really shown it builds the
// workspace (once per process), checks Full Disk Access or weighs the helper
// offer, and runs the automatic scan the user default "AutoScan" names. One per
// root view; destroying it cancels what it awaits.
class LaunchTask : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app creates the launch task of a main window.")
    Q_PROPERTY(bool weighedHelperOffer READ weighedHelperOffer NOTIFY weighedHelperOfferChanged)

public:
    // The answers the task asks of the system; replaced in tests.
    struct Probes {
        std::function<bool(const std::filesystem::path& home)> fullDiskAccessGranted;
        std::function<bool()> helperIsBundled;
        std::function<bool()> userIsAdmin;
        std::function<bool()> helperIsEnabled;
        std::function<std::filesystem::path()> home;
    };

    static constexpr std::string_view offerShownKey = "AdminHelperOfferShown";
    static constexpr std::string_view autoScanKey = "AutoScan";
    static constexpr std::string_view autoScanModeKey = "AutoScanMode";

    LaunchTask(AppModel& app, QuietStart& quietStart, PreferenceStore& defaults, Probes probes = liveProbes(),
               QObject* parent = nullptr);
    ~LaunchTask() override;

    // Runs now and again whenever the quiet-start phase changes.
    void start();
    // One run of the task.
    Q_INVOKABLE void run();
    // Weighs the helper offer at most once for this task; asks for the helper
    // sheet when it is due.
    Q_INVOKABLE void offerHelperIfDue();
    // Selects and scans the area "AutoScan" names; `done` is called when the scan
    // it awaits ended (at once when there is none).
    void autoScan(std::function<void()> done = {});

    bool weighedHelperOffer() const { return weighedHelperOffer_; }

    // The area "AutoScan" names when it is one the app offers.
    static std::optional<AppArea> autoScanArea(const PreferenceStore& defaults);

    static Probes liveProbes();
    // The live answer: the kit's Full Disk Access probe over `home`.
    static bool fullDiskAccessGranted(const std::filesystem::path& home);

signals:
    void askFullDiskAccess();
    void askHelper();
    // The raw value of the area the automatic scan selects.
    void selectModule(const QString& area);
    void weighedHelperOfferChanged();
    // The automatic scan that a run awaited has ended.
    void autoScanEnded();

private:
    AppModel& app_;
    QuietStart& quietStart_;
    PreferenceStore& defaults_;
    Probes probes_;
    bool weighedHelperOffer_ = false;
    std::stop_source stop_;
    QMetaObject::Connection phaseConnection_;
};

} // namespace kestrane::ui
