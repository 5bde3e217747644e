/*
 * Turns desktop notices into timed looks at the window list and keeps the yield answer current.
 * Notices are filtered, then become delayed or immediate looks, and every look ends in a read. A
 * read lists the windows in the background, judges them back on the main thread and reports only
 * an answer that flipped. Callbacks that may outlive the watch hold a weak flag and do nothing
 * once it is gone. Notices arrive only after start(), which also schedules the first looks.
 */
#include "app/notch/NotchOccupancyWatch.h"

#include "app/kit/BackgroundWork.h"
#include "app/kit/RunningAppsSource.h"
#include "app/platform/DesktopWindows.h"
#include "app/platform/SessionSignals.h"
#include "platform/Processes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <set>
#include <unistd.h>

namespace kestrane::ui {

namespace {

// The one desktop connection of the process, made on the main thread on first use.
std::shared_ptr<DesktopWindows> desktopWindows() {
    // Held weakly, so the connection lasts as long as someone uses it, such as a listener or a
    // running listing, and is made anew after the last one lets go.
    static std::weak_ptr<DesktopWindows> shared;
    auto held = shared.lock();
    if (!held) {
        held = std::make_shared<DesktopWindows>();
        shared = held;
    }
    return held;
}

std::vector<NotchWindow> listed(const DesktopWindows& desktop) {
    std::vector<NotchWindow> windows;
    for (const DesktopWindows::Stacked& window : desktop.stacking()) {
        // A window without a process id could not be matched to an application later.
        if (window.pid <= 0) continue;
        windows.push_back(
            {window.pid, window.layer, QRectF(window.frame), window.opacity, false, window.bundleID});
    }
    return windows;
}

// The notices of the desktop and of the other copies, handed to the watch.
struct Listening {
    // Declared before `island` and so destroyed after it: the connections, whose context is
    // `island`, are gone before the desktop is released.
    std::shared_ptr<DesktopWindows> desktop;
    NotchIslandSignals island;
    std::vector<std::int32_t> clients;
};

// The identifiers stay empty, so changeMatters() counts any of these processes except our own.
NotchOccupancyWatch::Apps apps(const std::vector<std::int32_t>& pids) {
    NotchOccupancyWatch::Apps list;
    for (std::int32_t pid : pids)
        list.emplace_back(pid, std::nullopt);
    return list;
}

} // namespace

NotchOccupancyWatch::Desktop NotchOccupancyWatch::Desktop::live() {
    Desktop desktop;
    desktop.windows = [] { return listed(*desktopWindows()); };
    desktop.windowsLater = [](std::function<void(std::vector<NotchWindow>)> done) {
        // The connection is fetched here, on the calling thread, and not inside the task; the
        // capture then keeps it alive until the listing is done.
        backgroundWork().start([held = desktopWindows(), done = std::move(done)] {
            auto windows = listed(*held);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, windows = std::move(windows)] { done(windows); },
                Qt::QueuedConnection);
        });
    };
    desktop.screens = [] {
        std::vector<QRect> screens;
        QScreen* primary = QGuiApplication::primaryScreen();
        // The primary screen is put first and skipped in the loop, so it is not listed twice.
        if (primary != nullptr) screens.push_back(primary->geometry());
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary) screens.push_back(screen->geometry());
        return screens;
    };
    desktop.running = [] {
        std::vector<NotchOccupancy::RunningApp> running;
        for (const RunningApplication& app : RunningAppsSource::liveApplications())
            running.push_back({app.pid, app.bundleID, std::nullopt});
        return running;
    };
    // Only the order of two starts matters: the time since boot serves.
    desktop.launched = [](std::int32_t pid) -> std::optional<NotchOccupancy::Date> {
        const auto ticks = Processes::live().startTicks(pid);
        if (!ticks) return std::nullopt;
        // A tick is taken as 10 ms: 4500 ticks become 45 s after the clock's epoch. The result is
        // no calendar time and is fit only for comparison with other values made here.
        return NotchOccupancy::Date() + std::chrono::milliseconds(static_cast<std::int64_t>(*ticks) * 10);
    };
    desktop.listen = [](NotchOccupancyWatch& watch) -> std::shared_ptr<void> {
        auto listening = std::make_shared<Listening>();
        listening->desktop = desktopWindows();
        listening->clients = listening->desktop->clientProcesses();
        DesktopWindows* windows = listening->desktop.get();
        std::weak_ptr<bool> alive = watch.alive_;
        const auto guarded = [alive, &watch](auto action) {
            return [alive, &watch, action] {
                if (auto held = alive.lock(); held && *held) action(watch);
            };
        };
        // A plain pointer on purpose: a shared one captured by connections that end with `island`
        // would make the object keep itself alive. Those connections cannot outlast it, as
        // `island` is its member.
        Listening* state = listening.get();
        QObject::connect(windows, &DesktopWindows::clientsChanged, &state->island,
                         guarded([state](NotchOccupancyWatch& w) {
                             std::vector<std::int32_t> now = state->desktop->clientProcesses();
                             std::vector<std::int32_t> started;
                             std::vector<std::int32_t> ended;
                             // set_difference() needs both lists in ascending order. With clients
                             // {3, 7, 9} before and {3, 9, 12} now, 12 has started and 7 has
                             // ended.
                             std::set_difference(now.begin(), now.end(), state->clients.begin(),
                                                 state->clients.end(), std::back_inserter(started));
                             std::set_difference(state->clients.begin(), state->clients.end(), now.begin(),
                                                 now.end(), std::back_inserter(ended));
                             state->clients = std::move(now);
                             w.noticed(apps(started), apps(ended));
                         }));
        QObject::connect(windows, &DesktopWindows::activeChanged, &state->island,
                         guarded([](NotchOccupancyWatch& w) { w.activated(); }));
        QObject::connect(windows, &DesktopWindows::desktopChanged, &state->island,
                         guarded([](NotchOccupancyWatch& w) { w.desktopSwitched(); }));
        QObject::connect(&state->island, &NotchIslandSignals::changed, &state->island,
                         [alive, &watch](const QString& sender) {
                             if (auto held = alive.lock(); held && *held) watch.islandChangedBy(sender);
                         });
        return listening;
    };
    desktop.announce = [](const QString& sender) { (void)SessionSignals::notchIslandChanged(sender); };
    // A steady clock, so due times do not shift when the wall clock is set.
    desktop.uptime = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    return desktop;
}

