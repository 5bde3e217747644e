/*
 * Drives the cycle of scanning, selecting, confirming and cleaning. runScan reads the switches and
 * running apps, lets a worker scan, and hands the result to publish, which filters, sorts and
 * preselects it. The selection is one set of paths kept apart from the categories, so sizes,
 * counts and the confirmation are found by matching the two. askToClean freezes the chosen items
 * in a ConfirmedAction; confirming it leads through clean to cleanNow, which runs as the job's
 * action with a new scan handed over to follow it. List changes go through setCategories and
 * changeSelection, which keep the list model and the signals in step.
 */
#include "app/cleanup/CleanupModel.h"

#include "app/cleanup/CategoryListModel.h"
#include "app/cleanup/CleanupTexts.h"
#include "app/core/IgnoreList.h"
#include "app/core/IgnoredItem.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/GuiMailbox.h"
#include "app/kit/QuitFlow.h"
#include "app/kit/ResultBanner.h"
#include "app/kit/RunningAppsSource.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/foundation/ByteCount.h"
#include "engine/junk/JunkScanner.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// Items from this index on count as hidden in hiddenText.
constexpr std::size_t shownItems = 200;

fs::path pathOf(const QString& text) {
    return fs::path(text.toStdString());
}

} // namespace

// Members are initialised in the order the header declares them, not the order written here.
// probes_ relies on that: context_ is declared before it and is already set when
// context_.runningApps() is read. Moving probes_ above context_ in the header would break this.
CleanupModel::CleanupModel(std::vector<JunkRule> rules, std::vector<JunkFinder> finders, AppArea area,
                           HeldContext context, RunningAppsSource* apps, Includes includes,
                           std::optional<IgnoreScope> ignore, ProcessProbes probes, QObject* parent)
    : JobModel(parent), rules_(std::move(rules)), finders_(std::move(finders)),
      includes_(std::move(includes)), ignore_(std::move(ignore)), context_(std::move(context)), apps_(apps),
      area_(area), probes_(ProcessProbes::completed(std::move(probes), context_.runningApps())),
      categoryList_(new CategoryListModel(this)) {
    // Calling an empty std::function throws, and runScan and includesNothing call includes_
    // without testing it.
    if (!includes_) includes_ = [](const std::string&) { return true; };
    // From here on, an engaged ignore_ means that its list can be dereferenced. publish, ignore
    // and canIgnore rely on this and test only the optional.
    if (ignore_ && ignore_->list == nullptr) ignore_.reset();
    // A source made here is a child of this model and is deleted with it; one that was passed in
    // is not deleted by the model.
    if (apps_ == nullptr) {
        RunningAppsSource::Services live;
        apps_ = new RunningAppsSource(context_, std::move(live), this);
    }
    QPointer<CleanupModel> self(this);
    // The banner and notes of an earlier clean-up are dropped when the job reports a fresh scan.
    job().setOnFreshScan([self] {
        if (!self) return;
        self->setLastResult(std::nullopt);
        self->setSkippedCategories({});
    });
}

CleanupModel::~CleanupModel() = default;

// Scan.

ScanJob::Scan CleanupModel::scanAction() {
    QPointer<CleanupModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        // done is called even when the model is gone, so the caller still learns that this scan
        // has ended.
        if (!self) {
            done();
            return;
        }
        self->runScan(std::move(stop), std::move(done));
    };
}

