// The storage overview and the large-files screen in a real window over a fixture home: what each
// shows before and after its first run, with screenshots under the build folder.
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/IsolatedText.h"
#include "app/storage/LargeFilesModel.h"
#include "app/storage/StorageModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QLocale>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storagetest::allocated;
using testing::QmlHarness;
using Date = std::chrono::system_clock::time_point;

// Searches from the window's content item each time it is called, so a polling caller also finds
// items the view creates later. The result may be null when nothing has that name yet; shows()
// counts on that, while tests that use the result directly first wait for the item.
QQuickItem* itemIn(const QmlHarness& harness, const QString& name) {
    return QmlHarness::itemBelow(harness.window()->contentItem(), name);
}

// Polls instead of looking once, because the view follows the model with a delay. An item that
// exists but is hidden counts as not shown, so this is stricter than a lookup with itemIn(). When
// the wait runs out the answer is false, which the tests turn into a fatal assertion before they
// read the item.
bool shows(const QmlHarness& harness, const QString& name) {
    return QmlHarness::waitFor([&] {
        QQuickItem* found = itemIn(harness, name);
        return found && found->isVisible();
    });
}

// Whether a picker shows its current choice whole: the text no wider than its field's room, once
// the window has laid out the new text.
bool showsWhole(QQuickItem* picker) {
    // Compares the width the text takes with the field's width less its two paddings. A field 200
    // wide with paddings of 12 and 28 has room for 160, so a text 161 wide does not fit.
    const auto whole = [picker] {
        auto* field = picker->property("contentItem").value<QQuickItem*>();
        // A picker without a content item counts as not whole, which keeps the wait below going
        // instead of reading through a null pointer.
        if (field == nullptr) return false;
        const qreal room = field->width() - field->property("leftPadding").toReal() -
                           field->property("rightPadding").toReal();
        return field->property("contentWidth").toReal() <= room;
    };
    // The wait only gives the layout up to a second to catch up. Its result is dropped and the
    // condition is evaluated once more, so a text that stays too wide costs that second and then
    // yields false.
    QmlHarness::waitFor(whole, 1s);
    return whole();
}

// The screenshot's name with the scale it was taken at, so a run at QT_SCALE_FACTOR=2 keeps both.
QString scaled(const QmlHarness& harness, const QString& name) {
    // At a ratio of 2 the name "x" becomes "x-scale2"; at 1 or below it stays "x". A plain %1
    // ignores the default locale, so 1.5 keeps its point even after the tests switch to German.
    const qreal ratio = harness.window()->devicePixelRatio();
    return ratio > 1 ? name + QStringLiteral("-scale%1").arg(ratio) : name;
}

