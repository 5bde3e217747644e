// The Vezod Edav overview over a fixture home and the workspace's junk model:
// the states of its left column, its figures, a whole run in a real window, and
// cancelling.
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/Counts.h"
#include "app/shell/VezodEdavViewState.h"
#include "app/shell/Workspace.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/ByteCount.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using kestrane::testing::QmlHarness;
using kestrane::testing::TempDir;

// Items made by repeaters have no object parent to search, so the item tree is
// walked.
QQuickItem* itemBelow(QQuickItem* root, const QString& name) {
    // Searches depth first and returns the first match in child order. A null root is returned as
    // it is, so the result is null both for a missing root and for a name that is not found.
    if (root == nullptr || root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemBelow(child, name)) return found;
    return nullptr;
}

// Uses the app's own formatter, so the tests check which number is shown and do not depend on how
// sizes are written.
QString bytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

// A home with selected-by-default caches and logs of two apps, a system root with the malware
// rules, a context that reads no process of this machine, settings in a temporary folder and a
// workspace over all of it.
class VezodEdavViewTest : public ::testing::Test {
protected:
    // The order of these members matters: the workspace is declared after the folders, the store
    // and the settings it works on, and is therefore destroyed before them.
    testing::MacTree home{testing::MacTree::Kind::home};
    testing::MacTree root{testing::MacTree::Kind::systemRoot};
    TempDir dir;
    UserDefaults store{dir.path() / "defaults.json"};
    AppSettings settings{store, [] { return std::optional<std::int64_t>(256'000'000'000); },
                         [] { return AppSettings::junkCategories(); }};
    std::unique_ptr<Workspace> workspace;
    // Sum of the files laid below: 300'000 + 120'000 + 4'000 = 424'000 bytes.
    std::int64_t junkSize = 0;

    VezodEdavViewTest() {
        for (const auto& [rel, size] : std::vector<std::pair<std::string, std::uintmax_t>>{
                 {"Library/Caches/com.example.writer/data.bin", 300'000},
                 {"Library/Caches/com.example.mail/index.db", 120'000},
                 {"Library/Logs/com.example.writer/run.log", 4'000}}) {
            home.sizedFile(rel, size);
            junkSize += static_cast<std::int64_t>(size);
        }
        // Exactly one rule, which is where the count of 1 in the protection figure comes from. It
        // matches any file containing the marker text, which the threat test later writes into the
        // downloads.
        root.file(
            "Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.yara",
            "rule Marker { strings: $m = \"EVIL-MARKER\" condition: $m }");
    }

    // Separate from the constructor so that a test can still change the folders before the
    // workspace is made, as the protection test does with the rules.
    void build() { workspace = std::make_unique<Workspace>(context(), settings); }

    // Each path points into the fixture's folders, and the services that are not needed are null.
    // The cleaner's callback ignores its entry and returns no path, so it moves nothing.
    ScanContext context() const {
        SafetyPolicy policy(home.root(), std::vector<fs::path>{}, std::nullopt, {});
        ScanContext made{
            .home = home.root(),
            .systemRoot = root.root(),
            .cleaner =
                Cleaner(policy, [](const HeldEntry&) -> std::optional<fs::path> { return std::nullopt; }),
            .history = nullptr,
            .iCloud = nullptr,
            .extensionSystem = nullptr,
        };
        // An empty list of running apps keeps the result independent of whatever is open on the
        // machine running the tests.
        made.runningApps = RunningApps::only({});
        return made;
    }

    // Finds a figure by its module. A missing one gives an empty map whose values read as false or
    // empty, so a test that expects such a value should also check one that only a present figure
    // has.
    static QVariantMap figureOf(const QVariantMap& state, const QString& module) {
        for (const QVariant& figure : state.value(QStringLiteral("figures")).toList())
            if (figure.toMap().value(QStringLiteral("module")) == module) return figure.toMap();
        return {};
    }
    static QVariantMap junkFigure(const QVariantMap& state) {
        return figureOf(state, QStringLiteral("systemJunk"));
    }
};

TEST_F(VezodEdavViewTest, ChoosesTheAreasOffNoticeFromTheSettings) {
    // Every category id, for the case in which the junk area is on but has nothing left to look
    // for.
    std::set<std::string> allJunk;
    for (const auto& category : AppSettings::junkCategories())
        allJunk.insert(category.id);
    const QString onlyJunk = QStringLiteral("Für Vezod Edav ist nur der Systemmüll gewählt, und dort "
                                            "sind alle Kategorien abgewählt. Wähle unter "
                                            "\"Scan\" einen weiteren Bereich oder eine Kategorie.");
    const QString allOff = QStringLiteral("Alle Bereiche für Vezod Edav sind in den Einstellungen "
                                          "abgewählt. Wähle unter \"Scan\" mindestens einen "
                                          "Bereich.");
    struct Case {
        std::set<AppArea> disabledAreas;
        std::set<std::string> disabledJunk;
        QString column;
        QString text;
    };
    // Two ways of having nothing to check, each with its own text: all areas off, or junk as the
    // only area left with all its categories off. The last case turns everything on again and must
    // bring the intro back.
    const std::vector<Case> cases{
        {{AppArea::systemJunk, AppArea::protection, AppArea::updates},
         {},
         QStringLiteral("areasOff"),
         allOff},
        {{AppArea::protection, AppArea::updates}, allJunk, QStringLiteral("areasOff"), onlyJunk},
        {{},
         {},
         QStringLiteral("intro"),
         VezodEdavViewState::scanIntro(
             {QStringLiteral("systemJunk"), QStringLiteral("protection"), QStringLiteral("updates")})},
    };
    build();
    // One state object serves all cases, so each round also shows that changed settings are picked
    // up without setting the workspace again.
    VezodEdavViewState state;
    state.setWorkspace(workspace.get());
    for (const Case& c : cases) {
        // Both settings are written in every round, even when empty, so nothing carries over from
        // the case before.
        settings.setDisabledVezodEdavAreas(c.disabledAreas);
        settings.setDisabledJunkCategories(c.disabledJunk);
        const QVariantMap s = state.state();
        EXPECT_EQ(s.value(QStringLiteral("column")).toString(), c.column) << c.text.toStdString();
        EXPECT_EQ(s.value(QStringLiteral("text")).toString(), c.text);
        // No area to check offers no scan and no bar button.
        if (c.column == QStringLiteral("areasOff")) {
            EXPECT_TRUE(s.value(QStringLiteral("figures")).toList().isEmpty());
            EXPECT_EQ(s.value(QStringLiteral("barButton")).toString(), QString());
        }
    }
}

TEST_F(VezodEdavViewTest, IntroNamesTheAreasARunChecks) {
    QStringList full;
    // The length is passed along because the name comes with its own size, so no terminating zero
    // is relied on.
    for (AppArea area : VezodEdavRun::vezodEdavAreas())
        full.append(QString::fromUtf8(toString(area).data(), qsizetype(toString(area).size())));
    // The expected sentence follows the areas a run covers: with all of them chosen the intro uses
    // a fixed sentence, with fewer it lists their names after a colon.
    const QString fullText = full.contains(QStringLiteral("protection"))
                                 ? QStringLiteral("Ein Scan prüft Müll, Bedrohungen und Updates. "
                                                  "Entfernt wird erst, wenn du es bestätigst.")
                                 : QStringLiteral("Ein Scan prüft Müll und Updates. Entfernt wird "
                                                  "erst, wenn du es bestätigst.");
    EXPECT_EQ(VezodEdavViewState::scanIntro(full), fullText);
    EXPECT_EQ(VezodEdavViewState::scanIntro({QStringLiteral("systemJunk")}),
              QStringLiteral("Ein Scan prüft: Systemmüll. Entfernt wird erst, "
                             "wenn du es bestätigst."));
    const QString two =
        VezodEdavViewState::scanIntro({QStringLiteral("systemJunk"), QStringLiteral("updates")});
    // Only the beginning and the end are compared, which leaves the wording between the two names
    // open.
    EXPECT_TRUE(two.startsWith(QStringLiteral("Ein Scan prüft: Systemmüll")));
    EXPECT_TRUE(two.contains(QStringLiteral("Updates. Entfernt wird erst, wenn du es bestätigst.")));
}

TEST_F(VezodEdavViewTest, RunsItsAreasAndShowsTheFigures) {
    build();
    CleanupModel* junk = workspace->junk();
    QmlHarness h;
    h.show(QStringLiteral("import Kestrane.Shell\nVezodEdavView {}"),
           {{QStringLiteral("workspace"), QVariant::fromValue(workspace.get())}}, QSize(960, 640));
    QObject* view = h.root();
    // The signal is looked up by its text because the view is known here only as a QObject,
    // without a C++ class whose member could be named.
    QSignalSpy requested(view, SIGNAL(areaRequested(QString)));
    // These helpers read the view anew on each call, which the waits below need in order to see
    // the state change.
    auto state = [&] { return view->property("info").toMap(); };
    auto text = [&](const QString& name) { return h.find(name)->property("text").toString(); };
    auto visible = [&](const QString& name) { return h.find(name)->property("visible").toBool(); };

    // Nothing scanned yet: the intro and figures not yet checked; areas that do not run here
    // have no figure at all.
    EXPECT_EQ(text(QStringLiteral("caption")), QStringLiteral("Bereit für den Scan"));
    EXPECT_TRUE(visible(QStringLiteral("startScan")));
    EXPECT_FALSE(visible(QStringLiteral("barButton")));
    EXPECT_EQ(junkFigure(state()).value(QStringLiteral("accessibleValue")).toString(),
              QStringLiteral("Noch nicht geprüft"));
    EXPECT_EQ(state().value(QStringLiteral("figures")).toList().size(), 3);
    h.screenshot(QStringLiteral("overview-1-start"));

    // Called by name, since the method belongs to the QML view and is not known to C++.
    QMetaObject::invokeMethod(view, "startScan");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return state().value(QStringLiteral("running")).toBool(); }));
    // Junk is the first area of a run, so its step text is the caption while the scan begins.
    EXPECT_EQ(text(QStringLiteral("caption")), QStringLiteral("Suche Müll ..."));
    EXPECT_EQ(state().value(QStringLiteral("title")).toString(), QStringLiteral("Einen Moment."));
    EXPECT_FALSE(visible(QStringLiteral("startScan")));
    EXPECT_EQ(h.find(QStringLiteral("barButton"))->property("text").toString(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(junkFigure(state()).value(QStringLiteral("accessibleValue")).toString(),
              QStringLiteral("Wird geprüft"));

    // The headline column appears only after the run has ended with a result, so this single wait
    // covers all three areas.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return state().value(QStringLiteral("column")).toString() == QStringLiteral("headline"); },
        std::chrono::seconds(20)));
    // Taken from the model and used for the expected texts below. Only a lower bound is checked
    // against the 424'000 bytes laid, because the model may count more than the plain file
    // contents.
    const std::int64_t selected = junk->vezodEdavSelectedSize();
    EXPECT_GE(selected, junkSize);
    EXPECT_EQ(text(QStringLiteral("caption")), QStringLiteral("Scan abgeschlossen"));
    EXPECT_EQ(h.find(QStringLiteral("barButton"))->property("text").toString(),
              QStringLiteral("Erneut scannen"));
    // The updates figure: the report's summary (no app folder, no Homebrew here), and where the
    // check looks while nothing failed.
    for (const QVariant& entry : state().value(QStringLiteral("figures")).toList()) {
        const QVariantMap updates = entry.toMap();
        // Skips the other figures; the checks below apply to the updates figure alone.
        if (updates.value(QStringLiteral("module")) != QStringLiteral("updates")) continue;
        EXPECT_TRUE(updates.value(QStringLiteral("isDone")).toBool());
        EXPECT_EQ(updates.value(QStringLiteral("value")).toString(), QStringLiteral("Alles aktuell"));
        EXPECT_EQ(updates.value(QStringLiteral("detail")).toString(),
                  QStringLiteral("App Store, Homebrew, Update-Feeds der Apps"));
        EXPECT_FALSE(updates.value(QStringLiteral("warns")).toBool());
    }
    // The protection figure: nothing found, and how many rules checked the home.
    const QVariantMap protection = figureOf(state(), QStringLiteral("protection"));
    EXPECT_TRUE(protection.value(QStringLiteral("isDone")).toBool());
    EXPECT_EQ(protection.value(QStringLiteral("value")).toString(), QStringLiteral("Keine Funde"));
    EXPECT_EQ(protection.value(QStringLiteral("detail")).toString(),
              QStringLiteral("Geprüft mit 1 XProtect-Regeln"));
    EXPECT_FALSE(protection.value(QStringLiteral("warns")).toBool());
    const QVariantMap figure = junkFigure(state());
    EXPECT_TRUE(figure.value(QStringLiteral("isDone")).toBool());
    EXPECT_EQ(figure.value(QStringLiteral("value")).toString(), bytes(selected));
    EXPECT_EQ(figure.value(QStringLiteral("detail")).toString(),
              objects(qint64(junk->vezodEdavSelected().size())) + QStringLiteral(" ausgewählt"));
    EXPECT_EQ(state().value(QStringLiteral("headline")).toString(), bytes(selected));
    // The tail begins with a no-break space, so the line cannot break between it and the text it
    // follows.
    EXPECT_EQ(state().value(QStringLiteral("sentenceTail")).toString(),
              QStringLiteral("\u00A0- und alles zuerst in den Papierkorb."));
    EXPECT_TRUE(h.find(QStringLiteral("cleanButton"))->property("enabled").toBool());
    h.screenshot(QStringLiteral("overview-2-done"));

    // "Aufräumen" asks the confirmation of Vezod Edav's categories.
    auto* prompt = qobject_cast<ConfirmationPrompt*>(h.find(QStringLiteral("vezodEdavPrompt")));
    ASSERT_NE(prompt, nullptr);
    QMetaObject::invokeMethod(view, "clean");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return prompt->isOpen(); }));
    // Dismissed, not confirmed, so nothing is cleaned; the wait for it to close keeps it from
    // taking the click that follows.
    prompt->dismiss();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !prompt->isOpen(); }));

    // A done figure and "Was genau?" open the system-junk screen.
    QQuickItem* figureItem = itemBelow(h.window()->contentItem(), QStringLiteral("figure-systemJunk"));
    ASSERT_NE(figureItem, nullptr);
    h.click(figureItem);
    EXPECT_EQ(requested.count(), 1) << "the done figure opens its area";
    // With nothing selected the column offers the list with the size that was
    // found.
    junk->deselectAllItems();
    EXPECT_EQ(state().value(QStringLiteral("column")).toString(), QStringLiteral("nothingSelected"));
    EXPECT_EQ(state().value(QStringLiteral("title")).toString(), QStringLiteral("Nichts ausgewählt."));
    EXPECT_EQ(state().value(QStringLiteral("text")).toString(),
              bytes(selected) + QStringLiteral(" sind gefunden, aber nicht ausgewählt. Unter "
                                               "\"Was genau?\" siehst du "
                                               "sie und wählst selbst."));
    EXPECT_FALSE(state().value(QStringLiteral("canClean")).toBool());
    // The button belongs to the column that has just changed, so the test waits until the view
    // shows it.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return visible(QStringLiteral("whatExactly")); }));
    // Emits the button's signal without a mouse click, which makes the result independent of where
    // the button lies.
    QMetaObject::invokeMethod(h.find(QStringLiteral("whatExactly")), "clicked");
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(requested.at(0).at(0).toString(), QStringLiteral("systemJunk"));
    EXPECT_EQ(requested.at(1).at(0).toString(), QStringLiteral("systemJunk"));
}