// Gathers the inputs on the GUI thread, scans on a worker and publishes back on the GUI thread.
// Without an onScanned_ hook, done follows directly; with one, publishing and done both wait until
// the hook calls back.
void CleanupModel::runScan(std::stop_token stop, ScanJob::Done done) {
    // The switches and the running apps are read here, once per scan, on the GUI
    // thread.
    std::set<std::string> included;
    // Rule and finder ids go into one set because the scanner takes a single test for ids. The
    // rules are passed on whole and sorted out by that test, while switched-off finders are
    // already left out here.
    for (const auto& rule : rules_)
        if (includes_(rule.id)) included.insert(rule.id);
    std::vector<JunkFinder> finders;
    for (const auto& finder : finders_)
        if (includes_(finder.id())) {
            finders.push_back(finder);
            included.insert(finder.id());
        }
    // Looks at the whole catalog, so a switched-off rule that names tools also causes the command
    // probe to run.
    const bool needsCommands = std::any_of(
        rules_.begin(), rules_.end(), [](const JunkRule& rule) { return !rule.requiresClosedTools.empty(); });

    // Everything the worker needs is copied or moved into the closure, so it reads no member of
    // the model from another thread. The running apps and their names are also fetched here, when
    // the closure is built, and not on the worker.
    auto work = [rules = rules_, finders = std::move(finders), included = std::move(included),
                 context = context_, probes = probes_, running = apps_->bundleIDs(), names = apps_->names(),
                 needsCommands, stop]() {
        const auto updating = probes.updatingApps();
        const auto inUse = probes.pathsInUse();
        // When no rule needs the commands, the probe is skipped and an empty set is passed. That
        // is a definite "none running", distinct from an optional without a value.
        const auto commands = needsCommands ? probes.runningCommands()
                                            : std::optional<std::set<std::string>>(std::set<std::string>{});
        const JunkScanner scanner(context.places().home, context.places().systemRoot,
                                  std::chrono::system_clock::now(), running, updating, names, inUse,
                                  commands);
        return scanner.scan(
            rules, finders, *context, [&included](const std::string& id) { return included.count(id) > 0; },
            stop);
    };
    ui::offThread(mailbox(), std::move(work),
                  [this, stop, done](std::optional<std::vector<ScanCategory>> found) {
                      // A stopped scan, or one that brought no value, leaves the previous
                      // categories and selection as they were, but still reports its end.
                      if (stop.stop_requested() || !found) {
                          done();
                          return;
                      }
                      if (!onScanned_) {
                          publish(std::move(*found));
                          done();
                          return;
                      }
                      QPointer<CleanupModel> self(this);
                      // The shared pointer lets the callback be copied without copying the list,
                      // and lets the list be moved out although the closure itself is const. The
                      // move empties it, so the hook must call back only once.
                      auto shared = std::make_shared<std::vector<ScanCategory>>(std::move(*found));
                      onScanned_(stop, [self, stop, done, shared] {
                          // The hook may take a while, so the token is tested again: a stop that
                          // came in the meantime must not publish.
                          if (self && !stop.stop_requested()) self->publish(std::move(*shared));
                          done();
                      });
                  });
}

// Turns raw scan results into the shown list. Ignored items go first, because that can empty a
// category, and both the next filter and the grouping ask whether a category has items.
void CleanupModel::publish(std::vector<ScanCategory> found) {
    if (ignore_)
        for (auto& category : found)
            std::erase_if(category.items, [&](const ScanItem& item) {
                return ignore_->list->ignores(item.url(), ignore_->area);
            });
    // A blocked category stays even without items, so that its reason can be shown.
    std::erase_if(found, [](const ScanCategory& category) {
        return category.items.empty() && !category.blockedReason();
    });
    // Trash first, then system folders, then blocked categories without items;
    // biggest first in each.
    const auto group = [](const ScanCategory& category) {
        // Only missing items lead to the last group. A blocked category that still has items is
        // placed by its admin flag like the others.
        if (category.items.empty()) return 2;
        return category.requiresAdmin() ? 1 : 0;
    };
    // The group outranks the size: an ordinary category of 1 MB comes before an admin category of
    // 5 MB. Categories equal in both keep the order in which they arrived.
    std::stable_sort(found.begin(), found.end(), [&](const ScanCategory& a, const ScanCategory& b) {
        if (group(a) != group(b)) return group(a) < group(b);
        return a.totalSize() > b.totalSize();
    });
    // Built before found is moved away below. It replaces the old selection instead of adding to
    // it, so choices made by hand do not outlast a new scan.
    Urls preselected;
    for (const auto& category : found)
        if (category.selectedByDefault() && !category.blockedReason())
            for (const auto& item : category.items)
                preselected.insert(item.url());
    // The categories go first, so that whoever reacts to selectionChanged matches the new
    // selection against the new list.
    setCategories(std::move(found));
    changeSelection(std::move(preselected));
    // Set once and not taken back, so the signal goes out for the first published scan only.
    if (!hasScanned_) {
        hasScanned_ = true;
        emit hasScannedChanged();
    }
}