TEST(StorageScreens, TheOverviewListsWhatGrewBetweenTwoMeasurements) {
    // The expected texts below are German, so the locale is set before the model and the view
    // exist. It is the default of the whole process and is not put back at the end of the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    storagetest::StorageWorld world;
    // The clock is shared: the reading below holds a copy of the pointer, so moving *now forward
    // changes the time the model sees without giving it new readings. It starts on 4 May 2026 at
    // 10:00 UTC, which matches the UTC calendar in the readings.
    auto now = std::make_shared<Date>(std::chrono::sys_days{std::chrono::year{2026} / 5 / 4} + 10h);
    // Fixed readings stand in for the machine's free space, access rights and system data, so the
    // screen shows the same on every computer.
    StorageReadings readings{.now = [now] { return *now; },
                             .freeSpace = [] { return std::optional<std::int64_t>(120'000'000'000); },
                             .fullAccess = [](const fs::path&) { return true; },
                             .systemData =
                                 [](std::stop_token) {
                                     // The two parts cover the two ways a value is shown: the
                                     // caches have a size and a true last field and are expected
                                     // as "mindestens ...", while the snapshots have no size at
                                     // all and are expected as "Nicht gemessen".
                                     return std::vector<SystemDataPart>{
                                         {"caches", "Caches", "Zwischenspeicher", 3'000'000'000, true},
                                         {"snapshots", "Schnappschüsse", "Lokal", std::nullopt, false}};
                                 },
                             .calendar = StorageHistory::Calendar{"UTC"}};
    StorageModel model(world.context, readings);
    QmlHarness harness;
    // A fatal assertion, since every later step reads items from the window that show() opens.
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Storage\nStorageView {}"),
                           {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(960, 720)),
              nullptr);
    ASSERT_TRUE(shows(harness, QStringLiteral("scanStart")));
    harness.screenshot(QStringLiteral("storage-1-start"));

    // In place before the first measurement, this file belongs to the baseline and must not count
    // as growth.
    allocated(world.home() / "A/base.bin", 30'000'256);
    const auto measure = [&] {
        // Measuring and reading the system parts are two separate states. Waiting for only one of
        // them could check the screen while the other is still filling it in.
        model.measure();
        return QmlHarness::waitFor([&] { return !model.isBusy() && !model.isReadingParts(); }, 30s);
    };
    ASSERT_TRUE(measure());
    // A single measurement has nothing to be compared with, so the view explains that instead of
    // listing changes.
    ASSERT_TRUE(shows(harness, QStringLiteral("firstStateText")));
    allocated(world.home() / "A/grown.bin", 150'003'712);
    *now += 26h;
    // The clock has moved 26 hours, so this measurement falls on 5 May at 12:00, another day and
    // another hour than the first.
    ASSERT_TRUE(measure());
    ASSERT_TRUE(shows(harness, QStringLiteral("change.A")));
    // Folder A went from 30,000,256 to 180,003,968 bytes. The row shows the difference,
    // 150,003,712 bytes, in decimal megabytes; the total would have read 180 MB.
    EXPECT_EQ(QmlHarness::itemBelow(itemIn(harness, QStringLiteral("change.A")), QStringLiteral("amount"))
                  ->property("text")
                  .toString(),
              QStringLiteral("+150 MB"));
    // Both dates in the long style, without a weekday ("4. Mai 2026, 10:00").
    const QString summary = itemIn(harness, QStringLiteral("summaryText"))->property("text").toString();
    // Day and time are matched by their digits only, while month, year and wording are fixed. The
    // pattern is anchored at the start but not at the end, so further text may follow the second
    // date.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^Benutzerordner am \d{1,2}\. Mai 2026, \d\d:\d\d und am )"
                                          R"(\d{1,2}\. Mai 2026, \d\d:\d\d\. )"))
            .match(summary)
            .hasMatch())
        << summary.toStdString();
    EXPECT_EQ(
        QmlHarness::itemBelow(itemIn(harness, QStringLiteral("part.snapshots")), QStringLiteral("partValue"))
            ->property("text")
            .toString(),
        QStringLiteral("Nicht gemessen"));
    // Only the beginning is checked, which leaves the way the figure itself is written open.
    EXPECT_TRUE(
        QmlHarness::itemBelow(itemIn(harness, QStringLiteral("part.caches")), QStringLiteral("partValue"))
            ->property("text")
            .toString()
            .startsWith(QStringLiteral("mindestens ")));
    harness.screenshot(QStringLiteral("storage-2-changes"));
}

// With three measurements the overview offers the two earlier ones to compare with; in the
// smallest window each date shows whole in the picker, the month of the longest name too.
TEST(StorageScreens, TheComparisonPickerShowsEveryEarlierDateWhole) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    storagetest::StorageWorld world;
    // Steps of 26 hours from here put the three measurements on 28, 29 and 30 September, at 10:00,
    // 12:00 and 14:00. All of them stay in the month with the long name, and no two share a date.
    auto now = std::make_shared<Date>(std::chrono::sys_days{std::chrono::year{2026} / 9 / 28} + 10h);
    StorageReadings readings{.now = [now] { return *now; },
                             .freeSpace = [] { return std::optional<std::int64_t>(120'000'000'000); },
                             .fullAccess = [](const fs::path&) { return true; },
                             .systemData = [](std::stop_token) { return std::vector<SystemDataPart>{}; },
                             .calendar = StorageHistory::Calendar{"UTC"}};
    StorageModel model(world.context, readings);
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Storage\nStorageView {}"),
                           {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 640)),
              nullptr);
    ASSERT_TRUE(shows(harness, QStringLiteral("scanStart")));
    // Each round adds a file before it measures and moves the clock only afterwards, so every
    // measurement has its own content and its own time.
    for (int day = 0; day < 3; ++day) {
        allocated(world.home() / "A" / ("day" + std::to_string(day) + ".bin"), 30'000'256 * (day + 1));
        model.measure();
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.isBusy() && !model.isReadingParts(); }, 30s));
        *now += 26h;
    }
    ASSERT_TRUE(shows(harness, QStringLiteral("comparePicker")));
    QQuickItem* picker = itemIn(harness, QStringLiteral("comparePicker"));
    const QStringList titles = model.earlierTitles();
    // Three measurements leave two earlier ones, as the latest is the one being compared. The
    // fatal check also keeps a wrong count from going on into the loop.
    ASSERT_EQ(titles.size(), 2);
    for (int position = 0; position < titles.size(); ++position) {
        // The position counts in the order of earlierTitles(), which the wait below confirms by
        // comparing the picker's text with the title at the same position.
        model.compareWith(position);
        // The picker must already show the new date; otherwise the width check could measure the
        // text of the previous one.
        ASSERT_TRUE(QmlHarness::waitFor(
            [&] { return !model.isBusy() && picker->property("displayText").toString() == titles[position]; },
            30s));
        EXPECT_TRUE(showsWhole(picker)) << titles[position].toStdString();
    }
    harness.screenshot(scaled(harness, QStringLiteral("storage-compare-picker-1000x640")));
    // The popup is reached as a plain QObject and opened by method name, so the test needs no C++
    // type for the picker.
    QMetaObject::invokeMethod(picker->property("popup").value<QObject*>(), "open");
    // Gives the opened list time to be drawn; without the pause the screenshot could catch it half
    // open or not at all.
    QTest::qWait(300);
    harness.screenshot(scaled(harness, QStringLiteral("storage-compare-picker-open-1000x640")));
}

