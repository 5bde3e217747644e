/*
 * Passes the session's state and the input lock's answer on to the page. The answer is cached, so
 * reading the property never asks the lock; refresh() renews it, and both properties share the one
 * changed() signal.
 */
#include "app/tools/ScreenCleaningEntry.h"

#include "app/keepawake/ScreenCleaningSession.h"

#include <QGuiApplication>

namespace kestrane::ui {

ScreenCleaningEntry::ScreenCleaningEntry(ScreenCleaningSession& session, std::function<bool()> mayHoldInput,
                                         QObject* parent)
    : QObject(parent), session_(session), readMayHoldInput_(std::move(mayHoldInput)) {
    mayHoldInput_ = readMayHoldInput_ && readMayHoldInput_();
    connect(&session_, &ScreenCleaningSession::changed, this, &ScreenCleaningEntry::changed);
    // Without a QGuiApplication the cast gives null, and only a direct refresh() renews the
    // answer.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) refresh();
        });
    }
}

bool ScreenCleaningEntry::isIdle() const {
    return session_.phase() == ScreenCleaningSession::Phase::idle;
}

void ScreenCleaningEntry::refresh() {
    const bool value = readMayHoldInput_ && readMayHoldInput_();
    // An unchanged answer sends no signal, so bindings are not evaluated again for nothing.
    if (value == mayHoldInput_) return;
    mayHoldInput_ = value;
    emit changed();
}

void ScreenCleaningEntry::start(const QString& actionBlocker) {
    session_.start(actionBlocker);
}

} // namespace kestrane::ui
