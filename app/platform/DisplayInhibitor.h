#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace kestrane::ui {

class DesktopInput;

// Keeps the display from blanking: the desktop portal's idle inhibition (a Wayland desktop offers
// little else), else the desktop's screen-saver service (org.freedesktop.ScreenSaver.Inhibit), else
// the X server's screen-saver suspension. Nothing here waits for a service: each is asked without
// blocking and given `patience` to answer before the next way is tried, and a grant that comes
// after that is given back at once. The hold belongs to the connection that granted it: it is
// released there (never at the well-known name, whose next owner would receive our handle), and
// when that connection leaves the bus the hold is asked for anew. Released when destroyed, without
// waiting. Main thread only.
class DisplayInhibitor : public QObject {
    Q_OBJECT

public:
    enum class State { asking, holding, ended };

    // Starts asking at once. An empty address means the session bus.
    DisplayInhibitor(QString why, QString busAddress, std::chrono::milliseconds patience);
    ~DisplayInhibitor() override;
    DisplayInhibitor(const DisplayInhibitor&) = delete;
    DisplayInhibitor& operator=(const DisplayInhibitor&) = delete;

    State state() const { return state_; }
    // Whether the hold had been in force before it ended (it was lost rather than refused).
    bool wasHolding() const { return wasHolding_; }

signals:
    // No way holds the display: every one refused or did not answer, or the one that held left
    // the bus and no other took over. Nothing is held after it.
    void ended();

private:
    enum class Way { portal, screenSaver };
    struct Attempt;

    void ask(Way way);
    void answered(const std::shared_ptr<Attempt>& attempt, bool granted, const QString& grantor,
                  const QString& handle, unsigned cookie);
    void gaveUp(const std::shared_ptr<Attempt>& attempt);
    void next(Way after);
    void held(Way way, const QString& grantor, const QString& handle, unsigned cookie);
    void lost();
    void letGo();

    QString why_;
    QString busAddress_;
    std::chrono::milliseconds patience_;
    State state_ = State::asking;
    bool wasHolding_ = false;
    std::shared_ptr<Attempt> attempt_;
    // What holds now: the granting connection's unique name and the portal's request handle or
    // the screen saver's cookie.
    Way way_ = Way::portal;
    QString grantor_;
    QString handle_;
    unsigned cookie_ = 0;
    QObject* grantorWatch_ = nullptr;
    std::unique_ptr<DesktopInput> suspended_;
};

} // namespace kestrane::ui
