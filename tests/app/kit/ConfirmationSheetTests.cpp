/*
 * Shows a confirmation sheet and a notice row in a real Qt Quick window, feeds them through a
 * ConfirmationPrompt, and checks what the user sees and what runs. A test asks through the
 * fixture, waits for the sheet to open, sends mouse or key events to the window, then reads both
 * the QML items and the prompt. Opening, closing and starting the action all take event loop
 * turns, so results are polled for, and a claim that nothing more happens follows a short wait.
 * The run counter in the fixture is the evidence that an action started.
 */
#include "app/kit/CommandNotes.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/IsolatedText.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using kestrane::testing::HostileNames;
using kestrane::testing::QmlHarness;
using kestrane::ui::Confirmation;
using kestrane::ui::ConfirmationPrompt;
using kestrane::ui::ConfirmedAction;
using kestrane::ui::IsolatedText;

namespace {

// The prompt is a required property, so it has to be handed over when the root is created. The
// tests look the items up by these objectName strings.
const QString screenQml = QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Rectangle {
    id: screen
    required property ConfirmationPrompt prompt
    color: Palette.window
    PromptNotice { objectName: "notice"; prompt: screen.prompt; width: screen.width; y: 12 }
    ConfirmationSheet { objectName: "sheet"; prompt: screen.prompt }
}
)");

// One screen with its prompt, the sheet and the notice row.
struct Screen {
    // Declared before the harness and so destroyed after it: the QML items that refer to the
    // prompt go first.
    ConfirmationPrompt prompt;
    QmlHarness harness;
    // Raised by the actions that ask() builds. They capture this fixture's address, so it must
    // stay in place while one may still run.
    int runs = 0;

    // A failed show leaves the constructor early; ask() then stops at its window check. Activation
    // is awaited because the tests send keys and check the window's focus item.
    Screen() {
        if (harness.show(screenQml, {{QStringLiteral("prompt"), QVariant::fromValue(&prompt)}},
                         QSize(640, 560)) == nullptr)
            return;
        harness.window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(harness.window()));
    }

    // Returns with the sheet fully open, so that callers can click and measure at once. A failed
    // ASSERT here leaves this helper but not the calling test.
    void ask(Confirmation confirmation) {
        ASSERT_NE(harness.window(), nullptr);
        prompt.ask(ConfirmedAction{std::move(confirmation), [this] { ++runs; }});
        EXPECT_TRUE(QmlHarness::waitFor([this] { return sheet()->property("opened").toBool(); }));
    }
    QObject* sheet() const { return harness.find(QStringLiteral("sheet")); }
    // findChild searches descendants and not the object itself, hence the separate check of the
    // content item's own name. Null when the sheet has no content or nothing bears the name.
    QQuickItem* inSheet(const QString& name) const {
        auto* content = sheet()->property("contentItem").value<QQuickItem*>();
        if (content == nullptr) return nullptr;
        return content->objectName() == name ? content : content->findChild<QQuickItem*>(name);
    }
    void click(QQuickItem* item) const { harness.click(item); }
    // Whether the item is shown whole within the window.
    bool insideWindow(const QString& name) const {
        // A missing or hidden item counts as not inside, which lets callers poll this until the
        // layout is ready. The whole rectangle must fit, so a button cut off at one edge fails.
        QQuickItem* item = inSheet(name);
        if (item == nullptr || !item->isVisible()) return false;
        const QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRectF(0, 0, harness.window()->width(), harness.window()->height()).contains(shown);
    }
    // Waits rather than just asks. It watches "visible" because "opened" already turns false when
    // a closing transition begins, while the sheet is still on screen.
    bool closed() const {
        return QmlHarness::waitFor([this] { return !sheet()->property("visible").toBool(); });
    }
};

Confirmation confirmation(QString message, std::optional<QString> command, bool destructive) {
    return Confirmation(QStringLiteral("3 Objekte aus Systemordnern endgültig löschen?"), std::move(message),
                        std::move(command), QStringLiteral("Löschen"), destructive);
}

} // namespace

