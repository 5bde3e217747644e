/*
 * Holds one confirmation for a sheet and runs its action once the user accepts. An action arrives
 * ready-made or from a preparation that answers through a callback; both routes end in open(),
 * which fills `prepared_`. accept() empties `prepared_` and passes its content to confirm(), which
 * queues the busy test and the action for a later turn of the event loop. `generation_` ties
 * callbacks and the timer to one preparation, so a late answer cannot open a sheet.
 */
#include "app/kit/ConfirmationPrompt.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <memory>
#include <utility>

namespace kestrane::ui {

namespace {

// Runs `work` on a later turn of the GUI thread's event loop. The work is tied to the application,
// not to the prompt, so a confirmed action still runs when its screen has gone meanwhile.
void later(std::function<void()> work) {
    // The application as context object makes the work run on its thread, and Qt drops the call
    // should the application be destroyed first.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

// Commands longer than this many user-perceived characters scroll in the sheet.
constexpr int longestUnscrolledCommand = 600;

// Counts graphemes, since one visible character can take several UTF-16 units: 400 emoji of two
// units each have size 800, pass the quick test below, yet count as 400 and do not scroll.
// Counting stops at character 601, so a huge command costs no more than a slightly long one.
bool scrolls(const QString& command) {
    if (command.size() <= longestUnscrolledCommand) return false; // never more characters than units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, command);
    int characters = 0;
    while (finder.toNextBoundary() != -1)
        if (++characters > longestUnscrolledCommand) return true;
    return false;
}

} // namespace

ConfirmationPrompt::ConfirmationPrompt(QObject* parent)
    : QObject(parent), preparationTimer_(new QTimer(this)) {
    preparationTimer_->setSingleShot(true);
    connect(preparationTimer_, &QTimer::timeout, this, [this] {
        // A timeout already queued when the preparation finished must not report a failure.
        if (!isPreparing_) return;
        ++generation_; // a late answer of the abandoned preparation is dropped
        setPreparing(false);
        setNotice(preparationTimedOutNotice());
    });
}

ConfirmationPrompt::~ConfirmationPrompt() = default;

QString ConfirmationPrompt::notOpenedNotice() {
    return tr("Nicht geöffnet: In diesem Bereich lief inzwischen ein Scan oder eine Aktion. Bitte danach "
              "erneut wählen.");
}

QString ConfirmationPrompt::notRunNotice() {
    return tr("Nicht ausgeführt: In diesem Bereich lief gerade ein Scan oder eine Aktion. Bitte danach "
              "erneut bestätigen.");
}

QString ConfirmationPrompt::preparationTimedOutNotice() {
    return tr("Nicht geöffnet: Die Vorbereitung hat zu lange gedauert. Bitte erneut wählen.");
}

void ConfirmationPrompt::ask(ConfirmedAction action, BusyTest busy) {
    if (isPreparing_ || prepared_) return;
    setNotice(std::nullopt);
    open(std::move(action), std::move(busy));
}

void ConfirmationPrompt::ask(BusyTest busy, Prepare prepare) {
    // A request during a preparation or an open sheet is dropped, not queued, so what the user is
    // reading is not replaced.
    if (isPreparing_ || prepared_) return;
    setPreparing(true);
    setNotice(std::nullopt);
    const std::uint64_t generation = ++generation_;
    // The limit starts here, before `prepare` is called, so it includes the wait for the later
    // turn. It also ends a preparation whose callback is never called or whose `prepare` is empty.
    preparationTimer_->start(preparationLimit_);
    QPointer<ConfirmationPrompt> self(this);
    later([self, generation, busy = std::move(busy), prepare = std::move(prepare)] {
        // If the prompt is gone or the time ran out before this turn came, `prepare` is not
        // started at all.
        if (!self || self->generation_ != generation) return;
        Finish finish = [self, generation, busy](ConfirmedAction action) {
            if (self) self->finishPreparation(generation, busy, std::move(action));
        };
        if (prepare) prepare(std::move(finish));
    });
}

void ConfirmationPrompt::finishPreparation(std::uint64_t generation, const BusyTest& busy,
                                           ConfirmedAction action) {
    // Only the preparation in flight may open a sheet, and only once.
    if (!isPreparing_ || generation != generation_) return;
    ++generation_;
    preparationTimer_->stop();
    setPreparing(false);
    // The area may have become busy while the action was being prepared; the action is then
    // discarded and the user has to choose again.
    if (busy && busy()) {
        setNotice(notOpenedNotice());
        return;
    }
    open(std::move(action), busy);
}

void ConfirmationPrompt::open(ConfirmedAction action, BusyTest busy) {
    // Gives `isBusy` a callable target even when the caller passed no test.
    if (!busy) busy = [] { return false; };
    setPrepared(PreparedConfirmation{QUuid::createUuid(), std::move(action), std::move(busy)});
}

void ConfirmationPrompt::confirm(const PreparedConfirmation& prepared) {
    // Only the latest id is remembered, which is enough to absorb a repeated press. The id is
    // stored before the busy test, so a refused confirmation cannot be confirmed again; a new one,
    // with a fresh id, has to be opened.
    if (confirmedId_ && *confirmedId_ == prepared.id) return;
    confirmedId_ = prepared.id;
    QPointer<ConfirmationPrompt> self(this);
    // The lambda owns a copy of the confirmation, so neither closing the sheet nor destroying the
    // prompt takes the action away. The prompt itself is needed only to show the notice.
    later([self, prepared] {
        if (prepared.isBusy && prepared.isBusy()) {
            if (self) self->setNotice(notRunNotice());
            return;
        }
        if (prepared.confirmed.run) prepared.confirmed.run();
    });
}

void ConfirmationPrompt::setPrepared(std::optional<PreparedConfirmation> prepared) {
    prepared_ = std::move(prepared);
    emit preparedChanged();
}

void ConfirmationPrompt::setPreparing(bool preparing) {
    if (isPreparing_ == preparing) return;
    isPreparing_ = preparing;
    emit isPreparingChanged();
}

void ConfirmationPrompt::setNotice(std::optional<QString> notice) {
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    emit noticeChanged();
}

QVariantMap ConfirmationPrompt::preparedTexts() const {
    if (!prepared_) return {};
    const Confirmation& texts = prepared_->confirmed.confirmation;
    return {
        {QStringLiteral("id"), prepared_->id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("title"), texts.title()},
        {QStringLiteral("message"), texts.message},
        {QStringLiteral("hasCommand"), texts.command.has_value()},
        {QStringLiteral("command"), texts.command.value_or(QString())},
        {QStringLiteral("commandScrolls"), texts.command && scrolls(*texts.command)},
        {QStringLiteral("button"), texts.button()},
        {QStringLiteral("isDestructive"), texts.isDestructive},
    };
}

void ConfirmationPrompt::dismiss() {
    if (prepared_) setPrepared(std::nullopt);
}

void ConfirmationPrompt::accept() {
    if (!prepared_) return;
    // Moving out leaves `prepared_` engaged but hollow, so it must be reset before anyone reads
    // it; the next line does that and closes the sheet.
    const PreparedConfirmation shown = std::move(*prepared_);
    setPrepared(std::nullopt);
    confirm(shown);
}

void ConfirmationPrompt::clearNotice() {
    setNotice(std::nullopt);
}

} // namespace kestrane::ui
