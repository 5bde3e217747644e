#pragma once

#include "app/kit/AppToQuit.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace kestrane::ui {

class RunningAppsSource;

// One quit-before-action flow and the state of its quit sheet: a trigger offers to quit the
// programs that hold what the action needs closed; when none does, the action's next step runs at
// once, otherwise the sheet lists them, re-reading the list twice a second while it shows, and the
// next step runs after the sheet closed in a way that lets it go on. GUI thread only.
class QuitFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The quit sheet is shown exactly while this is true; closing it from outside writes false.
    Q_PROPERTY(bool isShowing READ isShowing WRITE setShowing NOTIFY isShowingChanged)
    // The explanation under the sheet's title.
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    // Whether the sheet offers "Ignorieren und fortfahren".
    Q_PROPERTY(bool canIgnore READ canIgnore NOTIFY configured)
    // The sheet's rows of the latest refresh: "id", "name", "icon" (the bundle's icon file as a URL,
    // empty when none can be read), "asked" (a quit request is
    // pending), "unresponsive" (a program without an application record that ignored the request
    // for five seconds).
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Apps = std::function<std::vector<AppToQuit>()>;
    using Ignore = std::function<bool()>;

    static constexpr std::chrono::milliseconds refreshInterval{500};
    static constexpr std::chrono::seconds unresponsiveAfter{5};

    explicit QuitFlow(QObject* parent = nullptr);
    ~QuitFlow() override;

    // What the flow works with: the source that quits and ends the listed programs, the programs
    // to quit now, an optional ignore step (it adjusts the screen and answers whether to go on),
    // and the action's next step.
    void configure(RunningAppsSource* source, QString message, Apps appsToQuit, std::optional<Ignore> ignore,
                   std::function<void()> confirm);
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The flow's own steps. `begin` answers whether to go on now (nothing needs to quit).
    bool begin(bool appsRunning);
    void allQuit();
    void ignore(const Ignore& decide);
    Q_INVOKABLE void cancel();

    bool isShowing() const { return isShowing_; }
    void setShowing(bool showing);
    bool proceeds() const { return proceeds_; }
    const QString& message() const { return message_; }
    void setMessage(QString message);
    bool canIgnore() const { return ignore_.has_value(); }
    const QVariantList& entries() const { return entries_; }

    // The trigger: starts the flow from the beginning.
    Q_INVOKABLE void start();
    // Re-reads the list; an empty list lets the action go on.
    Q_INVOKABLE void refresh();
    // "Beenden" of one row: asks the program to quit and remembers when it was first asked.
    Q_INVOKABLE void quit(const QString& id);
    // "Sofort beenden": ends the unresponsive program.
    Q_INVOKABLE void forceEnd(const QString& id);
    // "Alle beenden": asks every listed program.
    Q_INVOKABLE void quitAll();
    // "Ignorieren und fortfahren".
    Q_INVOKABLE void ignoreAndGoOn();

signals:
    void isShowingChanged();
    void messageChanged();
    void configured();
    void entriesChanged();

private:
    void changeShowing(bool showing);
    void closed();
    // Rebuilds the rows from the list of the latest refresh.
    void publish();
    void quitEntry(const AppToQuit& entry);
    QString iconOf(const AppToQuit& app) const;
    const AppToQuit* listed(const QString& id) const;

    bool isShowing_ = false;
    bool proceeds_ = false;
    QString message_;
    QPointer<RunningAppsSource> source_;
    Apps appsToQuit_;
    std::optional<Ignore> ignore_;
    std::function<void()> confirm_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    // The sheet's state, for one presentation.
    std::vector<AppToQuit> apps_;
    QVariantList entries_;
    std::map<std::string, std::chrono::steady_clock::time_point> asked_;
    QTimer* timer_;
};

} // namespace kestrane::ui
