/*
 * Follows the file filter from its rules up to the controls that edit it. The plain FileFilter and
 * ListSelection tests pass in tables of small values and need no window. The model test then
 * changes a filter through text names and counts the change signals, and the last three tests load
 * QML controls in a harness window, act on them by click, key or property, and read the result
 * back from the model or the control. The lists of files are made up in memory, so no file on disk
 * is touched.
 */
#include "app/kit/FileFilter.h"
#include "app/kit/FileFilterModel.h"
#include "app/kit/ListSelection.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using kestrane::FileKind;
using kestrane::FileKinds;
using kestrane::testing::QmlHarness;
using kestrane::ui::FileFilter;
using kestrane::ui::FileFilterModel;
using kestrane::ui::ListSelection;
using kestrane::ui::SelectionState;
using Age = FileFilter::Age;
using ListState = FileFilter::ListState;
using namespace std::chrono_literals;

constexpr auto day = std::chrono::hours(24);

// The defaults let a case name just what it tests: {"a"} is a 1000-byte document with no last
// opened date.
struct File {
    std::string id;
    std::int64_t size = 1000;
    FileKind kind = FileKind::document;
    std::optional<FileFilter::Clock::time_point> lastOpened;
};

// The filter that holds nothing back: no minimum size, no age limit, each kind allowed, selection
// ignored. Tests narrow it one field at a time, and the model test expects a new model to start
// with an equal one.
FileFilter everything() {
    return FileFilter{0, Age::any, {FileKinds::allCases.begin(), FileKinds::allCases.end()}, false};
}

TEST(FileFilter, AgeTestsTheLastOpenedDateAgainstTheCutoff) {
    // Read once and passed to each check, so the distances in the table are exact however long the
    // test runs.
    const auto now = FileFilter::Clock::now();
    struct Case {
        Age age;
        std::optional<FileFilter::Clock::time_point> lastOpened;
        bool passes;
    };
    // lastWeek asks for a recent opening, while week, month, halfYear and year ask for one longer
    // ago. A file with no date therefore passes week and fails lastWeek. The pairs lie a day or so
    // on either side of each cutoff, such as 31 and 29 days for a month; the cutoff itself is not
    // pinned down.
    const std::vector<Case> cases = {
        {Age::week, now - 8 * day, true},       {Age::week, now - 6 * day, false},
        {Age::week, std::nullopt, true},        {Age::lastWeek, now - 8 * day, false},
        {Age::lastWeek, now - 6 * day, true},   {Age::lastWeek, std::nullopt, false},
        {Age::month, now - 31 * day, true},     {Age::month, now - 29 * day, false},
        {Age::halfYear, now - 183 * day, true}, {Age::halfYear, now - 181 * day, false},
        {Age::year, now - 366 * day, true},     {Age::year, now - 364 * day, false},
        {Age::any, std::nullopt, true},         {Age::any, now + day, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FileFilter::toString(c.age)));
        EXPECT_EQ(FileFilter::passes(c.age, c.lastOpened, now), c.passes);
    }
}

TEST(FileFilter, ApplyKeepsOrderAndTestsSizeKindAndSelection) {
    const std::vector<File> files = {{"a", 1000, FileKind::video},
                                     {"b", 999, FileKind::video},
                                     {"c", 5000, FileKind::archive},
                                     {"d", 2000, FileKind::image},
                                     {"e", 1000, FileKind::audio}};
    const std::set<std::string> selected = {"c", "e", "b"};
    // Joins the ids of the kept files in the order apply returns them, so one string comparison
    // checks both the choice and the order.
    auto visible = [&](const FileFilter& filter) {
        const auto kept = filter.apply(files, [&](const File& f) {
            return FileFilter::Facts{f.size, f.kind, f.lastOpened, selected.contains(f.id)};
        });
        std::string ids;
        for (const auto& f : kept)
            ids += f.id;
        return ids;
    };
    // Each step below narrows the same filter further, so the order of the steps matters to the
    // expected ids.
    FileFilter filter = everything();
    filter.minimumSize = 1000;
    EXPECT_EQ(visible(filter), "acde") << "exactly the minimum passes, one byte less does not";
    filter.kinds.erase(FileKind::archive);
    EXPECT_EQ(visible(filter), "ade");
    // Of the selected c, e and b, c is already out by its kind and b by its size, which leaves e.
    filter.onlySelected = true;
    EXPECT_EQ(visible(filter), "e");
    // An empty set of kinds lets nothing through; it does not mean "no restriction".
    filter.kinds.clear();
    EXPECT_EQ(visible(filter), "");
}

