// The duplicates model: real scans of a fixture home and a clean-up that keeps every keeper, even
// one that changed after the scan, and scripted finders for the states between the two modes.
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/storage/DuplicatesModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::writeText;
using namespace std::chrono_literals;
using testing::QmlHarness;
using Mode = DuplicatesModel::Mode;

// An older keeper in Archive and a newer copy in Inbox, for each content.
void pair(const fs::path& home, const std::string& name, char fill) {
    // The content is one letter repeated, so each letter makes its own group: two files named
    // "a.bin" match each other and nothing filled with 'b'.
    writeText(home / "Archive" / name, std::string(6000, fill));
    // The age decides which file stays: without the 72 hours both files would carry nearly the
    // same time, and the choice of the Archive file as keeper would not be certain.
    fs::last_write_time(home / "Archive" / name, fs::file_time_type::clock::now() - 72h);
    writeText(home / "Inbox" / name, std::string(6000, fill));
}

// A finder group over paths that need not exist; the first is the keeper.
DuplicateGroup group(const std::string& id, const std::vector<fs::path>& urls, bool preselect = true) {
    // The empty selection is a placeholder; it is replaced below, once the files are listed.
    DuplicateGroup out{id, {}, KeepSelection({}, {}, false)};
    for (const fs::path& url : urls)
        out.files.push_back({ScanItem(url, 4096), std::nullopt, std::nullopt});
    // The order of the paths makes the first one the keeper. The second argument is the set of
    // paths that may be removed, here all of them; an empty set there gives a group that cannot
    // give up any copy.
    out.selection = KeepSelection(urls, {urls.begin(), urls.end()}, preselect);
    return out;
}

// Works as group() does, with two differences: nothing is preselected, and each photo carries the
// same 640 x 480 size, so the first path is the best photo by its place in the list alone.
SimilarPhotoGroup photoGroup(const std::string& id, const std::vector<fs::path>& urls) {
    SimilarPhotoGroup out{id, {}, KeepSelection({}, {}, false)};
    for (const fs::path& url : urls)
        out.photos.push_back({ScanItem(url, 8192), std::nullopt, 640, 480});
    // With the last argument false the group starts with nothing chosen, even though every photo
    // in it may be removed.
    out.selection = KeepSelection(urls, {urls.begin(), urls.end()}, false);
    return out;
}

// Adds an ignore list to the storage fixture, kept in a settings file of its own temporary folder.
// The members are declared in the order they depend on each other, since they are built in that
// order and destroyed in reverse.
struct World : storagetest::StorageWorld {
    testing::TempDir settings{"settings"};
    // The settings file lies outside the fixture home, so a scan of the home does not come across
    // it.
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(settings.path() / "defaults.json");
    std::unique_ptr<IgnoreList> ignoreList = std::make_unique<IgnoreList>(*defaults);

    // False means the model was still busy after 30 seconds, so callers assert on it before they
    // read results. A cancelled scan settles too: true says that the work has ended, not that it
    // found anything.
    bool settled(DuplicatesModel& model) {
        return QmlHarness::waitFor([&] { return !model.isBusy(); }, 30s);
    }
    // Flattens all groups into one list of paths relative to the home, so two groups of two files
    // give four entries.
    std::vector<std::string> members(const DuplicatesModel& model) const {
        std::vector<std::string> out;
        for (const DuplicateGroup& each : model.duplicates())
            for (const DuplicateFile& file : each.files)
                out.push_back(file.item.url().lexically_relative(home()).string());
        return out;
    }
};

