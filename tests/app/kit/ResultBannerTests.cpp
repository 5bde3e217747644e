#include "app/kit/FileReveal.h"
#include "app/kit/ResultBanner.h"
#include "engine/cleanup/SystemRemoval.h"
#include "platform/Trash.h"
#include "tests/support/gui/QmlHarness.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QUrl>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kestrane::CleanupResult;
using kestrane::FailedItem;
using kestrane::ScanItem;
using kestrane::SystemRemoval;
using kestrane::testing::QmlHarness;
using kestrane::ui::ResultBanner;
using kestrane::ui::ResultBannerLine;
using Tone = ResultBannerLine::Tone;

namespace {

std::vector<ScanItem> items(std::vector<std::int64_t> sizes,
                            const std::string& folder = "/Users/u/Library/Caches/") {
    std::vector<ScanItem> out;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out.emplace_back(folder + "item" + std::to_string(i), sizes[i]);
    return out;
}

FailedItem failure(const std::string& path, const std::string& message) {
    return {ScanItem(path, 1), message};
}

QString changed() {
    return QString::fromStdString(SystemRemoval::refusedText());
}

struct BannerCase {
    const char* name;
    CleanupResult result;
    bool trashedAtLeast;
    std::vector<ResultBannerLine> lines;
    bool success;
};

std::vector<BannerCase> cases() {
    std::vector<BannerCase> all;
    const auto add = [&all](const char* name, auto fill, bool atLeast, std::vector<ResultBannerLine> lines,
                            bool success) {
        CleanupResult result;
        fill(result);
        all.push_back({name, result, atLeast, std::move(lines), success});
    };
    add(
        "nothing", [](CleanupResult&) {}, false, {{"Nichts wurde entfernt.", Tone::plain}}, true);
    add(
        "login-item", [](CleanupResult& r) { r.removedLoginItems = {"/Applications/Foo Bar.app"}; }, false,
        {{"Das Anmeldeobjekt von Foo Bar wurde entfernt.", Tone::plain}}, true);
    add(
        "refused-only",
        [](CleanupResult& r) {
            r.refused = items({5, 6});
        },
        false,
        {{"Nichts wurde entfernt.", Tone::plain},
         {"2 Objekte von den Sicherheitsregeln geschützt und übersprungen.", Tone::secondary}},
        true);
    add(
        "trashed-zero", [](CleanupResult& r) { r.trashed = items({0}); }, false,
        {{"1 Objekt mit 0 Byte in den Papierkorb gelegt.", Tone::plain}}, true);
    add(
        "trashed-no-size", [](CleanupResult& r) { r.trashed = items({0}); }, true,
        {{"1 Objekt in den Papierkorb gelegt. Wie viel Platz das Leeren des Papierkorbs freigibt, kann "
          "Kestrane nicht genau sagen.",
          Tone::plain}},
        true);
    add(
        "at-least",
        [](CleanupResult& r) {
            r.trashed = items({0, 1'500'000});
            r.deleted = items({2'000}, "/Library/Caches/");
        },
        true,
        {{"2 Objekte mit mindestens 1,5 MB in den Papierkorb gelegt.", Tone::plain},
         {"1 Objekt mit 2 kB aus Systemordnern endgültig gelöscht.", Tone::plain}},
        true);
    add(
        "every-kind",
        [](CleanupResult& r) {
            r.trashed = items({1'000, 1'000});
            r.deleted = items({3'000'000}, "/Library/Logs/");
            r.removedDockTiles = {"/Applications/Mail.app"};
            r.removedLoginItems = {"/Applications/Tool.app", "/Applications/Helper"};
            r.notes = {"Der Cask example wurde aus Homebrew entfernt."};
            r.alreadyGone = items({1});
            r.refused = items({1, 1, 1});
            for (int i = 1; i <= 5; ++i)
                r.failed.push_back(
                    failure("/Users/u/Library/Caches/f" + std::to_string(i) + ".db", "Zugriff verweigert"));
            r.notStopped = {"com.example.agent läuft noch."};
            r.historyError = "Datenträger voll";
            r.historyNote = "Die Verlaufsdatei war beschädigt und wurde beiseitegelegt.";
        },
        false,
        {{"2 Objekte mit 2 kB in den Papierkorb gelegt.", Tone::plain},
         {"1 Objekt mit 3 MB aus Systemordnern endgültig gelöscht.", Tone::plain},
         {"Das Anmeldeobjekt von Tool wurde entfernt.", Tone::plain},
         {"Das Anmeldeobjekt von Helper wurde entfernt.", Tone::plain},
         {"Das Symbol von Mail wurde aus dem Dock entfernt.", Tone::plain},
         {"Der Cask example wurde aus Homebrew entfernt.", Tone::plain},
         {"Schon nicht mehr vorhanden: 1 Objekt.", Tone::secondary},
         {"3 Objekte von den Sicherheitsregeln geschützt und übersprungen.", Tone::secondary},
         {"f1.db: Zugriff verweigert", Tone::secondary},
         {"f2.db: Zugriff verweigert", Tone::secondary},
         {"f3.db: Zugriff verweigert", Tone::secondary},
         {"com.example.agent läuft noch.", Tone::attention},
         {"Nicht im Verlauf gespeichert: Datenträger voll", Tone::attention},
         {"Die Verlaufsdatei war beschädigt und wurde beiseitegelegt.", Tone::attention}},
        false);
    // The system part was kept back because its command changed since the confirmation: one
    // warning that says so, listed before other failures, and never the success mark.
    add(
        "command-changed",
        [](CleanupResult& r) {
            r.trashed = items({4'000});
            r.failed = {failure("/Library/Caches/a", SystemRemoval::refusedText()),
                        failure("/Users/u/x.log", "E/A-Fehler"),
                        failure("/Library/Caches/b", SystemRemoval::refusedText()),
                        failure("/Users/u/y.log", "y.log ist schreibgeschützt.")};
        },
        false,
        {{"1 Objekt mit 4 kB in den Papierkorb gelegt.", Tone::plain},
         {"2 Objekte aus Systemordnern nicht gelöscht. " + changed(), Tone::attention},
         {"x.log: E/A-Fehler", Tone::secondary},
         {"y.log ist schreibgeschützt.", Tone::secondary}},
        false);
    add(
        "command-gone",
        [](CleanupResult& r) {
            r.refused = items({1, 1}, "/Library/Caches/");
            r.notStopped = {SystemRemoval::refusedText()};
        },
        false,
        {{"Nichts wurde entfernt.", Tone::plain},
         {"2 Objekte von den Sicherheitsregeln geschützt und übersprungen.", Tone::secondary},
         {changed(), Tone::attention}},
        false);
    // A name with right-to-left letters or direction marks is set apart from the sentence, so
    // the words after it keep their order; marks in the name cannot end that early or keep it open.
    add(
        "right-to-left-names",
        [](CleanupResult& r) {
            r.removedLoginItems = {"/Applications/\u05E9\u05DC\u05D5\u05DD.app"};
            r.failed = {failure("/Users/u/\u202Egpj.exe", "Zugriff verweigert"),
                        failure("/Users/u/a\u2069\u202Eb", "Zugriff verweigert"),
                        failure("/Users/u/\u2067x", "Zugriff verweigert")};
        },
        false,
        {{"Das Anmeldeobjekt von \u2068\u05E9\u05DC\u05D5\u05DD\u2069 wurde entfernt.", Tone::plain},
         {"\u2068\u202Egpj.exe\u2069: Zugriff verweigert", Tone::secondary},
         {"\u2068\u2066a\u2069\u202Eb\u2069: Zugriff verweigert", Tone::secondary},
         {"\u2068\u2067x\u2069\u2069: Zugriff verweigert", Tone::secondary}},
        false);
    add(
        "history-note", [](CleanupResult& r) { r.historyNote = "Verlauf beiseitegelegt."; }, false,
        {{"Nichts wurde entfernt.", Tone::plain}, {"Verlauf beiseitegelegt.", Tone::attention}}, false);
    return all;
}

} // namespace

namespace kestrane::ui {
void PrintTo(const ResultBannerLine& line, std::ostream* out) {
    *out << '"' << line.text.toStdString() << "\" (" << toString(line.tone).toStdString() << ')';
}
} // namespace kestrane::ui

TEST(ResultBanner, SaysWhatTheRemovalDidInTheFixedOrder) {
    for (const BannerCase& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultBanner::lines(c.result, c.trashedAtLeast), c.lines);
        EXPECT_EQ(ResultBanner::isSuccess(c.result), c.success);
        EXPECT_EQ(ResultBanner::offersTrash(c.result), !c.result.trashed.empty());
    }
}

TEST(ResultBanner, ShowsEveryLineKindWithItsMarkAndOpensTheHomeTrash) {
    const std::filesystem::path home = QDir::homePath().toStdString();
    for (const BannerCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const QVariantMap content = ResultBanner::content(c.result, home, c.trashedAtLeast);
        EXPECT_EQ(content.value(QStringLiteral("trashFolder")).toUrl(),
                  QUrl::fromLocalFile(
                      QString::fromStdString((kestrane::Trash::homeTrash(home) / "files").string())));
        QmlHarness harness;
        harness.show(
            QStringLiteral(
                "import Kestrane.Kit\nimport QtQuick\n"
                "Rectangle { color: Palette.window\n property alias content: banner.content\n"
                " CleanupResultBanner { id: banner; objectName: \"banner\"; width: parent.width; y: 16 } }"),
            {{QStringLiteral("content"), content}}, QSize(720, 360));
        EXPECT_EQ(harness.find(QStringLiteral("bannerSymbol"))->property("name").toString(),
                  c.success ? QStringLiteral("checkmark.circle.fill")
                            : QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(harness.find(QStringLiteral("bannerLines"))->property("count").toInt(),
                  static_cast<int>(c.lines.size()));
        EXPECT_EQ(qobject_cast<QQuickItem*>(harness.find(QStringLiteral("openTrash")))->isVisible(),
                  !c.result.trashed.empty());
        harness.screenshot(QStringLiteral("kit-banner-") + QString::fromLatin1(c.name));
        if (c.result.trashed.empty()) continue;
        // The test's desktop has no file manager and nothing that opens the Trash: "Papierkorb öffnen"
        // says so under the button.
        harness.click(qobject_cast<QQuickItem*>(harness.find(QStringLiteral("openTrash"))));
        QObject* notice = nullptr;
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            notice = harness.find(QStringLiteral("placeNotice"));
            return notice != nullptr && notice->property("opened").toBool();
        }));
        EXPECT_EQ(notice->property("text").toString(), kestrane::ui::FileReveal::noTrashOpenerNotice());
        harness.screenshot(QStringLiteral("kit-banner-") + QString::fromLatin1(c.name) +
                           QStringLiteral("-no-file-manager"));
    }
}

// Names and tool output are shown as written: "<b>" stays text rather than bold, "<img>" is no
// picture, and every line still says the whole name.
TEST(ResultBanner, ShowsNamesAndToolOutputAsWritten) {
    const std::string longName = std::string(251, 'n') + ".log";
    ASSERT_EQ(longName.size(), 255U);
    for (const std::string& name :
         {std::string("<b>fett<b>.log"), std::string("<img src=x>"), std::string("\u202Egpj.exe"),
          std::string("zwei\nZeilen.log"), longName}) {
        SCOPED_TRACE(name);
        CleanupResult result;
        result.failed = {failure("/Users/u/" + name, "Zugriff verweigert")};
        result.notes = {"brew: <b>fett</b> <img src=x> " + name};
        const std::vector<ResultBannerLine> lines = ResultBanner::lines(result, false);
        QmlHarness harness;
        harness.show(
            QStringLiteral("import Kestrane.Kit\nimport QtQuick\n"
                           "Rectangle { color: Palette.window\n property alias content: banner.content\n"
                           " CleanupResultBanner { id: banner; width: parent.width; y: 16 } }"),
            {{QStringLiteral("content"), ResultBanner::content(result, "/Users/u", false)}},
            QSize(1200, 400));
        QObject* repeater = harness.find(QStringLiteral("bannerLines"));
        ASSERT_NE(repeater, nullptr);
        ASSERT_EQ(repeater->property("count").toInt(), static_cast<int>(lines.size()));
        bool namesTheItem = false;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            QQuickItem* line = nullptr;
            QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, line), Q_ARG(int, i));
            ASSERT_NE(line, nullptr);
            const QString shown = line->property("text").toString();
            EXPECT_EQ(shown, lines[static_cast<std::size_t>(i)].text);
            EXPECT_EQ(line->property("textFormat").toInt(), Qt::PlainText) << shown.toStdString();
            namesTheItem = namesTheItem || shown.contains(QString::fromStdString(name));
            // Drawn as written: one line as wide as the plain text, not the narrower styled one.
            if (line->property("lineCount").toInt() == 1) {
                const QFontMetricsF metrics(line->property("font").value<QFont>());
                EXPECT_NEAR(line->property("contentWidth").toReal(), metrics.horizontalAdvance(shown), 2.0)
                    << shown.toStdString();
            }
        }
        EXPECT_TRUE(namesTheItem);
        if (name.starts_with("<b>")) harness.screenshot(QStringLiteral("kit-banner-markup"));
    }
}