TEST(FileFilter, ListStateTellsWhyNothingShows) {
    const std::vector<File> files = {{"a"}, {"b"}};
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<File> visible;
        bool onlySelected;
        std::set<std::string> selected;
        ListState expected;
    };
    // The first matching reason wins: an empty list comes before the filter, and anything visible
    // before the selection. With onlySelected on, the answer then depends on whether a listed file
    // is selected: b is listed and gives selectedHidden, x is not and gives noneSelected.
    const std::vector<Case> cases = {
        {"no files, whatever the filter", {}, {}, true, {"a"}, ListState::noFiles},
        {"something passes", files, {files[0]}, true, {}, ListState::showing},
        {"all filtered", files, {}, false, {"a"}, ListState::allFiltered},
        {"only selected, none selected", files, {}, true, {}, ListState::noneSelected},
        {"only selected, selection filtered away", files, {}, true, {"b"}, ListState::selectedHidden},
        {"selection of other files does not count", files, {}, true, {"x"}, ListState::noneSelected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The visible files come from the table and not from apply, so the filter's other fields
        // can stay wide open even in the cases where nothing shows.
        FileFilter filter = everything();
        filter.onlySelected = c.onlySelected;
        EXPECT_EQ(
            filter.listState(c.files, c.visible, [&](const File& f) { return c.selected.contains(f.id); }),
            c.expected);
    }
    EXPECT_EQ(FileFilter::text(ListState::noFiles), std::nullopt);
    EXPECT_EQ(FileFilter::text(ListState::showing), std::nullopt);
    EXPECT_EQ(FileFilter::text(ListState::allFiltered),
              "Keine Datei passt zu den Filtern. Ändere Größe, Zuletzt geöffnet oder Art.");
    EXPECT_EQ(FileFilter::text(ListState::noneSelected), "Ausgewählte Dateien werden hier erscheinen.");
    EXPECT_EQ(FileFilter::text(ListState::selectedHidden),
              "Die ausgewählten Dateien sind durch Größe, Zuletzt geöffnet oder Art verborgen. Ändere diese "
              "Filter, "
              "um sie zu sehen.");
}

TEST(FileFilter, AgeNamesAndTitles) {
    const std::vector<std::pair<Age, const char*>> titles = {
        {Age::any, "Beliebig"},       {Age::lastWeek, "In der letzten Woche"}, {Age::week, "Über 1 Woche"},
        {Age::month, "Über 1 Monat"}, {Age::halfYear, "Über 6 Monate"},        {Age::year, "Über 1 Jahr"}};
    for (const auto& [age, title] : titles) {
        EXPECT_EQ(FileFilter::title(age), title);
        // Names must survive the round trip, since the model takes an age as text.
        EXPECT_EQ(FileFilter::ageFromString(FileFilter::toString(age)), age);
    }
    EXPECT_EQ(FileFilter::ageFromString("fortnight"), std::nullopt);
    EXPECT_EQ(FileFilter::toString(Age::halfYear), "halfYear");
}

