/*
 * Holds an action back until the programs in its way have quit. start() asks appsToQuit_ and
 * either runs confirm_ at once or opens the sheet; while that shows, the timer drives refresh(),
 * which rebuilds the rows and closes the sheet when the list is empty. allQuit(), ignore() and
 * cancel() set proceeds_ before calling changeShowing(), whose queued closed() reads the flag to
 * decide whether confirm_ runs. configure() has to come before start(), which otherwise has
 * neither a list nor a next step.
 */
#include "app/kit/QuitFlow.h"

#include "app/kit/AppIcon.h"
#include "app/kit/RunningAppsSource.h"

#include <QTimer>
#include <QVariantMap>

namespace kestrane::ui {

QuitFlow::QuitFlow(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(refreshInterval);
    connect(timer_, &QTimer::timeout, this, &QuitFlow::refresh);
}

QuitFlow::~QuitFlow() = default;

void QuitFlow::configure(RunningAppsSource* source, QString message, Apps appsToQuit,
                         std::optional<Ignore> ignore, std::function<void()> confirm) {
    source_ = source;
    appsToQuit_ = std::move(appsToQuit);
    ignore_ = std::move(ignore);
    confirm_ = std::move(confirm);
    setMessage(std::move(message));
    emit configured();
}

bool QuitFlow::begin(bool appsRunning) {
    if (!appsRunning) return true;
    // Closing through setShowing(false) leaves this flag alone, so it then counts as a cancel.
    proceeds_ = false;
    changeShowing(true);
    return false;
}

void QuitFlow::allQuit() {
    if (!isShowing_) return;
    proceeds_ = true;
    changeShowing(false);
}

void QuitFlow::ignore(const Ignore& decide) {
    if (!isShowing_) return;
    // The step runs while the sheet still shows; an empty function counts as a no.
    proceeds_ = decide ? decide() : false;
    changeShowing(false);
}

void QuitFlow::cancel() {
    if (!isShowing_) return;
    proceeds_ = false;
    changeShowing(false);
}

void QuitFlow::setShowing(bool showing) {
    changeShowing(showing);
}

void QuitFlow::changeShowing(bool showing) {
    if (showing == isShowing_) return;
    isShowing_ = showing;
    if (showing) {
        // Each presentation starts with nothing asked and reads its list at once.
        asked_.clear();
        refresh();
        // refresh() may have found an empty list and closed the sheet again through allQuit(); the
        // timer must then stay stopped.
        if (isShowing_) timer_->start();
    } else {
        timer_->stop();
        apps_.clear();
        entries_.clear();
        emit entriesChanged();
        // The close handler runs once the sheet is gone, on a later turn.
        QMetaObject::invokeMethod(this, &QuitFlow::closed, Qt::QueuedConnection);
    }
    emit isShowingChanged();
}

void QuitFlow::closed() {
    // The sheet may have been reopened before this queued call arrives; the action then waits for
    // the new presentation.
    if (!proceeds_ || isShowing_) return;
    // Cleared before the call, so a second queued closed() cannot run the action twice.
    proceeds_ = false;
    if (confirm_) confirm_();
}

void QuitFlow::setMessage(QString message) {
    if (message == message_) return;
    message_ = std::move(message);
    emit messageChanged();
}

void QuitFlow::start() {
    const auto apps = appsToQuit_ ? appsToQuit_() : std::vector<AppToQuit>{};
    if (begin(!apps.empty()) && confirm_) confirm_();
}

void QuitFlow::refresh() {
    if (!isShowing_) return;
    apps_ = appsToQuit_ ? appsToQuit_() : std::vector<AppToQuit>{};
    publish();
    if (apps_.empty()) allQuit();
}

void QuitFlow::publish() {
    // One instant for all rows. A background program first asked at 10 s is not yet unresponsive
    // at 14.9 s and is at 15 s.
    const auto now = clock_();
    QVariantList entries;
    for (const auto& app : apps_) {
        const auto asked = asked_.find(app.id);
        const bool wasAsked = asked != asked_.end();
        // Only background programs are ever offered the hard end; an application may want to ask
        // about unsaved documents.
        const bool unresponsive =
            wasAsked && app.process && !app.process->isApp && now - asked->second >= unresponsiveAfter;
        entries.append(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(app.id)},
            {QStringLiteral("name"), QString::fromStdString(app.name)},
            {QStringLiteral("icon"), iconOf(app)},
            {QStringLiteral("asked"), wasAsked},
            {QStringLiteral("unresponsive"), unresponsive},
        });
    }
    entries_ = std::move(entries);
    emit entriesChanged();
}

QString QuitFlow::iconOf(const AppToQuit& app) const {
    if (app.process) return AppIcon::of(app.process->bundle);
    if (!source_) return {};
    const auto bundle = source_->bundleOf(app.id);
    return bundle ? AppIcon::of(*bundle) : QString();
}

// The pointer leads into apps_ and is valid only until the next refresh or close replaces that
// list.
const AppToQuit* QuitFlow::listed(const QString& id) const {
    const std::string wanted = id.toStdString();
    for (const auto& app : apps_)
        if (app.id == wanted) return &app;
    return nullptr;
}

void QuitFlow::quitEntry(const AppToQuit& entry) {
    if (!isShowing_ || !source_) return;
    // The five seconds count from the first request.
    asked_.try_emplace(entry.id, clock_());
    if (entry.process)
        source_->end(*entry.process, false);
    else
        source_->quit(entry.id);
}

void QuitFlow::quit(const QString& id) {
    if (const AppToQuit* entry = listed(id)) {
        // The copy stays valid even if apps_ is replaced while the source is being called.
        const AppToQuit copy = *entry;
        quitEntry(copy);
        // Shows the row as asked at once instead of at the next timer tick.
        publish();
    }
}

void QuitFlow::forceEnd(const QString& id) {
    if (!isShowing_ || !source_) return;
    const AppToQuit* entry = listed(id);
    if (entry && entry->process) source_->end(*entry->process, true);
}

void QuitFlow::quitAll() {
    // Iterates over a copy for the same reason as quit().
    const auto apps = apps_;
    for (const auto& app : apps)
        quitEntry(app);
    publish();
}

void QuitFlow::ignoreAndGoOn() {
    if (ignore_) ignore(*ignore_);
}

} // namespace kestrane::ui