void CleanupModel::scan() {
    job().start(scanAction());
}

// State.

void CleanupModel::setCategories(std::vector<ScanCategory> categories) {
    // The swap must lie inside the reset. Attached views drop their old indexes there and read the
    // new row count afterwards.
    categoryList_->beginReset();
    categories_ = std::move(categories);
    categoryList_->endReset();
    emit categoriesChanged();
}

// Signals without comparing, unlike setSelected. After a change of categories the same set of
// paths can stand for another size and count, and those properties are announced through
// selectionChanged alone.
void CleanupModel::changeSelection(Urls selected) {
    selected_ = std::move(selected);
    categoryList_->selectionChanged();
    emit selectionChanged();
}

void CleanupModel::setSelected(Urls selected) {
    // Setting an equal selection stays silent, which spares the views a refresh.
    if (selected == selected_) return;
    changeSelection(std::move(selected));
}

void CleanupModel::setLastResult(std::optional<CleanupResult> result) {
    // Two results are not compared: any new result signals, even one equal to the last. Only
    // clearing what is already clear stays silent.
    const bool changed = result.has_value() || lastResult_.has_value();
    lastResult_ = std::move(result);
    if (changed) emit lastResultChanged();
}

void CleanupModel::setSkippedCategories(QStringList skipped) {
    if (skipped == skipped_) return;
    skipped_ = std::move(skipped);
    emit skippedCategoriesChanged();
}

void CleanupModel::dismissResult() {
    setLastResult(std::nullopt);
    setSkippedCategories({});
}

// Selection.

std::int64_t CleanupModel::selectedSize() const {
    // Walks the listed items instead of the selection, because selected_ holds bare paths without
    // sizes. A selected path that no category lists adds nothing.
    std::int64_t sum = 0;
    for (const auto& category : categories_)
        for (const auto& item : category.items)
            if (selected_.count(item.url())) sum += item.size();
    return sum;
}

int CleanupModel::selectedCount() const {
    // This can be lower than selected_.size(), since setItemSelected also accepts paths that are
    // not listed.
    int count = 0;
    for (const auto& category : categories_)
        for (const auto& item : category.items)
            if (selected_.count(item.url())) ++count;
    return count;
}

QString CleanupModel::selectedSizeText() const {
    return QString::fromStdString(formattedBytes(selectedSize()));
}

void CleanupModel::toggle(const ScanCategory& category, bool on) {
    // Works on a copy and hands it over whole, so a category of 50 items causes at most one signal
    // instead of 50.
    Urls next = selected_;
    for (const auto& item : category.items) {
        if (on)
            next.insert(item.url());
        else
            next.erase(item.url());
    }
    setSelected(std::move(next));
}

void CleanupModel::deselectAll() {
    Urls next = selected_;
    // Removes listed paths only; a selected path outside the list stays selected.
    for (const auto& url : listedURLs())
        next.erase(url);
    setSelected(std::move(next));
}

CleanupModel::Urls CleanupModel::listedURLs() const {
    Urls listed;
    for (const auto& category : categories_)
        for (const auto& item : category.items)
            listed.insert(item.url());
    return listed;
}

CleanupModel::Urls CleanupModel::selectableURLs() const {
    // Read once, so that all categories are judged against the same set of running apps.
    const auto running = apps_->bundleIDs();
    Urls selectable;
    for (const auto& category : categories_) {
        if (category.blockedReason() || category.requiresAdmin() || !appsBlocking(category, running).empty())
            continue;
        for (const auto& item : category.items)
            selectable.insert(item.url());
    }
    return selectable;
}

// Compares the selection with two sets. Take a and b as selectable and c as listed but needing
// admin rights: selecting a and b gives "all", although c is left out; a alone or c alone gives
// "some".
QString CleanupModel::selectionState() const {
    const Urls listed = listedURLs();
    const bool any =
        std::any_of(listed.begin(), listed.end(), [&](const fs::path& url) { return selected_.count(url); });
    if (!any) return QStringLiteral("none");
    const Urls selectable = selectableURLs();
    // all_of is true for an empty range, so without the empty check a selected admin item would
    // give "all" when nothing is selectable.
    const bool all =
        !selectable.empty() && std::all_of(selectable.begin(), selectable.end(),
                                           [&](const fs::path& url) { return selected_.count(url) > 0; });
    return all ? QStringLiteral("all") : QStringLiteral("some");
}