// The large-files screen over a fixture home with German dates; files go in before the scan.
struct LargeFilesScreen {
    // The order of the members matters. Each one uses those above it, and they are destroyed from
    // the bottom up: the window goes before the model it shows, the model before the ignore list
    // it points to, and the temporary folders last.
    storagetest::StorageWorld world;
    // The settings live in a folder of their own, so the user's real settings stay out of the test
    // and the scanned home does not contain them.
    testing::TempDir settings{"settings"};
    UserDefaults defaults{settings.path() / "defaults.json"};
    IgnoreList ignoreList{defaults};
    // The scope holds a pointer to the ignore list, which therefore has to outlive the model.
    LargeFilesModel model{world.context, IgnoreScope{&ignoreList, IgnoreArea::largeFiles}};
    QmlHarness harness;

    // The body runs after all members are built, so the locale is in place when show() creates the
    // view, but not yet while the model is constructed.
    LargeFilesScreen() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Shows the screen at its start, before any scan.
    bool show(QSize size = QSize(1000, 700)) {
        // The start page is looked for only once the view has loaded; when show() returns null,
        // the second half is not evaluated.
        return harness.show(QStringLiteral("import Kestrane.Storage\nLargeFilesView {}"),
                            {{QStringLiteral("model"), QVariant::fromValue(&model)}}, size) != nullptr &&
               shows(harness, QStringLiteral("scanStart"));
    }
    // Starts the scan from the screen and waits for its list.
    bool scan() {
        // The click needs the button on the screen, so show() has to succeed before this is
        // called.
        harness.click(itemIn(harness, QStringLiteral("scanStartButton")));
        // Being idle alone would not do, since the model is idle before its first scan too;
        // hasScanned() tells the two apart.
        return QmlHarness::waitFor([&] { return model.hasScanned() && !model.isBusy(); }, 30s);
    }
};

TEST(StorageScreens, TheLargeFilesTableShowsTheFoundFilesAndTheFilterText) {
    LargeFilesScreen screen;
    QmlHarness& harness = screen.harness;
    LargeFilesModel& model = screen.model;
    // The files must be there before scan(), as the table shows what that scan found.
    allocated(screen.world.home() / "Movies/film.mov", 70'000'640);
    storagetest::lastOpened(allocated(screen.world.home() / "Documents/alt.zip", 55'001'088), 400);
    ASSERT_TRUE(screen.show());
    harness.screenshot(QStringLiteral("large-files-1-start"));
    ASSERT_TRUE(screen.scan());
    // A cell's name joins its column number and the file's name. Column 0 holds the check box and
    // column 1 the name; the folder is in column 2.
    ASSERT_TRUE(shows(harness, QStringLiteral("cell.1.film.mov")));
    ASSERT_TRUE(shows(harness, QStringLiteral("cell.4.alt.zip")));
    harness.click(
        QmlHarness::itemBelow(itemIn(harness, QStringLiteral("cell.0.film.mov")), QStringLiteral("check")));
    // Only the checked file counts: both together would be 125,001,728 bytes.
    EXPECT_EQ(model.selectedSize(), 70'000'640);
    EXPECT_TRUE(itemIn(harness, QStringLiteral("trashButton"))->isEnabled());
    harness.screenshot(QStringLiteral("large-files-2-list"));

    // The filter is copied, changed in one field and set again, so its other fields keep their
    // values.
    FileFilter filter = model.filter();
    // One billion bytes is above both files, which leaves the table with no rows.
    filter.minimumSize = 1'000'000'000;
    model.setFilter(filter);
    ASSERT_TRUE(shows(harness, QStringLiteral("emptyState")));
    // film.mov was checked before the filter hid it, so this also holds that a selection the user
    // can no longer see does not keep the button enabled.
    EXPECT_FALSE(itemIn(harness, QStringLiteral("trashButton"))->isEnabled());
    harness.screenshot(QStringLiteral("large-files-3-filtered"));
}

