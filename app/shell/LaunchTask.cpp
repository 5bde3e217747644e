/*
 * Drives the one-time launch sequence: it waits for the window phase, builds the live workspace,
 * asks for Full Disk Access or weighs the helper offer, then starts the automatic scan. The app
 * model holds the started flag, so a further LaunchTask on the same app does not repeat the
 * sequence. Sheets and module selection are only requested by signals. The stop source ties a
 * running scan to the current phase and to this object's life.
 */
#include "app/shell/LaunchTask.h"

#include "app/core/AdminHelper.h"
#include "app/core/HelperInstallation.h"
#include "app/core/settings/PreferenceStore.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "app/shell/AppModel.h"
#include "app/shell/QuietStart.h"
#include "app/shell/Workspace.h"
#include "engine/foundation/UserHome.h"
#include "engine/privileged/AdminGroup.h"

#include <unistd.h>

namespace kestrane::ui {

namespace fs = std::filesystem;

LaunchTask::LaunchTask(AppModel& app, QuietStart& quietStart, PreferenceStore& defaults, Probes probes,
                       QObject* parent)
    : QObject(parent), app_(app), quietStart_(quietStart), defaults_(defaults), probes_(std::move(probes)) {}

LaunchTask::~LaunchTask() {
    stop_.request_stop();
}

void LaunchTask::start() {
    // Connected once, so calling start() again does not make a phase change run the task twice.
    if (!phaseConnection_)
        phaseConnection_ = connect(&quietStart_, &QuietStart::phaseChanged, this, [this] {
            // The task follows the phase: the run that waits is cancelled and a
            // new one starts.
            stop_.request_stop();
            // A stop source cannot be reset after a request, so the next run needs a fresh one.
            stop_ = std::stop_source();
            run();
        });
    run();
}

void LaunchTask::run() {
    // Checked before the started flag is set; otherwise a quiet start would use up the only run
    // before a window is shown.
    if (quietStart_.phase() != QuietStart::Phase::window) return;
    if (app_.hasStarted()) return;
    app_.setHasStarted(true);
    app_.replaceWithLiveWorkspace();
    const fs::path home = probes_.home ? probes_.home() : UserHome::url();
    // A missing probe counts as granted. Only one of the two requests can come from a run, so the
    // sheets do not compete.
    if (!probes_.fullDiskAccessGranted || probes_.fullDiskAccessGranted(home))
        offerHelperIfDue();
    else
        emit askFullDiskAccess();
    autoScan();
}

void LaunchTask::offerHelperIfDue() {
    if (weighedHelperOffer_) return;
    // Set before the conditions are checked, so an offer that is not due now is not weighed again
    // by this task.
    weighedHelperOffer_ = true;
    emit weighedHelperOfferChanged();
    // An empty probe counts as no: without the bundled or admin probe there is no offer, while a
    // missing enabled probe does not prevent one.
    const auto holds = [](const std::function<bool()>& probe) { return probe && probe(); };
    if (!holds(probes_.helperIsBundled) || !holds(probes_.userIsAdmin) || holds(probes_.helperIsEnabled))
        return;
    const auto shown = defaults_.object(offerShownKey);
    if (shown && shown->boolean() == true) return;
    emit askHelper();
}

std::optional<AppArea> LaunchTask::autoScanArea(const PreferenceStore& defaults) {
    const auto stored = defaults.string(autoScanKey);
    if (!stored) return std::nullopt;
    const auto area = appAreaFromString(*stored);
    if (!area || !isAvailable(*area)) return std::nullopt;
    return area;
}

void LaunchTask::autoScan(std::function<void()> done) {
    // The scan may end after this task is destroyed. done is still called then, but the signal is
    // skipped; self is tested after done because done itself might delete the task.
    QPointer<LaunchTask> self(this);
    auto ended = [self, done = std::move(done)] {
        if (done) done();
        if (self) emit self->autoScanEnded();
    };
    const auto area = autoScanArea(defaults_);
    Workspace* workspace = app_.workspace();
    if (!area || !workspace) return ended();
    const std::string_view raw = toString(*area);
    emit selectModule(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    const auto mode = defaults_.string(autoScanModeKey);
    // Only the exact text "photos" turns the flag on; a missing or different mode leaves it off.
    workspace->autoScan(*area, mode && *mode == "photos", stop_.get_token(), std::move(ended));
}

bool LaunchTask::fullDiskAccessGranted(const fs::path& home) {
    return FullDiskAccessProbe::isGranted(home);
}

LaunchTask::Probes LaunchTask::liveProbes() {
    Probes probes;
    probes.fullDiskAccessGranted = &LaunchTask::fullDiskAccessGranted;
    probes.helperIsBundled = [] { return AdminHelper::isBundled(HelperInstallation::live()); };
    probes.userIsAdmin = [] { return AdminGroup::contains(static_cast<std::uint32_t>(getuid())); };
    probes.helperIsEnabled = [] {
        return AdminHelper::status(HelperInstallation::live()) == HelperStatus::enabled;
    };
    probes.home = [] { return UserHome::url(); };
    return probes;
}

} // namespace kestrane::ui