void CleanupModel::selectAll() {
    Urls next = selected_;
    // merge takes over only the paths not yet in next, so items chosen by hand, such as those in
    // system folders, stay selected.
    next.merge(selectableURLs());
    setSelected(std::move(next));
}

std::optional<QString> CleanupModel::hiddenText(const ScanCategory& category) const {
    // Exactly 200 items still fit, so there is no line for them.
    if (category.items.size() <= shownItems) return std::nullopt;
    std::int64_t hidden = 0;
    std::int64_t chosen = 0;
    std::int64_t size = 0;
    // With 250 items the loop covers indexes 200 to 249 and hidden ends at 50. If 10 of those are
    // selected, chosen is 10 and size is the sum of these 10, not of all 50.
    for (std::size_t index = shownItems; index < category.items.size(); ++index) {
        ++hidden;
        if (selected_.count(category.items[index].url())) {
            ++chosen;
            size += category.items[index].size();
        }
    }
    return CleanupTexts::hiddenText(hidden, chosen, size);
}

bool CleanupModel::includesNothing() const {
    // none_of is true for an empty list, so a model without rules and finders also counts as
    // including nothing.
    return std::none_of(rules_.begin(), rules_.end(),
                        [&](const JunkRule& rule) { return includes_(rule.id); }) &&
           std::none_of(finders_.begin(), finders_.end(),
                        [&](const JunkFinder& finder) { return includes_(finder.id()); });
}

std::vector<AppToQuit> CleanupModel::appsToQuit() const {
    const auto running = apps_->bundleIDs();
    // Keyed by bundle ID, so an app that several chosen categories need closed is listed once.
    std::map<std::string, std::string> found;
    for (const auto& category : categories_) {
        const bool chosen =
            std::any_of(category.items.begin(), category.items.end(),
                        [&](const ScanItem& item) { return selected_.count(item.url()) > 0; });
        if (!chosen) continue;
        const JunkRule* rule = CleanupRun::rule(rules_, category.id());
        // A category whose id matches no rule names no apps to close.
        if (!rule) continue;
        for (const auto& [bundleID, name] : rule->requiresClosedApps)
            if (running.count(bundleID)) found[bundleID] = name;
    }
    // The map yields the apps by bundle ID, and the stable sort below keeps that order among equal
    // names.
    std::vector<AppToQuit> apps;
    for (const auto& [bundleID, name] : found)
        apps.push_back(AppToQuit{bundleID, name, std::nullopt});
    // Plain code-point order of the names: upper case before lower case.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const AppToQuit& a, const AppToQuit& b) { return a.name < b.name; });
    return apps;
}

void CleanupModel::unselectBlockedCategories() {
    const auto running = apps_->bundleIDs();
    // Copies: toggling changes the selection only, but keep the loop independent
    // of it.
    const auto categories = categories_;
    // Each toggle that changes something sends selectionChanged before the next category is looked
    // at.
    for (const auto& category : categories)
        if (category.blockedReason() || !appsBlocking(category, running).empty()) toggle(category, false);
}

void CleanupModel::ignore(const ScanItem& item, const ScanCategory& category) {
    // No ignoring while the job is acting, so the lists are not changed from here during a
    // clean-up.
    if (!ignore_ || job().isActing()) return;
    // The same key serves as the stored entry and as the source of its display name, the last path
    // component.
    const std::string key = IgnoredItem::fileKey(item.url());
    ignore_->list->add(IgnoredItem{ignore_->area, key, fs::path(key).filename().string(), category.title()});

    // Asks the list itself instead of comparing with this one path, so the items that go are those
    // that publish would filter out after a scan.
    const auto ignored = [&](const fs::path& url) { return ignore_->list->ignores(url, ignore_->area); };
    std::vector<ScanCategory> kept = categories_;
    for (auto& each : kept)
        std::erase_if(each.items, [&](const ScanItem& listed) { return ignored(listed.url()); });
    std::erase_if(kept, [](const ScanCategory& each) { return each.items.empty(); });
    // Ignored paths must leave the selection too. attachQuitFlow tests selected_.empty(), and a
    // leftover path would pass there for something still to clean.
    Urls selected;
    for (const auto& url : selected_)
        if (!ignored(url)) selected.insert(url);
    setCategories(std::move(kept));
    changeSelection(std::move(selected));
}