TEST(ListSelection, StateCountsOnlyListedSelections) {
    // The first set holds the ids that can be selected, the second all listed ids; c is listed but
    // cannot be selected.
    const ListSelection<std::string> list{{"a", "b"}, {"a", "b", "c"}};
    const ListSelection<std::string> nothingSelectable{{}, {"a", "b", "c"}};
    struct Case {
        const ListSelection<std::string>* list;
        std::set<std::string> selected;
        SelectionState expected;
    };
    // "All" needs each selectable id, with or without c. A selected id that is only listed still
    // gives "some", and unlisted ids such as x count for nothing. With nothing selectable the
    // state does not become "all", even though the empty set is trivially covered.
    const std::vector<Case> cases = {
        {&list, {}, SelectionState::none},
        {&list, {"c"}, SelectionState::some},
        {&list, {"a", "b"}, SelectionState::all},
        {&list, {"a", "b", "c"}, SelectionState::all},
        {&list, {"x"}, SelectionState::none},
        {&list, {"a", "x"}, SelectionState::some},
        {&nothingSelectable, {"a"}, SelectionState::some},
        {&nothingSelectable, {"x"}, SelectionState::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.list->state(c.selected), c.expected) << c.selected.size();
    EXPECT_EQ(kestrane::ui::title(SelectionState::none), "Keine");
    EXPECT_EQ(kestrane::ui::title(SelectionState::some), "Einige");
    EXPECT_EQ(kestrane::ui::title(SelectionState::all), "Alle");
}

TEST(FileFilterModel, ControlsWriteStraightThrough) {
    FileFilterModel model;
    QSignalSpy changed(&model, &FileFilterModel::filterChanged);
    EXPECT_EQ(model.filter(), everything());

    model.setAge(QStringLiteral("month"));
    // An unknown name is ignored, so the month set before it stays.
    model.setAge(QStringLiteral("no such age"));
    EXPECT_EQ(model.filter().age, Age::month);
    for (FileKind kind : FileKinds::allCases)
        model.setKind(QString::fromUtf8(FileKinds::toString(kind)), false);
    EXPECT_TRUE(model.filter().kinds.empty());
    EXPECT_TRUE(model.kinds().isEmpty());
    model.setMinimumSize(100'000'000);
    model.setOnlySelected(true);
    // The month, the size and the selection switch account for three; the rest come from switching
    // off the kinds, so a new entry in FileKinds::allCases changes this total.
    EXPECT_EQ(changed.count(), 9);

    EXPECT_EQ(model.sizeTitle(0), QStringLiteral("Beliebig"));
    // Sizes are decimal, with 1,000,000 bytes to the MB, and use the German decimal comma.
    EXPECT_EQ(model.sizeTitle(1'500'000), QStringLiteral("1,5 MB"));
}

TEST(FileFilterBar, ShowsAndEditsTheFilter) {
    // Declared before the harness so that it is destroyed after it: the loaded control holds a
    // pointer to this model.
    FileFilterModel model;
    model.setSizeOptions({QVariant::fromValue<qint64>(0), QVariant::fromValue<qint64>(10'000'000),
                          QVariant::fromValue<qint64>(100'000'000)});
    // Matches the second option, which is the one the picker has to show as "10 MB" once loaded.
    model.setMinimumSize(10'000'000);
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nFileFilterBar {}"),
                           {{QStringLiteral("filter"), QVariant::fromValue(static_cast<QObject*>(&model))}},
                           QSize(760, 110)),
              nullptr);
    QObject* sizePicker = harness.find(QStringLiteral("sizePicker"));
    ASSERT_NE(sizePicker, nullptr);
    EXPECT_EQ(sizePicker->property("displayText").toString(), QStringLiteral("10 MB"));
    QObject* kindBoxes = harness.find(QStringLiteral("kindBoxes"));
    ASSERT_NE(kindBoxes, nullptr);
    QQuickItem* imageBox = nullptr;
    // Boxes are reached by index, so this depends on the order of the kinds; the text check below
    // confirms that index 2 is the image box.
    QMetaObject::invokeMethod(kindBoxes, "itemAt", Q_RETURN_ARG(QQuickItem*, imageBox), Q_ARG(int, 2));
    ASSERT_NE(imageBox, nullptr);
    EXPECT_EQ(imageBox->property("text").toString(), QStringLiteral("Bilder"));
    harness.screenshot(QStringLiteral("kit-file-filter-bar"));

    harness.click(imageBox, QPointF(10, imageBox->height() / 2));
    EXPECT_FALSE(model.filter().kinds.contains(FileKind::image));
    // Tests the other direction after the user's own click: the box must still follow the model
    // when the kind is switched back on from outside.
    model.setKind(QStringLiteral("image"), true);
    EXPECT_TRUE(imageBox->property("checked").toBool());
}