// In the smallest window, the filter's pickers are as wide as their longest choice: whichever
// size or age is chosen shows whole ("In der letzten Woche", not "In der letzten Wo…").
TEST(StorageScreens, TheFilterPickersShowEveryChoiceWhole) {
    LargeFilesScreen screen;
    QmlHarness& harness = screen.harness;
    allocated(screen.world.home() / "Movies/film.mov", 70'000'640);
    ASSERT_TRUE(screen.show(QSize(1000, 640)));
    ASSERT_TRUE(screen.scan());
    ASSERT_TRUE(shows(harness, QStringLiteral("filterBar")));
    // The filter is taken from the view as a QObject and driven by property name, so the pickers
    // react just as they do to the view's own filter.
    auto* filter = itemIn(harness, QStringLiteral("filterBar"))->property("filter").value<QObject*>();
    ASSERT_NE(filter, nullptr);

    // Ties a picker to the filter property behind it, with the options it offers and the step that
    // turns an option into the property's value.
    struct Picker {
        const char* name;
        const char* property;
        std::function<QVariant(const QVariant&)> value;
        QVariantList options;
    };
    // The options are read from the filter and not written out here, so a choice added there is
    // checked as well. Size options are the values themselves; age options are maps that carry
    // theirs under "value".
    const std::vector<Picker> pickers = {
        {"sizePicker", "minimumSize", [](const QVariant& option) { return option; },
         filter->property("sizeOptions").toList()},
        {"agePicker", "age",
         [](const QVariant& option) { return option.toMap().value(QStringLiteral("value")); },
         filter->property("ageOptions").toList()},
    };
    for (const Picker& picker : pickers) {
        QQuickItem* shown = itemIn(harness, QString::fromLatin1(picker.name));
        ASSERT_NE(shown, nullptr) << picker.name;
        // Without this, an empty list would skip the inner loop and the test would pass without
        // having checked a choice.
        ASSERT_FALSE(picker.options.empty()) << picker.name;
        for (const QVariant& option : picker.options) {
            filter->setProperty(picker.property, picker.value(option));
            // Not fatal, so one choice that is cut off does not hide the results of those after
            // it.
            EXPECT_TRUE(showsWhole(shown))
                << picker.name << ": " << shown->property("displayText").toString().toStdString();
        }
    }
    // The longest age chosen, and the picker's list open.
    filter->setProperty("age", QStringLiteral("lastWeek"));
    QQuickItem* age = itemIn(harness, QStringLiteral("agePicker"));
    harness.screenshot(scaled(harness, QStringLiteral("large-files-pickers-1000x640")));
    QMetaObject::invokeMethod(age->property("popup").value<QObject*>(), "open");
    QTest::qWait(300);
    harness.screenshot(scaled(harness, QStringLiteral("large-files-age-picker-open-1000x640")));
}

// The visible text item below `root` whose text satisfies `matches`.
QQuickItem* textBelow(QQuickItem* root, const std::function<bool(const QString&)>& matches) {
    // Accepting null lets callers pass the result of itemIn() straight in.
    if (root == nullptr) return nullptr;
    // Visibility in Qt Quick includes the parents, so text in a hidden branch is never returned.
    // The class is compared by name because QQuickText has no public header.
    if (root->isVisible() && root->inherits("QQuickText") && matches(root->property("text").toString()))
        return root;
    // Searches depth first and in child order, so the first match wins when several texts qualify.
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = textBelow(child, matches)) return found;
    return nullptr;
}

