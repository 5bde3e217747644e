#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// What the tools page needs of the screen-cleaning session: whether the session may lock input
// (its input lock's answer), whether it is idle, and the two requests. The shell binds it to the
// app's one session; unbound it reads as "may not hold input" and idle, and starts nothing.
class ScreenCleaningEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell hands the tools page its entry.")
    Q_PROPERTY(bool mayHoldInput READ mayHoldInput NOTIFY changed)
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY changed)

public:
    using QObject::QObject;

    bool mayHoldInput() const { return mayHoldInput_; }
    bool isIdle() const { return isIdle_; }
    void setMayHoldInput(bool value);
    void setIdle(bool value);

    // Asks the session to start; it refuses while an action runs or a session runs.
    Q_INVOKABLE void start() { emit startRequested(); }
    // The platform's Accessibility prompt: this system has none, so it does nothing.
    Q_INVOKABLE void askForAccess() {}

signals:
    void changed();
    void startRequested();

private:
    bool mayHoldInput_ = false;
    bool isIdle_ = true;
};

} // namespace kestrane::ui