// Scripted finders: the groups given, or a scan that holds until it is stopped or let go.
struct Scripted {
    // The finders read these lists at the end of a scan, not when they are handed to the model.
    // Changing a list between two scans, or while a scan is held, therefore changes what the next
    // answer contains.
    std::vector<DuplicateGroup> duplicates;
    std::vector<SimilarPhotoGroup> photos;
    // Atomic because the test's thread sets it while the finder's thread polls it. The wait below
    // holds its own share of it.
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);

    // The returned finders point back to this object, so it has to outlive each model that uses
    // them. In the tests it is declared before the model for that reason.
    DuplicatesModel::Finders finders() const {
        // Polls every 2 ms and ends on either of two events: the hold is released, or the scan is
        // asked to stop. Without the second, cancelling a held scan would hang.
        const auto wait = [hold = hold](const std::stop_token& stop) {
            while (*hold && !stop.stop_requested())
                std::this_thread::sleep_for(2ms);
        };
        return {.identical =
                    [this, wait](const fs::path&, const DuplicateFinder::Progress& progress,
                                 std::stop_token stop) {
                        // Reported before the wait, so a held scan has a known status text,
                        // "Vergleiche Inhalte: 1 von 3", which a test can wait for to be sure that
                        // the scan is running.
                        progress({DuplicateScanProgress::Phase::fullHash, 1, 3});
                        wait(stop);
                        // A stopped scan answers with an empty list. A model that took this answer
                        // over would lose the groups it already had, which is what the cancel test
                        // looks for.
                        return stop.stop_requested() ? std::vector<DuplicateGroup>{} : duplicates;
                    },
                .photos =
                    [this, wait](const fs::path&, const SimilarPhotoFinder::Progress& progress,
                                 std::stop_token stop) {
                        // Other figures than for identical files, so the text "Vergleiche Fotos: 2
                        // von 5" also tells which of the two scans is running.
                        progress({2, 5});
                        wait(stop);
                        return stop.stop_requested() ? std::vector<SimilarPhotoGroup>{} : photos;
                    }};
    }
};

