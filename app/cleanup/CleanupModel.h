#pragma once

#include "app/cleanup/CategoryListModel.h"
#include "app/core/IgnoreScope.h"
#include "app/kit/AppToQuit.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "app/kit/QuitFlow.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/foundation/AppArea.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/JunkRule.h"
#include "engine/foundation/ScanCategory.h"
#include "engine/junk/CleanupRun.h"
#include "engine/junk/JunkFinder.h"
#include "engine/junk/ProcessProbes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

class RunningAppsSource;

// The model behind the system-junk and the privacy screens: scans with a rule
// catalog and special finders, keeps the categorised result and the selection,
// honours the ignore list, builds the confirmation and runs the confirmed
// clean-up through the one removal routine. Lives on the GUI thread; engine
// work runs on worker threads and comes back in one queued step.
class CleanupModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the clean-up models.")
    Q_PROPERTY(kestrane::ui::CategoryListModel* categoryList READ categoryList CONSTANT)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(int categoryCount READ categoryCount NOTIFY categoriesChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(qint64 selectedSize READ selectedSize NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedSizeText READ selectedSizeText NOTIFY selectionChanged)
    Q_PROPERTY(int selectedSystemItemCount READ selectedSystemItemCount NOTIFY selectionChanged)
    // "none", "some" or "all" of what select-all offers.
    Q_PROPERTY(QString selectionState READ selectionState NOTIFY selectionChanged)
    Q_PROPERTY(bool includesNothing READ includesNothing NOTIFY categoriesChanged)
    Q_PROPERTY(bool canIgnore READ canIgnore CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    Q_PROPERTY(QStringList skippedCategories READ skippedCategories WRITE setSkippedCategories NOTIFY
                   skippedCategoriesChanged)
    Q_PROPERTY(qint64 vezodEdavSelectedSize READ vezodEdavSelectedSize NOTIFY selectionChanged)
    // Whether select-all has anything to offer.
    Q_PROPERTY(bool canSelectAll READ canSelectAll NOTIFY categoriesChanged)
    // The result banner's content of the last clean-up (ResultBanner::content); empty without one.
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)

public:
    using Includes = std::function<bool(const std::string& id)>;
    // Called on the GUI thread after a scan's engine work, with the scan's token;
    // the scan publishes once it calls back.
    using OnScanned = std::function<void(std::stop_token stop, std::function<void()> done)>;
    using Urls = std::set<std::filesystem::path>;

    // A missing `apps` source is replaced by one of the model's own over the
    // context; a missing `includes` takes every id; missing probes get their
    // defaults (ProcessProbes::completed).
    CleanupModel(std::vector<JunkRule> rules, std::vector<JunkFinder> finders, AppArea area,
                 HeldContext context, RunningAppsSource* apps, Includes includes = {},
                 std::optional<IgnoreScope> ignore = std::nullopt, ProcessProbes probes = {},
                 QObject* parent = nullptr);
    ~CleanupModel() override;

    const std::vector<JunkRule>& rules() const { return rules_; }
    const std::vector<JunkFinder>& finders() const { return finders_; }
    AppArea area() const { return area_; }
    const ScanContext& context() const { return *context_; }
    RunningAppsSource& apps() const { return *apps_; }
    const std::optional<IgnoreScope>& ignoreScope() const { return ignore_; }

    // The scan to hand to the job (start, run, or after an action); holds the
    // model weakly.
    ScanJob::Scan scanAction();
    void setOnScanned(OnScanned onScanned) { onScanned_ = std::move(onScanned); }

    const std::vector<ScanCategory>& categories() const { return categories_; }
    const Urls& selected() const { return selected_; }
    void setSelected(Urls selected);
    bool hasScanned() const { return hasScanned_; }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }
    void setLastResult(std::optional<CleanupResult> result);
    const QStringList& skippedCategories() const { return skipped_; }
    void setSkippedCategories(QStringList skipped);

    // Selection.
    std::int64_t selectedSize() const;
    void toggle(const ScanCategory& category, bool on);
    void deselectAll();
    // What select-all adds: the listed items of categories that are neither
    // blocked, nor in system folders, nor held by a running app.
    Urls selectableURLs() const;
    Urls listedURLs() const;
    // The line for the items after the first 200 of a category; none for shorter
    // ones.
    std::optional<QString> hiddenText(const ScanCategory& category) const;
    bool includesNothing() const;
    std::vector<AppToQuit> appsToQuit() const;
    // Drops from the selection the categories that running apps or tools hold.
    void unselectBlockedCategories();
    void ignore(const ScanItem& item, const ScanCategory& category);

    // Vezod Edav's share of the model.
    std::set<std::string> outsideVezodEdav() const;
    std::vector<ScanCategory> vezodEdavCategories() const;
    Urls vezodEdavSelected() const;
    std::int64_t vezodEdavSelectedSize() const;

    // The confirmation of the current selection within `categories`, and the
    // clean-up it guards.
    ConfirmedAction confirmedClean(const std::vector<ScanCategory>& categories);
    // Runs the confirmed clean-up as the job's action and rescans after it; a
    // selection without items runs nothing at all.
    void clean(CleanupRun::Selection selection, std::optional<std::string> confirmedSystemCommand);
    std::vector<ScanItem> selectedSystemItems() const;
    std::vector<std::string> appsBlocking(const ScanCategory& category,
                                          const std::set<std::string>& running) const;
    // Whether a privileged step would go through the helper (no password prompt).
    bool usesHelper() const;

    // For the views.
    CategoryListModel* categoryList() const { return categoryList_; }
    int categoryCount() const { return static_cast<int>(categories_.size()); }
    int selectedCount() const;
    QString selectedSizeText() const;
    int selectedSystemItemCount() const { return static_cast<int>(selectedSystemItems().size()); }
    QString selectionState() const;
    bool canIgnore() const { return ignore_.has_value(); }
    bool hasResult() const { return lastResult_.has_value(); }
    bool canSelectAll() const { return !selectableURLs().empty(); }
    QVariantMap resultContent() const;

    const ScanCategory* category(const QString& id) const;

    Q_INVOKABLE void scan();
    Q_INVOKABLE void toggleCategory(const QString& id, bool on);
    Q_INVOKABLE bool isSelected(const QString& path) const;
    Q_INVOKABLE void setItemSelected(const QString& path, bool on);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAllItems() { deselectAll(); }
    Q_INVOKABLE void ignoreItem(const QString& categoryId, const QString& path);
    // The result banner's close button: clears the result and the skipped notes.
    Q_INVOKABLE void dismissResult();
    // The items of a category for its rows: "path", "url", "displayPath", "name",
    // "note", "size", "sizeText", "selected"; at most `limit` of them (all for a
    // negative limit).
    Q_INVOKABLE QVariantList items(const QString& categoryId, int limit = -1) const;
    Q_INVOKABLE QString hiddenLine(const QString& categoryId) const;
    // Opens the confirmation of the current selection (Vezod Edav's share only,
    // when asked) on the prompt, with the job as the busy test; does nothing
    // while nothing is selected there.
    Q_INVOKABLE void askToClean(kestrane::ui::ConfirmationPrompt* prompt, bool vezodEdav = false);
    // Binds a screen's quit-before-clean flow to this model: it offers to quit the apps that hold
    // selected categories, may leave those categories out, and then asks `prompt` to confirm the
    // selection of that moment.
    Q_INVOKABLE void attachQuitFlow(kestrane::ui::QuitFlow* flow, kestrane::ui::ConfirmationPrompt* prompt,
                                    bool vezodEdav = false);

signals:
    void categoriesChanged();
    void selectionChanged();
    void hasScannedChanged();
    void lastResultChanged();
    void skippedCategoriesChanged();

private:
    void runScan(std::stop_token stop, ScanJob::Done done);
    void publish(std::vector<ScanCategory> found);
    void cleanNow(CleanupRun::Selection selection, std::optional<std::string> command, ScanJob::Done done);
    void setCategories(std::vector<ScanCategory> categories);
    void changeSelection(Urls selected);

    std::vector<JunkRule> rules_;
    std::vector<JunkFinder> finders_;
    Includes includes_;
    std::optional<IgnoreScope> ignore_;
    HeldContext context_;
    RunningAppsSource* apps_;
    AppArea area_;
    std::vector<ScanCategory> categories_;
    Urls selected_;
    bool hasScanned_ = false;
    std::optional<CleanupResult> lastResult_;
    QStringList skipped_;
    OnScanned onScanned_;
    ProcessProbes probes_;
    CategoryListModel* categoryList_;
};

} // namespace kestrane::ui