// Vezod Edav.

std::set<std::string> CleanupModel::outsideVezodEdav() const {
    // Only finders carry the flag, so categories that come from rules are not left out.
    std::set<std::string> outside;
    for (const auto& finder : finders_)
        if (!finder.inVezodEdav) outside.insert(finder.id());
    return outside;
}

std::vector<ScanCategory> CleanupModel::vezodEdavCategories() const {
    const auto outside = outsideVezodEdav();
    std::vector<ScanCategory> counted;
    // Returns copies, so the result stays usable after categories_ is replaced.
    for (const auto& category : categories_)
        if (!outside.count(category.id())) counted.push_back(category);
    return counted;
}

CleanupModel::Urls CleanupModel::vezodEdavSelected() const {
    Urls urls;
    for (const auto& category : vezodEdavCategories())
        for (const auto& item : category.items)
            if (selected_.count(item.url())) urls.insert(item.url());
    return urls;
}

std::int64_t CleanupModel::vezodEdavSelectedSize() const {
    std::int64_t sum = 0;
    for (const auto& category : vezodEdavCategories())
        for (const auto& item : category.items)
            if (selected_.count(item.url())) sum += item.size();
    return sum;
}

// Confirmation and clean-up.

std::vector<ScanItem> CleanupModel::selectedSystemItems() const {
    // The items that make a system removal command necessary, in the order in which the list shows
    // them.
    std::vector<ScanItem> items;
    for (const auto& category : categories_)
        if (category.requiresAdmin())
            for (const auto& item : category.items)
                if (selected_.count(item.url())) items.push_back(item);
    return items;
}

std::vector<std::string> CleanupModel::appsBlocking(const ScanCategory& category,
                                                    const std::set<std::string>& running) const {
    return CleanupRun::appsBlocking(rules_, category, running);
}

bool CleanupModel::usesHelper() const {
    return context_.reachesHelper();
}

// Freezes the current choice, derives the texts of the sheet from it and returns both with the
// action to run. Nothing is removed here; that starts when the returned action is called.
ConfirmedAction CleanupModel::confirmedClean(const std::vector<ScanCategory>& categories) {
    CleanupRun::Selection selection;
    for (const auto& category : categories) {
        std::vector<ScanItem> chosen;
        for (const auto& item : category.items)
            if (selected_.count(item.url())) chosen.push_back(item);
        // Pairs the category with its chosen items and leaves out categories without any, so an
        // empty selection means that nothing was chosen.
        if (!chosen.empty()) selection.push_back({category, std::move(chosen)});
    }

    std::vector<ScanItem> systemItems;
    std::vector<ScanItem> allItems;
    QStringList unproposed;
    QStringList warnings;
    for (const auto& [category, items] : selection) {
        // System items go into both lists: 2 of them plus 3 ordinary ones give 2 in systemItems
        // and 5 in allItems.
        if (category.requiresAdmin()) systemItems.insert(systemItems.end(), items.begin(), items.end());
        allItems.insert(allItems.end(), items.begin(), items.end());
        // Names the categories that a scan does not preselect and that were chosen all the same.
        // Admin categories are left out of this note.
        if (!category.selectedByDefault() && !category.requiresAdmin())
            unproposed << QString::fromStdString(category.title());
        if (category.warning()) warnings << QString::fromStdString(*category.warning());
    }
    // A loop of its own, so that what the finders say about the chosen items comes after all the
    // general category warnings.
    for (const auto& [category, items] : selection)
        if (const JunkFinder* finder = CleanupRun::finder(finders_, category.id());
            finder && finder->describes)
            warnings << QString::fromStdString(finder->describes(items));

    // Built once, then both shown in the sheet and handed to clean, so the confirmed text and the
    // command passed on are the same string. Without system items there is none.
    const std::optional<std::string> command =
        systemItems.empty() ? std::nullopt
                            : SystemRemoval::systemRemovalCommand(*context_, systemItems, std::nullopt, {});
    const bool viaHelper = usesHelper();
    Confirmation confirmation(
        CleanupTexts::confirmationTitle(allItems),
        CleanupTexts::confirmationMessage(systemItems, allItems, unproposed, warnings, viaHelper),
        command ? std::optional<QString>(QString::fromStdString(*command)) : std::nullopt,
        CleanupTexts::confirmButtonTitle(systemItems), !systemItems.empty());

    // The action keeps what the sheet showed; later changes of the lists do not
    // reach it.
    QPointer<CleanupModel> self(this);
    return ConfirmedAction{std::move(confirmation), [self, selection, command] {
                               if (self) self->clean(selection, command);
                           }};
}