TEST(SearchField, ReportsEveryKeystrokeAndFollowsTheBoundText) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\n"
                                          "SearchField { property var log: []; prompt: \"Suchen\"\n"
                                          "  onEdited: t => { log.push(t); boundText = t } }"),
                           {}, QSize(260, 40)),
              nullptr);
    QObject* field = harness.root();
    // Key events sent to the window go to the item with active focus, so without this the field
    // would get none of them.
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    for (char key : std::string("abc"))
        QTest::keyClick(harness.window(), key);
    // Each edit is logged and written back to boundText, so typing also runs through the binding;
    // the log would show extra entries if that write counted as an edit.
    EXPECT_EQ(field->property("log").toStringList(), (QStringList{"a", "ab", "abc"}));
    EXPECT_EQ(field->property("boundText").toString(), QStringLiteral("abc"));

    field->setProperty("boundText", QStringLiteral("xyz"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("xyz"));
    // The same text again leaves the field as it is: the cursor stays where the user put it.
    field->setProperty("cursorPosition", 1);
    // This write does change the text, from "xyz" to "xy", and may move the cursor. The cursor is
    // therefore put back to 1, so that only the equal write after it is tested.
    field->setProperty("boundText", QStringLiteral("xy"));
    field->setProperty("cursorPosition", 1);
    field->setProperty("boundText", QStringLiteral("xy"));
    EXPECT_EQ(field->property("cursorPosition").toInt(), 1);
    EXPECT_EQ(field->property("log").toStringList().size(), 3) << "setting the text is no edit";
}

TEST(SelectionControl, MenuEntriesFollowStateAndCanSelectAll) {
    struct Case {
        const char* state;
        bool canSelectAll;
        bool selectAll;
        bool deselectAll;
        const char* label;
    };
    // Selecting all is offered when it is allowed and not yet done, deselecting as soon as
    // anything is selected. The last row shows that canSelectAll = false blocks only the first
    // entry.
    const std::vector<Case> cases = {
        {"none", true, true, false, "Auswählen: Keine"},
        {"some", true, true, true, "Auswählen: Einige"},
        {"all", true, false, true, "Auswählen: Alle"},
        {"some", false, false, true, "Auswählen: Einige"},
    };
    for (const auto& c : cases) {
        // The state "some" occurs twice, so the suffix tells the two cases apart in a failure
        // message.
        SCOPED_TRACE(std::string(c.state) + (c.canSelectAll ? "" : " without select all"));
        QmlHarness harness;
        ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nSelectionBar { list: \"files\" }"),
                               {{QStringLiteral("selectionState"), QString::fromUtf8(c.state)},
                                {QStringLiteral("canSelectAll"), c.canSelectAll}},
                               QSize(300, 40)),
                  nullptr);
        QObject* control = harness.find(QStringLiteral("selection.files"));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(c.label));
        // It opens a menu, and shows a menu's mark after its text.
        QQuickItem* mark =
            QmlHarness::itemBelow(harness.window()->contentItem(), QStringLiteral("selectionMenuMark"));
        ASSERT_TRUE(mark != nullptr && mark->isVisible());
        auto* button = qobject_cast<QQuickItem*>(control);
        // Both edges of the mark are mapped into the button's coordinates: the left one must lie
        // past the middle, the right one must not stick out.
        EXPECT_GT(mark->mapToItem(button, QPointF(0, 0)).x(), button->width() / 2);
        EXPECT_LE(mark->mapToItem(button, QPointF(mark->width(), 0)).x(), button->width());
        // The entries are read without opening the menu, so their enabled state has to be right
        // beforehand.
        EXPECT_EQ(harness.find(QStringLiteral("selectAllItem"))->property("enabled").toBool(), c.selectAll);
        EXPECT_EQ(harness.find(QStringLiteral("deselectAllItem"))->property("enabled").toBool(),
                  c.deselectAll);
    }
}

} // namespace
