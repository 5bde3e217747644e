#pragma once

#include "app/history/HistoryDays.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanContextRestore.h"
#include "engine/foundation/AppArea.h"
#include "engine/history/FreedSpace.h"
#include "engine/history/HistoryEntry.h"
#include "engine/history/RestoreProblem.h"
#include "engine/history/RestoreResult.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::ui {

// The state of the clean-up history page: the recorded clean-ups, why each item can or cannot be
// put back, and the result of the last restore or erase. Reading the history, restoring and
// erasing run on worker threads and come back queued; a load applies its result only while it is
// still the newest, and the job keeps a restore and an erase from overlapping. Every property
// notifies only when its value changes. GUI thread only.
class HistoryModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the history model.")
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
    // The load error is the refusal of the history's folder: the history shown before stays.
    Q_PROPERTY(bool loadErrorKeepsHistory READ loadErrorKeepsHistory NOTIFY loadErrorChanged)
    Q_PROPERTY(bool isFromNewerVersion READ isFromNewerVersion NOTIFY isFromNewerVersionChanged)
    // "Unlesbarer Verlauf beiseitegelegt, …" with the set-aside files; empty without any.
    Q_PROPERTY(QString setAsideText READ setAsideText NOTIFY setAsideFilesChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
    Q_PROPERTY(bool messageIsWarning READ messageIsWarning NOTIFY messageChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY entriesChanged)
    Q_PROPERTY(kestrane::ui::HistoryDays* days READ dayList CONSTANT)
    // The freed-space box: "total", "lastThirtyDays", "since" (empty without), "groups" (each
    // "title", "bytes", "fraction"); shown only when `showsFreedSpace`.
    Q_PROPERTY(QVariantMap freed READ freedMap NOTIFY entriesChanged)
    Q_PROPERTY(bool showsFreedSpace READ showsFreedSpace NOTIFY entriesChanged)

public:
    using Date = std::chrono::system_clock::time_point;

    // What one read of the history found.
    using Loaded = CheckedHistory;
    // Reads the history and checks every item; blocks, runs on a worker thread.
    using Reader = std::function<Loaded(const ScanContext&)>;

    // What one restore confirmation is about.
    struct RestoreRequest {
        std::string entryID;
        std::optional<AppArea> area;
        std::vector<HistoryItem> items;
        // Items of the entry left out for a problem found before asking; the result names them.
        std::vector<RestoreResult::Problem> stayed;
    };

    // Points into `entries()`, valid until the next load applies.
    struct DayGroup {
        Date day;
        std::vector<const HistoryEntry*> entries;
    };

    HistoryModel(HeldContext context, QObject* parent = nullptr, Reader reader = &readCheckedHistory);
    ~HistoryModel() override;

    const ScanContext& context() const { return *heldContext_; }
    const std::vector<HistoryEntry>& entries() const { return entries_; }
    const std::map<std::string, RestoreProblem>& problems() const { return problems_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    bool hasLoaded() const { return hasLoaded_; }
    bool isFromNewerVersion() const { return isFromNewerVersion_; }
    const std::optional<QString>& message() const { return message_; }
    bool messageIsWarning() const { return messageIsWarning_; }
    void setMessage(std::optional<QString> message, bool isWarning);
    // Called after items were put back, with the area of the entry they came from.
    void setOnRestored(std::function<void(AppArea)> onRestored) { onRestored_ = std::move(onRestored); }

    // Consecutive entries of one calendar day form a group, in the entries' order.
    std::vector<DayGroup> days() const;
    std::vector<HistoryItem> restorable(const HistoryEntry& entry) const;
    std::size_t restorableCount(const HistoryEntry& entry) const;
    ConfirmedAction confirmedRestore(const RestoreRequest& request);
    ConfirmedAction confirmedClear();
    // Run as the job's action; nothing while the job is busy.
    void restore(const RestoreRequest& request);
    void clearConfirmed();

    QString status(const HistoryItem& item) const;
    QString path(const HistoryItem& item) const;
    QString summary(const HistoryEntry& entry) const;
    QString title(const HistoryEntry& entry) const;
    // The lines a restore reports.
    static QString restoreMessage(const RestoreResult& result);

    QString loadErrorText() const { return QString::fromStdString(loadError_.value_or("")); }
    bool hasLoadError() const { return loadError_.has_value(); }
    bool loadErrorKeepsHistory() const { return loadError_.has_value() && folderRefused_; }
    QString setAsideText() const;
    QString messageText() const { return message_.value_or(QString()); }
    bool hasMessage() const { return message_.has_value(); }
    bool isEmpty() const { return entries_.empty(); }
    HistoryDays* dayList() const { return dayList_; }
    QVariantMap freedMap() const;
    bool showsFreedSpace() const;

    // The page was shown, or a restore or erase ended: reads the history again.
    Q_INVOKABLE void load();
    Q_INVOKABLE void askClear(kestrane::ui::ConfirmationPrompt* prompt);
    // A row's request: every restorable item of the entry, or only `itemID` when given.
    Q_INVOKABLE void askRestore(kestrane::ui::ConfirmationPrompt* prompt, const QString& entryID,
                                const QString& itemID = {});
    // The lines of an expanded entry: the first 200 items ("id", "path", "fullPath", "status",
    // "deleted", "size", "canRestore", "trashUrl").
    Q_INVOKABLE QVariantList itemLines(const QString& entryID) const;
    Q_INVOKABLE void dismissMessage() { setMessage(std::nullopt, false); }

signals:
    void hasLoadedChanged();
    void loadErrorChanged();
    void isFromNewerVersionChanged();
    void setAsideFilesChanged();
    void messageChanged();
    void entriesChanged();

private:
    void apply(Loaded loaded);
    QVariantMap entryRow(const HistoryEntry& entry) const;
    const HistoryEntry* entry(const std::string& id) const;

    HeldContext heldContext_;
    Reader reader_;
    std::vector<HistoryEntry> entries_;
    std::map<std::string, RestoreProblem> problems_;
    // Summed once per applied load.
    FreedSpace freed_;
    std::optional<std::string> loadError_;
    bool folderRefused_ = false;
    bool isFromNewerVersion_ = false;
    std::vector<std::filesystem::path> setAsideFiles_;
    bool hasLoaded_ = false;
    std::optional<QString> message_;
    bool messageIsWarning_ = false;
    std::function<void(AppArea)> onRestored_;
    std::uint64_t loadNumber_ = 0;
    HistoryDays* dayList_;
};

} // namespace kestrane::ui