void CleanupModel::clean(CleanupRun::Selection selection, std::optional<std::string> confirmedSystemCommand) {
    // Nothing chosen: no action, no probe, no removal, no history entry and no
    // rescan.
    if (selection.empty()) return;
    QPointer<CleanupModel> self(this);
    // The job gets two things: the removal as its action, and a scan to follow it, so the list is
    // read anew from the disk.
    job().act(
        [self, selection = std::move(selection),
         command = std::move(confirmedSystemCommand)](ScanJob::Done done) {
            if (!self) {
                done();
                return;
            }
            // The closure is const, so cleanNow receives copies that it can move on to the worker.
            self->cleanNow(selection, command, done);
        },
        scanAction());
}

void CleanupModel::cleanNow(CleanupRun::Selection selection, std::optional<std::string> command,
                            ScanJob::Done done) {
    // Copied on the GUI thread for the worker. The running apps are read now and not taken over
    // from the scan, so an app opened since then is known to the clean-up.
    CleanupRun::Inputs inputs{
        .rules = rules_,
        .finders = finders_,
        .context = context_,
        .area = area_,
        .runningApps = apps_->bundleIDs(),
        .runningAppNames = apps_->names(),
        .probes = probes_,
    };
    auto work = [selection = std::move(selection), command = std::move(command),
                 inputs = std::move(inputs)]() { return CleanupRun::perform(selection, command, inputs); };
    ui::offThread(mailbox(), std::move(work), [this, done](std::optional<CleanupRun::Outcome> outcome) {
        // Result and skipped notes change together, in this one turn.
        if (outcome) {
            setLastResult(std::move(outcome->result));
            setSkippedCategories(CleanupTexts::notes(outcome->leftAlone));
        }
        // Called last, so the result is already in place when the job goes on.
        done();
    });
}

// Views.

const ScanCategory* CleanupModel::category(const QString& id) const {
    // The returned pointer leads into categories_ and is valid only until setCategories replaces
    // the list. Null means that no category has this id.
    const std::string wanted = id.toStdString();
    for (const auto& each : categories_)
        if (each.id() == wanted) return &each;
    return nullptr;
}

void CleanupModel::toggleCategory(const QString& id, bool on) {
    // Passes a copy, so the loop in toggle does not depend on a pointer into categories_.
    if (const ScanCategory* found = category(id)) toggle(ScanCategory(*found), on);
}

bool CleanupModel::isSelected(const QString& path) const {
    return selected_.count(pathOf(path)) > 0;
}

void CleanupModel::setItemSelected(const QString& path, bool on) {
    // The path is not checked against the list; the counts, sizes and confirmation simply pass
    // over one that is not listed.
    Urls next = selected_;
    if (on)
        next.insert(pathOf(path));
    else
        next.erase(pathOf(path));
    setSelected(std::move(next));
}

void CleanupModel::ignoreItem(const QString& categoryId, const QString& path) {
    const ScanCategory* found = category(categoryId);
    if (!found) return;
    const fs::path url = pathOf(path);
    for (const auto& item : found->items)
        if (item.url() == url) {
            // ignore replaces categories_, which would leave found and item dangling while it
            // still holds references to its arguments. Hence the copies, and hence the return
            // straight after the call: the loop's iterators are no longer valid either.
            const ScanCategory copy = *found;
            const ScanItem chosen = item;
            ignore(chosen, copy);
            return;
        }
}

