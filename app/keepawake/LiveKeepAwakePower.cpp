/*
 * Connects the keep-awake logic to the desktop: it takes and drops the inhibitors, lists apps,
 * reads and nudges the pointer, and reports outside changes. Holds live in this object, while each
 * watch belongs to the caller and ends when destroyed. Callbacks arrive through the event loop and
 * may destroy the watch or this object, so the code that calls them touches no member afterwards.
 * The services can be replaced through the constructor.
 */
#include "app/keepawake/LiveKeepAwakePower.h"

#include "app/kit/RunningAppsSource.h"
#include "app/platform/DesktopInput.h"
#include "app/platform/DesktopWindows.h"
#include "app/platform/PowerEvents.h"
#include "platform/ProcessHandle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <memory>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace kestrane::ui {

namespace {

// A watch that is a Qt object: destroying the watch ends it.
class ObjectWatch final : public KeepAwakePower::Watch {
public:
    std::unique_ptr<QObject> object;
};

// A watch that forgets its callback when it ends; it must end before its power object.
class ClearingWatch final : public KeepAwakePower::Watch {
public:
    explicit ClearingWatch(std::function<void()> clear) : clear_(std::move(clear)) {}
    ~ClearingWatch() override { clear_(); }

private:
    std::function<void()> clear_;
};

// Calls `changed` for each of the object's signals from the event loop, never from inside the
// signal: the session may end there, and with it the watch and the object that sent it.
template <class Sender, class Signal>
std::unique_ptr<KeepAwakePower::Watch> watching(std::unique_ptr<Sender> sender, Signal signal,
                                                std::function<void()> changed) {
    // The queued call belongs to the application, not to the sender, so it can still arrive after
    // the watch is gone. The pointer is null by then and the call is dropped.
    QPointer<Sender> alive(sender.get());
    QObject::connect(
        sender.get(), signal, QCoreApplication::instance(),
        [alive, changed = std::move(changed)] {
            if (alive) changed();
        },
        Qt::QueuedConnection);
    auto watch = std::make_unique<ObjectWatch>();
    watch->object = std::move(sender);
    return watch;
}

// One pidfd per instance of the app; as one ends the instances are listed again, so an instance
// started meanwhile is watched too.
class QuitWatch final : public KeepAwakePower::Watch {
public:
    // Instances already running are watched from here on; later ones are found when a watched one
    // ends.
    QuitWatch(std::string bundleID, std::function<std::vector<RunningApplication>()> applications,
              std::function<void(pid_t)> ended)
        : bundleID_(std::move(bundleID)), applications_(std::move(applications)), ended_(std::move(ended)) {
        rescan();
    }

private:
    // The notifier is declared after the handle so that it is destroyed first and does not outlive
    // the descriptor it listens to.
    struct Instance {
        pid_t pid;
        ProcessHandle handle;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void rescan() {
        for (const auto& app : applications_()) {
            if (app.bundleID != bundleID_) continue;
            const auto pid = static_cast<pid_t>(app.pid);
            // Already watched, so a rescan adds no second notifier for the same process.
            if (std::ranges::any_of(instances_, [&](const auto& instance) { return instance->pid == pid; }))
                continue;
            // A process that cannot be opened, for example because it ended after the listing, is
            // passed over.
            auto handle = ProcessHandle::open(pid);
            if (!handle) continue;
            auto instance = std::make_unique<Instance>(Instance{pid, std::move(*handle), nullptr});
            instance->notifier =
                std::make_unique<QSocketNotifier>(instance->handle.descriptor(), QSocketNotifier::Read);
            // The notifier is its own context object, so destroying it also ends the connection to
            // this watch.
            QObject::connect(instance->notifier.get(), &QSocketNotifier::activated, instance->notifier.get(),
                             [this, pid] { instanceEnded(pid); });
            instances_.push_back(std::move(instance));
        }
    }

    void instanceEnded(pid_t pid) {
        const auto found =
            std::ranges::find_if(instances_, [&](const auto& instance) { return instance->pid == pid; });
        if (found == instances_.end()) return;
        (*found)->notifier->setEnabled(false);
        // The notifier is inside its own signal: it goes once control is back in the event loop.
        (*found)->notifier.release()->deleteLater();
        // Removed before the rescan, which would otherwise skip a new process that was given the
        // same pid.
        instances_.erase(found);
        // Runs before the callback, so replacements are watched by the time the caller hears of
        // the end. With 100 and 200 watched and 100 ending, a list of 200 and 300 adds 300, then
        // 100 is reported.
        rescan();
        // May end the session and with it this watch: the last thing done here.
        const auto ended = ended_;
        ended(pid);
    }