// File names are shown as written, in the row and in the path tooltip: markup stays text, and a
// newline, a direction mark or a name of the longest length keeps the row to its single line.
TEST(StorageScreens, TheLargeFilesTableShowsHostileNamesAsWritten) {
    LargeFilesScreen screen;
    QmlHarness& harness = screen.harness;
    const fs::path home = screen.world.home();
    // Made at its full length: GCC 12's -Warray-bounds misreads a long string grown by +.
    std::string longName(255, 'n');
    // Replaces the last four letters, positions 251 to 254, so the length stays at 255, the limit
    // for one name on the usual Linux file systems.
    longName.replace(251, 4, ".mov");
    ASSERT_EQ(longName.size(), 255U);
    // U+202E makes the text after it run from right to left: "vom.exe" would be read as "exe.mov",
    // a program looking like a film.
    const std::vector<std::string> names = {"<b>fett<b>.mov", "<img src=x>.mov", "\u202Evom.exe",
                                            "zwei\nZeilen.mov", longName};
    // All files have the same size, so the rows differ only in their names and folders.
    constexpr std::int64_t size = 50'003'968;
    allocated(home / "Movies/film.mov", size);
    for (const std::string& name : names)
        allocated(home / "Movies" / name, size);
    // A folder name with a newline in the folder column.
    allocated(home / "Documents/zwei\nZeilen/ordner.mov", size);
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(screen.scan());
    ASSERT_TRUE(shows(harness, QStringLiteral("cell.1.film.mov")));
    // Asks for an exact match, so a name that was escaped, shortened or stripped of a character in
    // the text property comes back as null.
    const auto nameText = [&](const QString& name) {
        return textBelow(itemIn(harness, QStringLiteral("cell.1.") + name),
                         [&](const QString& text) { return text == name; });
    };
    // The ordinary name sets the height that every other row is compared with.
    QQuickItem* plainName = nameText(QStringLiteral("film.mov"));
    ASSERT_NE(plainName, nullptr);

    std::vector<std::string> rows = names;
    // This file has a harmless name; it joins the loop for the newline in its folder.
    rows.emplace_back("ordner.mov");
    for (const std::string& each : rows) {
        const QString name = QString::fromStdString(each);
        SCOPED_TRACE(each);
        QQuickItem* text = nameText(name);
        ASSERT_NE(text, nullptr);
        // Qt's default format guesses from the content and would render the <b> names as bold
        // text.
        EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
        // The line count catches a newline that breaks the row, and the height below catches a
        // text that grows in some other way.
        EXPECT_EQ(text->property("lineCount").toInt(), 1);
        EXPECT_EQ(text->height(), plainName->height());
        QQuickItem* folderCell = itemIn(harness, QStringLiteral("cell.2.") + name);
        ASSERT_NE(folderCell, nullptr);
        // Any text will do here, so the first visible one in the folder cell is taken.
        QQuickItem* folder = textBelow(folderCell, [](const QString&) { return true; });
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(folder->property("lineCount").toInt(), 1)
            << folder->property("text").toString().toStdString();

        // The tooltip over the name holds the whole path, as written, each name set apart.
        QTest::mouseMove(harness.window(), text->mapToScene(QPointF(4, text->height() / 2)).toPoint());
        QQuickItem* tip = nullptr;
        // The tooltip marks off each name, so the expected ending is built with the same helper
        // and not from the bare name.
        const QString shownName = IsolatedText::name(name);
        // The tooltip appears some time after the pointer arrives. The lambda leaves the item it
        // found in tip, which is read right after the wait.
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            tip = textBelow(harness.window()->contentItem(), [&](const QString& shown) {
                return shown.endsWith(QLatin1Char('/') + shownName);
            });
            return tip != nullptr;
        }));
        EXPECT_EQ(tip->property("textFormat").toInt(), Qt::PlainText);
        if (each.starts_with("<b>")) harness.screenshot(QStringLiteral("large-files-markup-name"));
        // Takes the pointer off the row and waits until the tooltip is gone, so the next round
        // starts without the old one on the screen.
        QTest::mouseMove(harness.window(), QPoint(2, 2));
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            return textBelow(harness.window()->contentItem(), [&](const QString& shown) {
                       return shown.endsWith(QLatin1Char('/') + shownName);
                   }) == nullptr;
        }));
    }
}

} // namespace
} // namespace kestrane::ui