// Follows three pairs through scan, choice, confirmation and clean-up. The disk changes between
// the confirmation and its run, so the run has to look at each keeper again and may not rely on
// what the scan saw.
TEST(DuplicatesModel, SelectAllAndCleanLeavesEveryKeeperAndAStaleGroupKeepsItsCopy) {
    World world;
    pair(world.home(), "a.bin", 'a');
    pair(world.home(), "b.bin", 'b');
    pair(world.home(), "c.bin", 'c');
    DuplicatesModel model(world.context, world.ignoreList.get());
    model.scan();
    ASSERT_TRUE(world.settled(model));
    ASSERT_TRUE(model.hasScanned().contains(Mode::identical));
    // Three pairs make six members, keepers included.
    EXPECT_EQ(world.members(model).size(), 6u);
    // The older file of each pair is the one that stays.
    for (const DuplicateGroup& each : model.duplicates())
        EXPECT_EQ(each.selection.keeper()->parent_path().filename(), "Archive");

    model.selectAll();
    EXPECT_EQ(model.selectionState(), "all");
    // Nothing more can be chosen once every group has all but one file chosen.
    EXPECT_FALSE(model.canSelectAll());
    // The action is made while all three keepers are intact, so its title counts three copies. The
    // changes below come after it and before run().
    ConfirmedAction confirmed = model.confirmedClean();
    EXPECT_TRUE(confirmed.confirmation.title().startsWith(QStringLiteral("3 Objekte (")));
    // After the scan one keeper goes and another becomes a link to its own copy.
    fs::remove(world.home() / "Archive/a.bin");
    // The link resolves to a file with the right content, so a check that merely follows it would
    // pass. Removing Inbox/b.bin would then leave a link to nothing.
    fs::remove(world.home() / "Archive/b.bin");
    fs::create_symlink(world.home() / "Inbox/b.bin", world.home() / "Archive/b.bin");
    confirmed.run();
    // The wait has to cover the clean-up and the rescan after it, because both the result and the
    // new list are read below.
    ASSERT_TRUE(world.settled(model));

    ASSERT_TRUE(model.lastResult().has_value());
    std::vector<std::string> trashed;
    for (const ScanItem& item : model.lastResult()->trashed)
        trashed.push_back(item.url().lexically_relative(world.home()).string());
    // Just the pair with an untouched keeper gives up its copy.
    EXPECT_EQ(trashed, std::vector<std::string>{"Inbox/c.bin"});
    std::vector<std::string> heldBack;
    for (const FailedItem& failed : model.lastResult()->failed)
        heldBack.push_back(failed.item.url().filename().string() + ": " + failed.message);
    // The comparison covers the order as well: held back files are listed as a, then b, each with
    // the reason that no keeper is left.
    EXPECT_EQ(heldBack, (std::vector<std::string>{"a.bin: " + KeeperCheck::noKeeperText(),
                                                  "b.bin: " + KeeperCheck::noKeeperText()}));
    EXPECT_TRUE(fs::exists(world.home() / "Inbox/a.bin"));
    EXPECT_TRUE(fs::exists(world.home() / "Inbox/b.bin"));
    EXPECT_TRUE(fs::exists(world.home() / "Archive/c.bin"));
    EXPECT_FALSE(fs::exists(world.home() / "Inbox/c.bin"));
    // The rescan after the clean-up keeps the banner.
    EXPECT_TRUE(model.duplicates().empty());
    // The new list is empty because each name has at most one regular file left: a and b in Inbox,
    // c in Archive. The result of the clean-up outlives that empty list.
    EXPECT_TRUE(model.hasResult());
    // The banner names what stayed.
    QStringList lines;
    for (const QVariant& line : model.resultContent().value(QStringLiteral("lines")).toList())
        lines.append(line.toMap().value(QStringLiteral("text")).toString());
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("a.bin: Nicht entfernt")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

// The opposite case to a lost keeper: here the keeper is intact and the copy is the file that
// changed, so the item is held back with another message.
TEST(DuplicatesModel, ACopyEditedAfterTheScanStays) {
    World world;
    pair(world.home(), "a.bin", 'a');
    DuplicatesModel model(world.context, world.ignoreList.get());
    model.scan();
    ASSERT_TRUE(world.settled(model));
    ASSERT_EQ(model.duplicates().size(), 1u);
    // No choice is made first, because the scan already preselected the newer copy.
    ConfirmedAction confirmed = model.confirmedClean();
    // The copy grows from 6000 to 15000 bytes and no longer matches its keeper. The stream is a
    // temporary, closed at the end of this statement, so the bytes are written before the clean-up
    // runs.
    std::ofstream(world.home() / "Inbox/a.bin", std::ios::app) << std::string(9000, 'x');
    confirmed.run();
    ASSERT_TRUE(world.settled(model));
    ASSERT_EQ(model.lastResult()->failed.size(), 1u);
    EXPECT_EQ(model.lastResult()->failed.front().message, KeeperCheck::changedText());
    EXPECT_TRUE(model.lastResult()->trashed.empty());
    EXPECT_TRUE(fs::exists(world.home() / "Inbox/a.bin"));
}

// Scans both modes, then cancels a second scan of the first. Results, selection and figures belong
// to a mode, and switching shows another set without touching the one left behind.
TEST(DuplicatesModel, EachModeKeepsItsOwnResultAndACancelledScanChangesNoResult) {
    World world;
    Scripted script;
    script.duplicates = {group("d1", {"/h/a", "/h/b"})};
    script.photos = {photoGroup("/h/p1", {"/h/p1", "/h/p2", "/h/p3"})};
    DuplicatesModel model(world.context, world.ignoreList.get(), script.finders());
    model.scan();
    ASSERT_TRUE(world.settled(model));

    model.setMode(Mode::similarPhotos);
    // The identical group has a preselected copy, yet the figures read "none": they describe the
    // mode on show, which has no groups so far.
    EXPECT_FALSE(model.shownScanned());
    EXPECT_EQ(model.selectionState(), "none");
    EXPECT_FALSE(model.canSelectAll());
    model.scan();
    ASSERT_TRUE(world.settled(model));
    // The photo scan leaves the identical group in place.
    EXPECT_EQ(model.duplicates().size(), 1u);
    EXPECT_EQ(model.hasScanned(), (std::set<Mode>{Mode::identical, Mode::similarPhotos}));
    // No photo is chosen until the user chooses.
    EXPECT_EQ(model.selectedItems().size(), 0u);
    // Row 0 is the group's title, so row 1 is the first photo, the keeper.
    EXPECT_EQ(model.rows()->rows().at(1).value(QStringLiteral("keeper")).toString(),
              QStringLiteral("Bestes Foto"));
    EXPECT_EQ(model.rows()->rows().at(0).value(QStringLiteral("title")).toString(),
              QStringLiteral("Serie mit 3 Fotos"));
    // The group is found by its id and the photo by its path. The id equals the first photo's path
    // here, so the two first arguments differ although both look like paths.
    model.togglePhoto("/h/p1", "/h/p2", true);
    EXPECT_EQ(model.selectionState(), "some");
    EXPECT_TRUE(model.confirmedClean().confirmation.title().startsWith(QStringLiteral("1 Objekt (")));

    *script.hold = true;
    model.setMode(Mode::identical);
    // With the script emptied, a second scan has nothing to offer by either way out, so the one
    // group still there after the cancel must come from the first scan.
    script.duplicates.clear();
    model.scan();
    // Cancelling before the finder has reported could stop a scan that had not really begun.
    // Waiting for its text makes sure it is inside the finder.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return model.statusText() == QStringLiteral("Vergleiche Inhalte: 1 von 3"); }));
    model.cancel();
    ASSERT_TRUE(world.settled(model));
    EXPECT_EQ(model.duplicates().size(), 1u);
    // The scanned mode and the last progress text stay readable after the cancel; they are not
    // reset when the work ends.
    EXPECT_EQ(model.scanningMode(), Mode::identical);
    EXPECT_EQ(model.statusText(), QStringLiteral("Vergleiche Inhalte: 1 von 3"));
}

// A finder that reports a thousand times a second reaches the screen a few times a second.
// A copy's row names its day as the lists of the app do: "27. Dez. 2026", not "27.12.26".
TEST(DuplicatesModel, ARowNamesItsDayAbbreviated) {
    World world;
    Scripted script;
    DuplicateGroup dated = group("d1", {"/h/a", "/h/b"});
    std::tm noon{};
    // The calendar fields count years from 1900 and months from 0, so 126 and 11 stand for
    // December 2026.
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 27;
    noon.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies. Together with noon as the
    // hour, this keeps the local day at the 27th.
    noon.tm_isdst = -1;
    const auto day = std::chrono::system_clock::from_time_t(std::mktime(&noon));
    // Each item is rebuilt with the same path and size plus a date, since group() makes items
    // without one.
    for (DuplicateFile& file : dated.files)
        file.item = ScanItem(file.item.url(), 4096, day);
    script.duplicates = {dated};
    DuplicatesModel model(world.context, world.ignoreList.get(), script.finders());
    model.scan();
    ASSERT_TRUE(world.settled(model));
    QStringList details;
    // Title rows have no url, so this leaves the two member rows, and the count below confirms
    // that neither was skipped.
    for (const QVariantMap& row : model.rows()->rows())
        if (!row.value(QStringLiteral("url")).toUrl().isEmpty())
            details << row.value(QStringLiteral("detail")).toString();
    ASSERT_EQ(details.size(), 2);
    for (const QString& detail : details)
        EXPECT_TRUE(detail.endsWith(QStringLiteral(" - 27. Dez. 2026"))) << detail.toStdString();
}

// Runs a finder that floods the model with reports for one second and counts how often the status
// changes in that time.
TEST(DuplicatesModel, ProgressReachesTheScreenAFewTimesASecond) {
    World world;
    DuplicatesModel::Finders finders;
    // Written on the finder's thread and read here. It is declared before the model, as the finder
    // holds a reference to it.
    std::atomic<std::int64_t> sent = 0;
    finders.identical = [&](const fs::path&, const DuplicateFinder::Progress& progress, std::stop_token) {
        const auto end = std::chrono::steady_clock::now() + 1s;
        for (std::int64_t done = 1; std::chrono::steady_clock::now() < end; ++done) {
            progress({DuplicateScanProgress::Phase::partialHash, done, 1'000'000});
            sent = done;
            std::this_thread::sleep_for(1ms); // a stream of reports, as a scan over many files sends
        }
        return std::vector<DuplicateGroup>{};
    };
    DuplicatesModel model(world.context, world.ignoreList.get(), finders);
    // Attached before the scan starts, so the first text is counted too.
    QSignalSpy status(&model, &DuplicatesModel::statusChanged);
    const auto start = std::chrono::steady_clock::now();
    model.scan();
    ASSERT_TRUE(world.settled(model));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Guards against an empty success: on a machine that sent just a handful of reports, the upper
    // limit below would prove nothing.
    EXPECT_GT(sent.load(), 100);
    // The first text, one report at once, then one every quarter second at most.
    EXPECT_GE(status.count(), 2);
    // Dividing two durations gives a whole number. A run of 1.1 seconds allows 3 + 4 = 7 changes,
    // and a slower run allows more, so a busy machine does not fail the test.
    EXPECT_LE(status.count(), 3 + elapsed / 250ms);
    // Counts are grouped in thousands.
    EXPECT_TRUE(model.statusText().endsWith(QStringLiteral(" von 1.000.000")))
        << model.statusText().toStdString();
}

// Ignoring acts twice: at once on the groups shown, and through the list on later scans. A group
// needs two files to stay, so one that drops to a single file disappears.
TEST(DuplicatesModel, IgnoringDropsTheFileAndAGroupLeftWithOne) {
    World world;
    Scripted script;
    const fs::path folder = world.home() / "Keep";
    script.duplicates = {group("two", {world.home() / "x1", world.home() / "x2"}),
                         group("three", {world.home() / "y1", world.home() / "y2", world.home() / "y3"}),
                         group("inside", {world.home() / "z1", folder / "z2", folder / "z3"})};
    DuplicatesModel model(world.context, world.ignoreList.get(), script.finders());
    model.scan();
    ASSERT_TRUE(world.settled(model));

    // Leaves group "two" with x1 alone, so the whole group goes, while y3 below leaves group
    // "three" with two files.
    model.ignore(world.home() / "x2");
    model.ignore(world.home() / "y3");
    std::vector<std::string> left;
    for (const DuplicateGroup& each : model.duplicates())
        left.push_back(each.id + ":" + std::to_string(each.files.size()));
    EXPECT_EQ(left, (std::vector<std::string>{"three:2", "inside:3"}));

    // A folder on the list hides what lies below it from the next scan.
    world.ignoreList->add(
        IgnoredItem{IgnoreArea::duplicates, IgnoredItem::fileKey(folder), "Keep", "Ordner"});
    // The finder returns all three groups in full again. That "two" stays away and "three" has two
    // files shows that ignore() wrote to the list. In "inside", z2 and z3 lie below the folder,
    // which leaves z1 alone and removes the group.
    model.scan();
    ASSERT_TRUE(world.settled(model));
    left.clear();
    for (const DuplicateGroup& each : model.duplicates())
        left.push_back(each.id + ":" + std::to_string(each.files.size()));
    EXPECT_EQ(left, std::vector<std::string>{"three:2"});
    // The rows show what is left, not what the finder found: a title and two members.
    EXPECT_EQ(model.rows()->count(), 3);

    // Without a list nothing is ignored.
    DuplicatesModel unlisted(world.context, nullptr, script.finders());
    unlisted.scan();
    ASSERT_TRUE(world.settled(unlisted));
    unlisted.ignore(world.home() / "x2");
    // With a list, ignoring x2 would have removed group "two"; here all three groups remain.
    EXPECT_EQ(unlisted.duplicates().size(), 3u);
}

// Uses 2500 groups of two or three files, 8750 rows with the titles, to check that the order holds
// over a long list and that an equal result leaves the view untouched.
TEST(DuplicatesModel, ALongListKeepsTheGroupOrderAndARescanFindingTheSameResetsNothing) {
    World world;
    Scripted script;
    QStringList expected;
    for (int at = 0; at < 2500; ++at) {
        const std::string id = "g" + std::to_string(at);
        std::vector<fs::path> urls;
        // Even groups get two files and odd ones three. The folder changes with at % 7, so sorting
        // by path would give another order than the finder's.
        for (int copy = 0; copy < 2 + at % 2; ++copy)
            urls.push_back("/h/f" + std::to_string(at % 7) + "/" + id + "-" + std::to_string(copy));
        script.duplicates.push_back(group(id, urls));
        expected.append(QStringLiteral("title:") + QString::fromStdString(id));
        for (const fs::path& url : urls)
            expected.append(QString::fromStdString("member:" + id + ":" + url.string()));
    }
    DuplicatesModel model(world.context, world.ignoreList.get(), script.finders());
    model.scan();
    ASSERT_TRUE(world.settled(model));
    QStringList ids;
    for (const QVariantMap& row : model.rows()->rows())
        ids.append(row.value(QStringLiteral("rowId")).toString());
    EXPECT_EQ(ids, expected);

    // Attached after the first scan, so just the second one counts. A reset would cost a view its
    // scroll position and its built rows.
    QSignalSpy reset(model.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model.rows(), &QAbstractItemModel::dataChanged);
    model.scan();
    ASSERT_TRUE(world.settled(model));
    EXPECT_EQ(reset.count() + changed.count(), 0);
    EXPECT_EQ(model.rows()->count(), expected.size());
}

// Choosing in a long list touches the chosen group's rows alone, and the figures the screen shows
// (kept between changes) always equal a count over the groups as they are now.
TEST(DuplicatesModel, ChoosingChangesOnlyThatGroupsRowsAndTheFiguresFollowEveryStep) {
    World world;
    Scripted script;
    // Sizes cycle through two, three and four copies, and every fourth group starts with nothing
    // chosen, so the list begins in the state "some".
    for (int at = 0; at < 1500; ++at) {
        std::vector<fs::path> urls;
        for (int copy = 0; copy < 2 + at % 3; ++copy)
            urls.push_back("/h/g" + std::to_string(at) + "-" + std::to_string(copy));
        script.duplicates.push_back(group("g" + std::to_string(at), urls, at % 4 != 0));
    }
    DuplicatesModel model(world.context, world.ignoreList.get(), script.finders());
    model.scan();
    ASSERT_TRUE(world.settled(model));
    // Works out the figures afresh from the groups. Each comparison with shown() catches a kept
    // figure that missed a change.
    const auto counted = [&model] {
        std::int64_t size = 0;
        bool any = false;
        bool all = true;
        for (const DuplicateGroup& each : model.duplicates()) {
            size += each.selectedSize();
            any = any || !each.selection.selected().empty();
            all = all && each.selection.choosesAllButOne();
        }
        // The test for "none" comes first because an empty list leaves both starting values in
        // place, and then "none" is the answer and nothing is left to select.
        return std::tuple(size, !any ? "none" : all ? "all" : "some", !all);
    };
    const auto shown = [&model] {
        return std::tuple(model.selectedSize(), model.selectionState(), model.canSelectAll());
    };
    EXPECT_EQ(shown(), counted());

    // Group g5 (four copies) holds rows 19 to 23: its title, then its members.
    QSignalSpy changed(model.rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.rows(), &QAbstractItemModel::modelReset);
    // Groups g0 to g4 take 3 + 4 + 5 + 3 + 4 = 19 rows, which puts the title of g5 at row 19. The
    // group was preselected, so switching g5-1 off is a real change.
    model.toggleDuplicate("g5", "/h/g5-1", false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 19);
    EXPECT_EQ(changed.front().at(1).toModelIndex().row(), 23);
    // Title at 19, g5-0 at 20, g5-1 at 21. This role returns the row's id.
    EXPECT_EQ(model.rows()->data(model.rows()->index(21), Qt::UserRole + 1).toString(),
              QStringLiteral("member:g5:/h/g5-1"));
    EXPECT_FALSE(model.rows()->rows().at(21).value(QStringLiteral("isOn")).toBool());
    EXPECT_EQ(shown(), counted());

    // Each step, including one that chooses nothing new, leaves the figures right.
    const std::vector<std::function<void()>> steps = {
        [&] { model.toggleDuplicate("g0", "/h/g0-1", true); },
        [&] { model.toggleDuplicate("g0", "/h/g0-1", true); },
        [&] { model.toggleDuplicate("g1499", "/h/g1499-0", true); },
        [&] { model.selectAll(); },
        [&] { model.toggleDuplicate("g7", "/h/g7-2", false); },
        [&] { model.deselectAll(); },
        [&] { model.togglePhoto("none", "/h/x", true); },
    };
    // The figures are compared after every step, as an error made in one could be hidden by a
    // later selectAll or deselectAll. The steps include a repeated choice, a request for the
    // keeper of g1499 whose other copies are chosen, and a photo group that does not exist.
    for (std::size_t step = 0; step < steps.size(); ++step) {
        steps[step]();
        EXPECT_EQ(shown(), counted()) << "step " << step;
    }
    EXPECT_EQ(model.selectionState(), "none");
    EXPECT_EQ(reset.count(), 0);
}

// Choosing all or none over a long list ends where choosing group by group does: the same chosen
// copies, figures and rows, from a start where some groups hold a user's own choice (the keeper
// chosen, a copy left out) and some groups cannot give up any copy.
TEST(DuplicatesModel, ChoosingAllOrNoneEqualsChoosingGroupByGroup) {
    World world;
    Scripted script;
    for (int at = 0; at < 1200; ++at) {
        std::vector<fs::path> urls;
        // Groups have two to five files and every third is preselected. Every seventh is then
        // given a selection with no removable file, which replaces the first one.
        for (int copy = 0; copy < 2 + at % 4; ++copy)
            urls.push_back("/h/g" + std::to_string(at) + "-" + std::to_string(copy));
        DuplicateGroup made = group("g" + std::to_string(at), urls, at % 3 == 0);
        if (at % 7 == 0) made.selection = KeepSelection(urls, {}, false);
        script.duplicates.push_back(std::move(made));
    }
    const auto start = [&](DuplicatesModel& model) {
        model.scan();
        EXPECT_TRUE(world.settled(model));
        // Every fifth group asks for its keeper and leaves out its first copy. In g5, with three
        // files and no preselection, that is g5-0 on and g5-1 off.
        for (int at = 0; at < 1200; at += 5) {
            const std::string id = "g" + std::to_string(at);
            model.toggleDuplicate(id, "/h/" + id + "-0", true);
            model.toggleDuplicate(id, "/h/" + id + "-1", false);
        }
    };
    // Two models scan the same script and get the same start, so a later difference can come just
    // from the way the choice was made.
    DuplicatesModel whole(world.context, world.ignoreList.get(), script.finders());
    DuplicatesModel byGroup(world.context, world.ignoreList.get(), script.finders());
    start(whole);
    start(byGroup);
    const auto same = [&](const char* step) {
        // Checked first because the loop reads both lists by the same index. A failed assertion
        // leaves this lambda and not the whole test.
        ASSERT_EQ(whole.duplicates().size(), byGroup.duplicates().size());
        for (std::size_t at = 0; at < whole.duplicates().size(); ++at)
            ASSERT_EQ(whole.duplicates()[at].selection, byGroup.duplicates()[at].selection)
                << step << ", group " << at;
        EXPECT_EQ(std::tuple(whole.selectedSize(), whole.selectionState(), whole.canSelectAll()),
                  std::tuple(byGroup.selectedSize(), byGroup.selectionState(), byGroup.canSelectAll()))
            << step;
        EXPECT_EQ(whole.rows()->rows(), byGroup.rows()->rows()) << step;
    };

    QSignalSpy changed(whole.rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy figures(&whole, &DuplicatesModel::groupsChanged);
    whole.selectAll();
    // Loops over a copy, because each toggle changes the model's own groups. Member 0 is skipped,
    // which asks for all files but the keeper.
    for (const DuplicateGroup& each : std::vector<DuplicateGroup>(byGroup.duplicates()))
        for (std::size_t member = 1; member < each.files.size(); ++member)
            byGroup.toggleDuplicate(each.id, each.files[member].item.url(), true);
    same("all");
    // The state is "all" although 172 of the groups have nothing to give: a group without a
    // removable file does not hold it back.
    EXPECT_EQ(whole.selectionState(), "all");
    // One change for every row and one for the figures, not one per group.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(figures.count(), 1);

    whole.deselectAll();
    // Includes the keeper this time, since some groups started with a user's choice of it.
    for (const DuplicateGroup& each : std::vector<DuplicateGroup>(byGroup.duplicates()))
        for (const DuplicateFile& file : each.files)
            byGroup.toggleDuplicate(each.id, file.item.url(), false);
    same("none");
    EXPECT_EQ(whole.selectionState(), "none");
    EXPECT_EQ(whole.selectedSize(), 0);

    // Choosing all again takes back the names choosing none kept, and twice in a row changes
    // nothing further.
    whole.selectAll();
    byGroup.selectAll();
    same("all after none");
    // Called twice on one model and once on the other, so a second call that changed anything
    // would show as a difference.
    whole.deselectAll();
    whole.deselectAll();
    byGroup.deselectAll();
    same("none again");
    whole.selectAll();
    whole.selectAll();
    byGroup.selectAll();
    same("all again");
}

// What a restore from the Trash does, by the model's state at that moment.
TEST(DuplicatesModel, ARestoreRescansOnlyAShownOrRunningIdenticalScan) {
    // One row of the table: the mode on show, the scan under way if there is one, and whether the
    // identical files are to be scanned again.
    struct Case {
        const char* name;
        Mode mode;
        std::optional<Mode> running;
        bool rescans;
    };
    for (const Case& each : {Case{"idle identical", Mode::identical, std::nullopt, true},
                             Case{"idle photos", Mode::similarPhotos, std::nullopt, false},
                             Case{"identical running", Mode::similarPhotos, Mode::identical, true},
                             Case{"photos running", Mode::identical, Mode::similarPhotos, false}}) {
        SCOPED_TRACE(each.name);
        World world;
        Scripted script;
        script.duplicates = {group("d1", {"/h/a", "/h/b"})};
        script.photos = {photoGroup("/h/p1", {"/h/p1", "/h/p2"})};
        DuplicatesModel model(world.context, world.ignoreList.get(), script.finders());
        // Starts the jobs directly, so a mode can be scanned without being shown. Afterwards both
        // modes have results that the restore could keep or drop.
        for (Mode mode : {Mode::similarPhotos, Mode::identical}) {
            model.job().start(model.scanAction(mode));
            ASSERT_TRUE(world.settled(model));
        }
        // Puts a result in place, so that its removal by the restore can be seen.
        model.setLastResult(CleanupResult());
        model.setMode(each.mode);
        *script.hold = true;
        if (each.running) {
            model.job().start(model.scanAction(*each.running));
            const QString progress = *each.running == Mode::identical
                                         ? QStringLiteral("Vergleiche Inhalte: 1 von 3")
                                         : QStringLiteral("Vergleiche Fotos: 2 von 5");
            // Makes sure the scan is inside its finder before the restore arrives; otherwise the
            // case would run as an idle one.
            ASSERT_TRUE(QmlHarness::waitFor([&] { return model.statusText() == progress; }));
        }
        // The new id tells a fresh list from the old one, which held d1.
        script.duplicates = {group("d2", {"/h/c", "/h/d"})};

        model.refreshAfterRestore();
        // Checked while the finders are still held: the old result goes at once, in all four
        // cases, and does not wait for a scan.
        EXPECT_FALSE(model.lastResult().has_value());
        *script.hold = false;
        ASSERT_TRUE(world.settled(model));
        // Where no rescan follows, the identical list is dropped and its mode counts as not
        // scanned, so no list from before the restore is left to act on.
        EXPECT_EQ(model.hasScanned().contains(Mode::identical), each.rescans);
        EXPECT_EQ(model.duplicates().empty() ? "" : model.duplicates().front().id, each.rescans ? "d2" : "");
        // The photo groups survive in each case, also when their own scan was running.
        EXPECT_EQ(model.photos().size(), 1u);
    }
}

} // namespace
} // namespace kestrane::ui