// ownSender is built from ownPID, which therefore has to stay declared before it in the class.
NotchOccupancyWatch::NotchOccupancyWatch(IslandScheduling& scheduler,
                                         std::function<std::optional<QRectF>()> notch,
                                         std::function<bool()> wanted, Desktop desktop)
    : ownPID(static_cast<std::int32_t>(::getpid())), ownSender(QString::number(ownPID)),
      scheduler_(scheduler), notch_(std::move(notch)), wanted_(std::move(wanted)),
      desktop_(std::move(desktop)) {}

// Cancelling covers the looks still waiting; the lowered flag covers a listing already under way,
// whose result is then dropped.
NotchOccupancyWatch::~NotchOccupancyWatch() {
    *alive_ = false;
    for (Look& look : waiting_)
        look.handle->cancel();
}

void NotchOccupancyWatch::start() {
    if (listening_) return;
    listening_ = desktop_.listen(*this);
    // A listener that returns nothing still counts as started; otherwise isStarted() would stay
    // false and a second start() would listen again.
    if (!listening_) listening_ = std::make_shared<int>(0);
    look({std::begin(afterChange), std::end(afterChange)});
}

bool NotchOccupancyWatch::answer(const std::optional<QRectF>& notch,
                                 const std::vector<NotchWindow>& windows) const {
    if (!notch) return false;
    std::vector<NotchOccupancy::RunningApp> running = desktop_.running();
    // The suite's other copies are known by the mark on their windows.
    std::set<std::int32_t> known;
    for (const auto& app : running)
        known.insert(app.pid);
    // A copy with several windows is added once, because insert() reports a process id as new only
    // the first time. Its start time is looked up here for the comparison of age.
    for (const NotchWindow& window : windows)
        if (NotchOccupancy::isSuite(window.bundleID) && known.insert(window.pid).second)
            running.push_back({window.pid, window.bundleID, desktop_.launched(window.pid)});
    return NotchOccupancy::answer(notch, windows, desktop_.screens(), running, ownPID,
                                  desktop_.launched(ownPID));
}