TEST_F(VezodEdavViewTest, TheProtectionFigureSaysWhatTheCheckFound) {
    const fs::path rules =
        root.root() /
        "Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.yara";
    const fs::path kept = dir.path() / "XProtect.yara";
    // Moved away before the workspace is built, so the first check finds no rules. A rename does
    // not copy, so both temporary folders have to be on the same file system.
    fs::rename(rules, kept);
    build();
    VezodEdavViewState state;
    state.setWorkspace(workspace.get());
    ProtectionModel* protection = workspace->protection();
    // Scans protection alone, without a whole run, and returns only when the model is idle again,
    // or false after 30 seconds. The figure read afterwards therefore belongs to this check.
    auto checked = [&] {
        protection->scan();
        return QmlHarness::waitFor([&] { return !protection->isBusy(); }, std::chrono::seconds(30));
    };
    struct Case {
        const char* name;
        // Prepares the folders just before the check of its case.
        std::function<void()> lay;
        QString value;
        QString detail;
        bool warns;
    };
    // The cases build on each other and must keep this order: the first leaves the rules missing,
    // the second moves them back and adds a file that matches.
    const std::vector<Case> cases{
        {"rules missing", [] {}, QStringLiteral("Nicht geprüft"),
         QStringLiteral(
             "Die Regeln ließen sich nicht laden: Die Datei „XProtect.yara“ wurde nicht gefunden."),
         true},
        {"one threat in the downloads",
         [&] {
             fs::rename(kept, rules);
             home.file("Downloads/setup.pkg", "EVIL-MARKER");
         },
         QStringLiteral("1 Fund"), QStringLiteral("Ansehen, bevor du entscheidest"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.lay();
        ASSERT_TRUE(checked());
        const QVariantMap figure = figureOf(state.state(), QStringLiteral("protection"));
        // A check that could not load its rules still counts as done. What sets it apart is the
        // value and the warning, so that a missing check is not mistaken for one without findings.
        EXPECT_TRUE(figure.value(QStringLiteral("isDone")).toBool());
        EXPECT_EQ(figure.value(QStringLiteral("value")).toString(), c.value);
        EXPECT_EQ(figure.value(QStringLiteral("detail")).toString(), c.detail);
        EXPECT_EQ(figure.value(QStringLiteral("warns")).toBool(), c.warns);
        EXPECT_EQ(figure.value(QStringLiteral("valueWarns")).toBool(), c.warns);
    }
}

// The orb at the screen's scale, under whichever renderer the run chose: the test runs again at the
// scale factors 1, 1.25, 1.5 and 2 and under Qt's software renderer, where drawing the orb into
// textures first once left it cut into pieces or left out all but its glow.
TEST_F(VezodEdavViewTest, ShowsTheWholeOrbAtTheScreensScale) {
    build();
    QmlHarness h;
    h.show(QStringLiteral("import Kestrane.Shell\nVezodEdavView {}"),
           {{QStringLiteral("workspace"), QVariant::fromValue(workspace.get())}}, QSize(800, 560));
    // The scale is part of the picture's name, so runs at different scales do not overwrite each
    // other's picture.
    const QImage shot =
        h.screenshot(QStringLiteral("overview-orb-scale-") + QString::number(h.window()->devicePixelRatio()));
    const double ratio = shot.devicePixelRatio();
    // At a scale of 1.25, a window 800 units wide must give a picture 1000 pixels wide.
    EXPECT_EQ(shot.width(), qRound(h.window()->width() * h.window()->devicePixelRatio()))
        << "the picture has the screen's pixels";
    QQuickItem* sphere = itemBelow(h.window()->contentItem(), QStringLiteral("orbSphere"));
    ASSERT_NE(sphere, nullptr);
    // A sphere of almost no size would leave too few pixels for the shares counted below to mean
    // anything.
    ASSERT_GT(sphere->width(), 100);
    // Item positions are in units and the picture is read in pixels, so centre and radius are
    // multiplied by the scale. A sphere 200 units wide has a radius of 150 pixels at 1.5.
    const QPointF centre = sphere->mapToScene(QPointF(sphere->width() / 2, sphere->height() / 2)) * ratio;
    const double radius = sphere->width() / 2 * ratio;

    // Every quarter of the sphere's disc is the sphere: violet from its dark rim to its light,
    // the highlight near white; the window's near-black shows nowhere inside it.
    const auto sphereColour = [](const QColor& pixel) {
        // Green 70 with blue 120 passes, because 120 is at least 100. A dark grey with equal parts
        // fails both tests, and the near-white highlight passes only through its lightness.
        return pixel.blue() >= pixel.green() + 30 || pixel.lightness() > 200;
    };
    // Counted for each quarter, first index right, second lower, so one missing piece cannot be
    // hidden by the other three.
    int inside[2][2] = {};
    int coloured[2][2] = {};
    for (int y = int(centre.y() - radius); y <= int(centre.y() + radius); ++y)
        for (int x = int(centre.x() - radius); x <= int(centre.x() + radius); ++x) {
            // Leaves out the outer tenth of the radius, where the smoothed edge mixes with what
            // lies behind it.
            if (std::hypot(x - centre.x(), y - centre.y()) > 0.9 * radius) continue;
            const int right = x >= centre.x() ? 1 : 0;
            const int lower = y >= centre.y() ? 1 : 0;
            ++inside[right][lower];
            // A point outside the picture has already been counted as inside but never as
            // coloured, so a sphere that is cut off at the border fails too.
            if (shot.rect().contains(x, y) && sphereColour(shot.pixelColor(x, y))) ++coloured[right][lower];
        }
    for (int right : {0, 1})
        for (int lower : {0, 1}) {
            ASSERT_GT(inside[right][lower], 0);
            // Allows a few stray pixels: of 10'000 in a quarter, more than 9'500 must have the
            // sphere's colour.
            EXPECT_GT(coloured[right][lower], 0.95 * inside[right][lower])
                << (lower ? "lower " : "upper ") << (right ? "right" : "left") << " quarter";
        }
    // The highlight up and left of the centre.
    const QPointF highlight =
        sphere->mapToScene(QPointF(0.34 * sphere->width(), 0.28 * sphere->height())) * ratio;
    EXPECT_GT(shot.pixelColor(highlight.toPoint()).lightness(), 200);

    // At rest the inner ring is lit on the right: its line crosses the horizontal axis there.
    QQuickItem* ring = itemBelow(h.window()->contentItem(), QStringLiteral("orbInnerRing"));
    ASSERT_NE(ring, nullptr);
    // The diameter is given in units like the item sizes, so it is halved and scaled in the same
    // way as the sphere.
    const double ringRadius = ring->property("ringDiameter").toDouble() / 2 * ratio;
    int lit = 0;
    // Looks at a narrow strip around the point where the ring crosses the axis: 20 units up and
    // down, from 6 units inside the ring's radius to 2 outside it.
    for (int y = int(centre.y() - 20 * ratio); y <= int(centre.y() + 20 * ratio); ++y)
        for (int x = int(centre.x() + ringRadius - 6 * ratio); x <= int(centre.x() + ringRadius + 2 * ratio);
             ++x)
            lit += shot.rect().contains(x, y) && shot.pixelColor(x, y).lightness() > 80 ? 1 : 0;
    // The limit grows with the scale, as the line gets longer in pixels: more than 10 lit pixels
    // at 1, more than 20 at 2.
    EXPECT_GT(lit, 10 * ratio) << "the inner ring's lit side";
}

TEST_F(VezodEdavViewTest, CancellingLeavesNoHalfState) {
    build();
    CleanupModel* junk = workspace->junk();
    // Used without a window: the state object alone starts, cancels and describes the run.
    VezodEdavViewState state;
    state.setWorkspace(workspace.get());
    // Asks for a fresh state each time, so it can be used inside the waits.
    auto value = [&](const char* key) { return state.state().value(QString::fromLatin1(key)); };

    // A first run that is cancelled at once publishes nothing.
    state.startScan();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return value("running").toBool(); }));
    state.cancelScan();
    // Waits for the run and for the junk model, because the model may still be busy with its scan
    // after the run has stopped.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !value("running").toBool() && !junk->isBusy(); }));
    // Gives results that are still on their way time to arrive, so that a late one would be caught
    // by the checks below.
    QTest::qWait(300);
    EXPECT_FALSE(junk->hasScanned());
    EXPECT_EQ(value("column").toString(), QStringLiteral("intro"));
    EXPECT_EQ(value("title").toString(), QStringLiteral("Dein Mac. Wie am ersten Tag."));
    EXPECT_EQ(value("caption").toString(), QStringLiteral("Bereit für den Scan"));
    EXPECT_EQ(value("barButton").toString(), QString());
    EXPECT_FALSE(junkFigure(state.state()).value(QStringLiteral("isDone")).toBool());

    // A finished run, then a cancelled one: the area keeps its earlier result.
    state.startScan();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return value("column").toString() == QStringLiteral("headline"); },
                                    std::chrono::seconds(20)));
    // A copy of the complete state, so the comparison at the end covers each figure and text and
    // not just the column.
    const QVariantMap done = state.state();
    state.startScan();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return value("running").toBool(); }));
    // While the second run is going the earlier result is not shown, so the equality at the end
    // proves it was kept and brought back.
    EXPECT_EQ(value("column").toString(), QStringLiteral("intro"));
    EXPECT_FALSE(junkFigure(state.state()).value(QStringLiteral("isDone")).toBool());
    state.cancelScan();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !value("running").toBool() && !junk->isBusy(); }));
    QTest::qWait(300);
    EXPECT_TRUE(workspace->vezodEdav()->running().empty());
    EXPECT_EQ(state.state(), done);
}

} // namespace
} // namespace kestrane::ui
