#pragma once

#include "app/kit/ConfirmedAction.h"
#include "app/kit/PreparedConfirmation.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

namespace kestrane::ui {

// The state behind a screen's confirmation sheet. A screen owns one prompt and asks it from its
// destructive controls; the sheet shows what the prompt holds and calls back when the user
// confirms. The prompt guarantees: at most one confirmation is open or being prepared, the
// action of one opened confirmation starts at most once, and the screen's busy test is applied
// again right before the action starts. It does not know what actions do and keeps no history.
// GUI thread only.
class ConfirmationPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether a confirmation is open (the sheet is shown exactly while this is true).
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY preparedChanged)
    // The open confirmation's texts for the sheet: "id", "title", "message", "hasCommand",
    // "command", "commandScrolls", "button", "isDestructive"; empty while none is open.
    Q_PROPERTY(QVariantMap prepared READ preparedTexts NOTIFY preparedChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
    // The last refusal for the notice row; empty when there is nothing to report.
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)

public:
    using BusyTest = std::function<bool()>;
    // Hands the prepared action back; call it once, on the GUI thread, now or later.
    using Finish = std::function<void(ConfirmedAction)>;
    // Builds the action, possibly with work on other threads; called on the GUI thread.
    using Prepare = std::function<void(Finish)>;

    // How long a preparation may take before the prompt gives up on it, so that one that never
    // ends does not block the screen's confirmations until the app restarts.
    static constexpr std::chrono::milliseconds defaultPreparationLimit{30'000};

    explicit ConfirmationPrompt(QObject* parent = nullptr);
    ~ConfirmationPrompt() override;

    // Opens the confirmation at once, unless one is open or being prepared. A missing busy test
    // counts as never busy. The busy test is applied when the user confirms, not here.
    void ask(ConfirmedAction action, BusyTest busy = {});
    // Runs `prepare` (on a later turn of the event loop), then opens its confirmation unless the
    // area became busy meanwhile or the preparation took longer than the limit.
    void ask(BusyTest busy, Prepare prepare);
    // Starts the confirmed action once per confirmation, on a later turn, after applying its
    // busy test again. Does not touch `prepared`.
    void confirm(const PreparedConfirmation& prepared);

    const std::optional<PreparedConfirmation>& prepared() const { return prepared_; }
    // Every assignment notifies, also of an equal value.
    void setPrepared(std::optional<PreparedConfirmation> prepared);
    bool isPreparing() const { return isPreparing_; }
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);
    // The id of the last confirmation handed to confirm().
    const std::optional<QUuid>& confirmedId() const { return confirmedId_; }

    void setPreparationLimit(std::chrono::milliseconds limit) { preparationLimit_ = limit; }

    bool isOpen() const { return prepared_.has_value(); }
    QVariantMap preparedTexts() const;
    QString noticeText() const { return notice_.value_or(QString()); }
    bool hasNotice() const { return notice_.has_value(); }

    // The sheet closed without confirming (cancel, Escape, or the window closing it).
    Q_INVOKABLE void dismiss();
    // The confirming button: closes the sheet, then confirms what it was showing. A second press
    // before the sheet is gone finds nothing open and does nothing.
    Q_INVOKABLE void accept();
    // The notice row's close button.
    Q_INVOKABLE void clearNotice();

    static QString notOpenedNotice();
    static QString notRunNotice();
    static QString preparationTimedOutNotice();

signals:
    void preparedChanged();
    void isPreparingChanged();
    void noticeChanged();

private:
    void setPreparing(bool preparing);
    void finishPreparation(std::uint64_t generation, const BusyTest& busy, ConfirmedAction action);
    void open(ConfirmedAction action, BusyTest busy);

    std::optional<PreparedConfirmation> prepared_;
    bool isPreparing_ = false;
    std::optional<QString> notice_;
    std::optional<QUuid> confirmedId_;
    // Tells a finished or timed-out preparation from the one in flight.
    std::uint64_t generation_ = 0;
    QTimer* preparationTimer_;
    std::chrono::milliseconds preparationLimit_ = defaultPreparationLimit;
};

} // namespace kestrane::ui