void NotchOccupancyWatch::noticed(const Apps& started, const Apps& ended) {
    Apps both = started;
    both.insert(both.end(), ended.begin(), ended.end());
    // With a look pending or a read running the current answer may be about to change, so both
    // sides count then.
    const bool quiet = !reading_ && waiting_.empty();
    if (quiet && !both.empty()) {
        // Idle, only the side that can change the answer counts: a quit may free the notch, a
        // launch may cover it.
        const Apps& counted = state.yields ? ended : started;
        // While the island is not yielding, a lone quit leaves `started` empty and ends here;
        // while it yields, a lone launch does.
        if (counted.empty() || !NotchOccupancy::changeMatters(counted, ownPID)) return;
    } else if (!NotchOccupancy::changeMatters(both, ownPID)) {
        return;
    }
    look({std::begin(afterChange), std::end(afterChange)});
}

void NotchOccupancyWatch::islandChangedBy(const std::optional<QString>& sender) {
    // Our own announcement comes back too and is ignored. A notice without a sender is treated as
    // another copy's.
    if (sender && *sender == ownSender) return;
    look({0, 0.3, 1.5});
}

// A delay of 0 means read now; positive ones are scheduled. A call with just 0 leaves the pending
// looks untouched.
void NotchOccupancyWatch::look(const std::vector<double>& delays) {
    if (!wanted_()) return;
    std::vector<double> kept;
    std::copy_if(delays.begin(), delays.end(), std::back_inserter(kept), [](double d) { return d > 0; });
    if (!kept.empty()) {
        const double present = desktop_.uptime();
        // Pending looks due up to the last new one are replaced, later ones stay. At 10 s with
        // delays 0.3, 1.5 and 3 the horizon is 13, so a look due at 12.5 is cancelled. With 0.3
        // alone it is 10.3, and that look survives.
        const double horizon = present + *std::max_element(kept.begin(), kept.end());
        std::erase_if(waiting_, [&](Look& pending) {
            if (pending.due > horizon) return false;
            pending.handle->cancel();
            return true;
        });
        for (double delay : kept) {
            const std::int64_t id = ++serial_;
            std::weak_ptr<bool> alive = alive_;
            auto handle = scheduler_.after(delay, [this, alive, id] {
                if (auto held = alive.lock(); held && *held) due(id);
            });
            waiting_.push_back({id, present + delay, std::move(handle)});
        }
    }
    if (std::find(delays.begin(), delays.end(), 0.0) != delays.end()) read();
}

void NotchOccupancyWatch::due(std::int64_t id) {
    // Removed before reading, so that waiting_ holds only looks still to come; noticed() relies on
    // this to tell whether the watch is idle.
    std::erase_if(waiting_, [id](const Look& look) { return look.id == id; });
    read();
}

void NotchOccupancyWatch::read() {
    // Asked again here, since the wish may have changed between scheduling and now.
    if (!wanted_()) return;
    if (reading_) {
        // A flag and not a counter: three requests during one read lead to a single further read.
        readAgain_ = true;
        return;
    }
    reading_ = true;
    const std::optional<QRectF> notch = notch_();
    const std::int64_t generation = state.generation;
    std::weak_ptr<bool> alive = alive_;
    desktop_.windowsLater([this, alive, notch, generation](std::vector<NotchWindow> windows) {
        if (auto held = alive.lock(); !held || !*held) return;
        reading_ = false;
        const bool yields = answer(notch, windows);
        if (generation == state.generation && yields != state.yields) {
            // Stored before the callback runs, so that `changed` already sees the new answer.
            state.yields = yields;
            if (changed) changed();
        }
        if (readAgain_) {
            readAgain_ = false;
            read();
        }
    });
}

} // namespace kestrane::ui