TEST(ConfirmationSheet, ShowsTheTextsAndTheExactCommand) {
    const QString removal = QStringLiteral("/bin/rm -rf -- '/Library/Caches/com.example.tool' "
                                           "'/Library/Logs/Example Updater'");
    struct Case {
        const char* shot;
        QString message;
        std::optional<QString> command;
        bool messageShown;
        bool boxShown;
        bool scrolls;
    };
    // An absent command hides the box, while an empty one still shows it. In the last row the
    // command is 81 characters, 82 with its newline; eight copies make 656, cut to 601, which is
    // seven full lines and 27 characters of the eighth. That one must reach the 220 high frame,
    // the 600 character one must not.
    const Case cases[] = {
        {"kit-confirmation-sheet",
         QStringLiteral("Diese Objekte liegen in Systemordnern und werden mit "
                        "Administratorrechten gelöscht, nicht in den Papierkorb gelegt."),
         removal, true, true, false},
        {"kit-confirmation-sheet-no-command", QString(), std::nullopt, false, false, false},
        {"kit-confirmation-sheet-empty-command", QStringLiteral(" "), QString(), true, true, false},
        {"kit-confirmation-sheet-600", QStringLiteral("Genau 600 Zeichen."), QString(600, QLatin1Char('x')),
         true, true, false},
        {"kit-confirmation-sheet-long", QStringLiteral("Ein langer Befehl rollt in seinem Kasten."),
         (removal + QLatin1Char('\n')).repeated(8).left(601), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        // A fresh window and prompt for each case, so no height or text carries over.
        Screen screen;
        screen.ask(confirmation(c.message, c.command, true));
        // isVisible() also depends on the item's ancestors, so this says something about the
        // message only because ask() has waited for the sheet to open.
        EXPECT_EQ(screen.inSheet(QStringLiteral("confirmationMessage"))->isVisible(), c.messageShown);
        EXPECT_EQ(screen.inSheet(QStringLiteral("commandBox"))->isVisible(), c.boxShown);
        EXPECT_EQ(screen.inSheet(QStringLiteral("confirmationCommand"))->property("text").toString(),
                  c.command.value_or(QString()));
        // The frame takes its height once the sheet's layout has settled.
        EXPECT_TRUE(QmlHarness::waitFor(
            [&] { return (screen.inSheet(QStringLiteral("commandFrame"))->height() == 220) == c.scrolls; },
            std::chrono::seconds(2)));
        screen.harness.screenshot(QString::fromLatin1(c.shot));
    }
}

TEST(ConfirmationSheet, ConfirmingClosesTheSheetAndRunsTheActionOnce) {
    Screen screen;
    screen.ask(confirmation(QString(), std::nullopt, true));
    QQuickItem* confirm = screen.inSheet(QStringLiteral("destroyButton"));
    // Worked out once, before the first click: the second press must land on the same spot even if
    // the sheet is already closing.
    const QPointF centre = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2));
    QTest::mouseClick(screen.harness.window(), Qt::LeftButton, {}, centre.toPoint());
    QTest::mouseClick(screen.harness.window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(screen.closed());
    EXPECT_FALSE(screen.prompt.prepared());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.runs > 0; }));
    // The wait above ends at the first run, so a second one needs this time to show up.
    QTest::qWait(50);
    EXPECT_EQ(screen.runs, 1);

    // Cancelling runs nothing and clears the prompt.
    screen.ask(confirmation(QString(), std::nullopt, true));
    screen.click(screen.inSheet(QStringLiteral("cancelButton")));
    EXPECT_TRUE(screen.closed());
    EXPECT_FALSE(screen.prompt.prepared());
    QTest::qWait(50);
    EXPECT_EQ(screen.runs, 1);
}

TEST(ConfirmationSheet, ReturnConfirmsOnlyWhatIsNotDestructiveAndEscapeCancels) {
    for (const bool destructive : {true, false}) {
        SCOPED_TRACE(destructive ? "destructive" : "plain");
        Screen screen;
        screen.ask(
            confirmation(QStringLiteral("Text"), QStringLiteral("launchctl bootout system/x"), destructive));
        // Return also after a click into the command text: the text passes it on.
        screen.click(screen.inSheet(QStringLiteral("confirmationCommand")));
        // Without this the Return below could reach the sheet directly and prove nothing about the
        // command text.
        ASSERT_EQ(screen.harness.window()->activeFocusItem(),
                  screen.inSheet(QStringLiteral("confirmationCommand")));
        QTest::keyClick(screen.harness.window(), Qt::Key_Return);
        if (!destructive) {
            EXPECT_TRUE(QmlHarness::waitFor([&] { return screen.runs == 1 && !screen.prompt.isOpen(); }));
            // The plain sheet has been confirmed and is gone, so there is nothing left for Escape
            // to cancel.
            continue;
        }
        // Gives a wrongly accepted Return time to run the action before the count is read.
        QTest::qWait(50);
        EXPECT_EQ(screen.runs, 0);
        EXPECT_TRUE(screen.prompt.isOpen());
        QTest::keyClick(screen.harness.window(), Qt::Key_Escape);
        EXPECT_TRUE(screen.closed());
        EXPECT_FALSE(screen.prompt.prepared());
        EXPECT_EQ(screen.runs, 0);
    }
}

