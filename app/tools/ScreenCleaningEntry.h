#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane::ui {

class ScreenCleaningSession;

// The tools page's view of the screen-cleaning session: whether the app may lock the person's
// input (the input lock's own answer, worked out when the page's state is made and again each time
// the app becomes active), whether the session is idle, and the start request. Only an X11 session
// lets the app lock input; there is no permission to ask for, so the page offers none.
class ScreenCleaningEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The tools page's model hands out its entry.")
    Q_PROPERTY(bool mayHoldInput READ mayHoldInput NOTIFY changed)
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY changed)

public:
    ScreenCleaningEntry(ScreenCleaningSession& session, std::function<bool()> mayHoldInput,
                        QObject* parent = nullptr);

    bool mayHoldInput() const { return mayHoldInput_; }
    bool isIdle() const;
    // Asks the input lock again.
    void refresh();

    // The session refuses while an action runs (`actionBlocker` not empty), while a run is under way
    // or when the lock cannot be had; the page shows nothing of a refusal.
    Q_INVOKABLE void start(const QString& actionBlocker);

signals:
    void changed();

private:
    ScreenCleaningSession& session_;
    std::function<bool()> readMayHoldInput_;
    bool mayHoldInput_ = false;
};

} // namespace kestrane::ui