    std::string bundleID_;
    std::function<std::vector<RunningApplication>()> applications_;
    std::function<void(pid_t)> ended_;
    std::vector<std::unique_ptr<Instance>> instances_;
};

// The desktop file name serves as this app's ID in the app list; without one, no app is left out
// as our own.
std::optional<std::string> ownBundleID() {
    const QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

} // namespace

LiveKeepAwakePower::LiveKeepAwakePower() : LiveKeepAwakePower(Services{}) {}

// Fills in the live source for each of these two functions that the caller left unset.
LiveKeepAwakePower::LiveKeepAwakePower(Services services) : services_(std::move(services)) {
    if (!services_.applications) services_.applications = &RunningAppsSource::liveApplications;
    if (!services_.activeProcess) services_.activeProcess = [] { return DesktopWindows().activeProcess(); };
}

LiveKeepAwakePower::~LiveKeepAwakePower() = default;

// The system hold comes first and decides the result: without it the display is not asked for.
// Later calls keep it and change only the display part. True with display set means the display
// was asked for, not that it was granted; holdsDisplay() tells that.
bool LiveKeepAwakePower::hold(bool display) {
    if (!system_) {
        system_ = SleepInhibitor::take(QString::fromUtf8(systemReason), services_.systemBus);
        if (!system_) return false;
    }
    if (!display) {
        display_.reset();
        return true;
    }
    // A request still waiting for its answer counts too, so repeated calls do not ask the services
    // again.
    if (display_) return true;
    // The answer comes later; an end is told through the watch.
    display_ = std::make_unique<DisplayInhibitor>(QString::fromUtf8(displayReason), services_.sessionBus,
                                                  services_.displayPatience);
    // The inhibitor is the receiver of its own queued signal, so destroying it in release() or
    // hold(false) also drops an end that is still waiting.
    QObject::connect(
        display_.get(), &DisplayInhibitor::ended, display_.get(),
        [this, inhibitor = display_.get()] {
            // An end from an inhibitor already let go must not clear a newer one.
            if (display_.get() != inhibitor) return;
            const bool lost = inhibitor->wasHolding();
            // This call is the inhibitor's own event: it goes once control is back in the loop.
            display_.release()->deleteLater();
            // May end the session and with it this power object: the last thing done here.
            if (const auto ended = displayEnded_) ended(lost);
        },
        Qt::QueuedConnection);
    return true;
}

void LiveKeepAwakePower::release() {
    system_.reset();
    display_.reset();
}

bool LiveKeepAwakePower::holdsDisplay() const {
    return display_ && display_->state() == DisplayInhibitor::State::holding;
}

// Connects anew for each call; without a connection it reports 0, the same as input just now.
double LiveKeepAwakePower::idleSeconds() {
    const auto input = DesktopInput::connect();
    return input ? input->idleSeconds() : 0;
}

bool LiveKeepAwakePower::mayMovePointer() {
    return DesktopInput::isTrusted();
}

void LiveKeepAwakePower::nudgePointer() {
    if (const auto input = DesktopInput::connect()) input->nudgePointer();
}

// Filters before sorting: apps that are not regular, have no ID or are this one drop out, a
// missing name is replaced by the ID, and equal entries are kept once.
std::vector<KeepAwakeApp> LiveKeepAwakePower::regularApps(const std::vector<RunningApplication>& running,
                                                          const std::optional<std::string>& ownBundleID) {
    std::vector<KeepAwakeApp> apps;
    for (const auto& app : running) {
        if (!app.isRegular || !app.bundleID || app.bundleID == ownBundleID) continue;
        KeepAwakeApp entry{*app.bundleID, app.name.value_or(*app.bundleID)};
        if (std::ranges::find(apps, entry) == apps.end()) apps.push_back(std::move(entry));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("de_DE"), status));
    // Without a collator the list keeps its incoming order. Secondary strength ignores case but
    // still tells accents apart, and numeric collation puts "App 2" before "App 10".
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        std::ranges::stable_sort(apps, [&](const KeepAwakeApp& a, const KeepAwakeApp& b) {
            UErrorCode compared = U_ZERO_ERROR;
            return collator->compareUTF8(a.name, b.name, compared) == UCOL_LESS;
        });
    }
    return apps;
}

std::vector<KeepAwakeApp> LiveKeepAwakePower::runningApps() {
    return regularApps(services_.applications(), ownBundleID());
}

// With instances 100 and 200 and 100 excluded, 200 still makes this true; with 100 alone it is
// false.
bool LiveKeepAwakePower::isRunning(const std::string& bundleID, std::optional<pid_t> excluding) {
    return std::ranges::any_of(services_.applications(), [&](const RunningApplication& app) {
        return app.bundleID == bundleID && (!excluding || app.pid != *excluding);
    });
}

// Empty without an active process, when that process is not in the list, or when its entry has no
// ID.
std::optional<std::string> LiveKeepAwakePower::frontmostBundleID() {
    const auto pid = services_.activeProcess();
    if (!pid) return std::nullopt;
    for (const auto& app : services_.applications())
        if (app.pid == *pid) return app.bundleID;
    return std::nullopt;
}

std::unique_ptr<KeepAwakePower::Watch> LiveKeepAwakePower::watchQuit(const std::string& bundleID,
                                                                     std::function<void(pid_t)> ended) {
    return std::make_unique<QuitWatch>(bundleID, services_.applications, std::move(ended));
}

std::unique_ptr<KeepAwakePower::Watch> LiveKeepAwakePower::watchFront(std::function<void()> changed) {
    return watching(std::make_unique<DesktopWindows>(), &DesktopWindows::frontChanged, std::move(changed));
}

// There is one callback slot: a second call replaces the first, and the end of either watch
// empties it. The watch calls back into this object, so it must not outlive it.
std::unique_ptr<KeepAwakePower::Watch> LiveKeepAwakePower::watchDisplayHold(std::function<void(bool)> ended) {
    displayEnded_ = std::move(ended);
    return std::make_unique<ClearingWatch>([this] { displayEnded_ = nullptr; });
}

std::unique_ptr<KeepAwakePower::Watch> LiveKeepAwakePower::watchPowerSource(std::function<void()> changed) {
    return watching(std::make_unique<PowerEvents>(services_.systemBus), &PowerEvents::powerSourceChanged,
                    std::move(changed));
}

} // namespace kestrane::ui