TEST(PromptNotice, ShowsARefusalUntilClosed) {
    Screen screen;
    auto* notice = qobject_cast<QQuickItem*>(screen.harness.find(QStringLiteral("notice")));
    ASSERT_NE(notice, nullptr);
    // Without a notice the row takes no height; the waits below use the height as the sign of
    // showing and hiding.
    EXPECT_EQ(notice->height(), 0);
    screen.prompt.setNotice(ConfirmationPrompt::notRunNotice());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return notice->height() > 0; }));
    EXPECT_EQ(screen.harness.find(QStringLiteral("noticeText"))->property("text").toString(),
              ConfirmationPrompt::notRunNotice());
    screen.harness.screenshot(QStringLiteral("kit-prompt-notice"));

    screen.click(qobject_cast<QQuickItem*>(screen.harness.find(QStringLiteral("noticeClose"))));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return notice->height() == 0; }));
    EXPECT_FALSE(screen.prompt.notice());
}

// Names from outside reach the sheet in its title, its explanation (the startup items it stops, the
// paths it names) and the notice after it: each stays its characters, turns only itself, fetches
// nothing, and the buttons stay inside the window however long the name.
TEST(ConfirmationSheet, ShowsOutsideNamesAsWrittenWithItsButtonsInside) {
    HostileNames names;
    // One screen serves all names, so each round has to end with the sheet closed and the notice
    // cleared.
    Screen screen;
    struct Case {
        QString name;
        bool destructive;
    };
    std::vector<Case> cases;
    for (const QString& name : names.all())
        for (const bool destructive : {false, true})
            cases.push_back({name, destructive});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        kestrane::LaunchItem job;
        job.label = c.name.toStdString();
        const QString title = IsolatedText::name(c.name) + QStringLiteral(" in den Papierkorb legen?");
        // The name enters the message by two routes: as the job's label in the stop note and as a
        // folder in the middle of a path.
        const QString message = *kestrane::ui::launchItemStopNote({job}) + QStringLiteral("\nDatei: ") +
                                IsolatedText::path(QStringLiteral("~/Library/LaunchAgents/") + c.name +
                                                   QStringLiteral("/job.plist"));
        screen.ask(
            Confirmation(title, message, std::nullopt, QStringLiteral("In den Papierkorb"), c.destructive));
        for (const char* shown : {"confirmationTitle", "confirmationMessage"}) {
            QQuickItem* text = screen.inSheet(QString::fromLatin1(shown));
            ASSERT_NE(text, nullptr) << shown;
            // Plain text keeps markup in a name from being interpreted as formatting or as an
            // image to load.
            EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText) << shown;
            EXPECT_TRUE(text->property("text").toString().contains(IsolatedText::name(c.name))) << shown;
        }
        EXPECT_EQ(screen.inSheet(QStringLiteral("confirmationTitle"))->property("text").toString(), title);
        // Laid out once the sheet's row has been polished.
        for (const QString& button :
             {QStringLiteral("cancelButton"),
              c.destructive ? QStringLiteral("destroyButton") : QStringLiteral("confirmButton")})
            EXPECT_TRUE(QmlHarness::waitFor([&] { return screen.insideWindow(button); }))
                << button.toStdString();
        if (c.name == names.markup() && !c.destructive)
            screen.harness.screenshot(QStringLiteral("kit-confirmation-hostile-names"));
        screen.click(screen.inSheet(QStringLiteral("cancelButton")));
        // Fatal, because the next round opens the same sheet and needs it closed first.
        ASSERT_TRUE(screen.closed());

        const QString notice = IsolatedText::name(c.name) +
                               QStringLiteral(": nicht ausgeführt, weil der Vorgang gestoppt wurde.");
        screen.prompt.setNotice(notice);
        QObject* noticeText = screen.harness.find(QStringLiteral("noticeText"));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return noticeText->property("text").toString() == notice; }));
        EXPECT_EQ(noticeText->property("textFormat").toInt(), Qt::PlainText);
        auto* close = qobject_cast<QQuickItem*>(screen.harness.find(QStringLiteral("noticeClose")));
        ASSERT_NE(close, nullptr);
        // The same whole-rectangle test as insideWindow(), which cannot be used here because it
        // looks only inside the sheet.
        const QRectF closeShown = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
        EXPECT_TRUE(QRectF(0, 0, screen.harness.window()->width(), screen.harness.window()->height())
                        .contains(closeShown));
        screen.prompt.clearNotice();
    }
    // Every round was cancelled, so no action may have started.
    EXPECT_EQ(screen.runs, 0);
    EXPECT_FALSE(names.fetched());
}