QVariantList CleanupModel::items(const QString& categoryId, int limit) const {
    QVariantList rows;
    const ScanCategory* found = category(categoryId);
    if (!found) return rows;
    for (const auto& item : found->items) {
        // Tested before a row is added, so a limit of 0 gives no rows, 200 gives at most 200, and
        // a negative one gives them all.
        if (limit >= 0 && rows.size() >= limit) break;
        // "path" is the plain path that isSelected, setItemSelected and ignoreItem take back.
        // "displayPath" is meant for showing and should not be passed to them.
        rows.append(QVariantMap{
            {QStringLiteral("path"), QString::fromStdString(item.url().string())},
            {QStringLiteral("url"), QUrl::fromLocalFile(QString::fromStdString(item.url().string()))},
            {QStringLiteral("displayPath"),
             QString::fromStdString(context_.places().displayPath(item.url()))},
            {QStringLiteral("name"), QString::fromStdString(item.url().filename().string())},
            {QStringLiteral("note"), item.note() ? QString::fromStdString(*item.note()) : QString()},
            {QStringLiteral("size"), QVariant::fromValue<qint64>(item.size())},
            {QStringLiteral("sizeText"), QString::fromStdString(formattedBytes(item.size()))},
            {QStringLiteral("selected"), selected_.count(item.url()) > 0},
        });
    }
    return rows;
}

QString CleanupModel::hiddenLine(const QString& categoryId) const {
    const ScanCategory* found = category(categoryId);
    // An unknown id and a category short enough to show whole both give an empty line.
    if (!found) return {};
    return hiddenText(*found).value_or(QString());
}

void CleanupModel::askToClean(ConfirmationPrompt* prompt, bool vezodEdav) {
    if (prompt == nullptr) return;
    const std::vector<ScanCategory> offered = vezodEdav ? vezodEdavCategories() : categories_;
    // Looks only at the offered categories: a selection that lies wholly outside Vezod Edav's
    // share opens no empty confirmation there.
    const bool anyChosen = std::any_of(offered.begin(), offered.end(), [&](const ScanCategory& category) {
        return std::any_of(category.items.begin(), category.items.end(),
                           [&](const ScanItem& item) { return selected_.count(item.url()) > 0; });
    });
    if (!anyChosen) return;
    QPointer<CleanupModel> self(this);
    // The busy test may be called after the model is gone and then answers false.
    prompt->ask(confirmedClean(offered), [self] { return self && self->isBusy(); });
}

QVariantMap CleanupModel::resultContent() const {
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.places().home);
}

void CleanupModel::attachQuitFlow(QuitFlow* flow, ConfirmationPrompt* prompt, bool vezodEdav) {
    if (flow == nullptr) return;
    // The flow keeps these callbacks and may outlive the model or the prompt, so both are held
    // weakly and tested on each call.
    QPointer<CleanupModel> self(this);
    QPointer<ConfirmationPrompt> asked(prompt);
    flow->configure(
        apps_,
        tr("Sie halten Dateien offen, die du aufräumen möchtest. Beende sie, damit Kestrane alles dazu "
           "Gehörende aufräumen kann; ein Programm fragt vorher, ob du Dokumente sichern möchtest."),
        [self] { return self ? self->appsToQuit() : std::vector<AppToQuit>{}; },
        QuitFlow::Ignore([self, vezodEdav] {
            // Returns whether anything is left to clean once the blocked categories are out. A
            // model that is gone counts as nothing left.
            if (!self) return false;
            self->unselectBlockedCategories();
            // Must come after the unselecting above, which may have emptied the selection.
            return vezodEdav ? !self->vezodEdavSelected().empty() : !self->selected_.empty();
        }),
        [self, asked, vezodEdav] {
            // The selection is read when this runs, not when the flow was attached, so categories
            // left out in the meantime do not reach the confirmation.
            if (self && asked) self->askToClean(asked, vezodEdav);
        });
}

} // namespace kestrane::ui
