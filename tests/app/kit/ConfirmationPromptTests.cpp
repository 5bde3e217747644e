#include "app/kit/ConfirmationPrompt.h"
#include "tests/support/gui/QmlHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using kestrane::testing::QmlHarness;
using kestrane::ui::Confirmation;
using kestrane::ui::ConfirmationPrompt;
using kestrane::ui::ConfirmedAction;
using kestrane::ui::PreparedConfirmation;

namespace {

// Lets queued work of the prompt run (it always starts on a later turn of the event loop).
void settle() {
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

ConfirmedAction action(const QString& title, int* runs) {
    return {Confirmation(title, QStringLiteral("Erklärung"), std::nullopt, QStringLiteral("Entfernen"), true),
            [runs] { ++*runs; }};
}

} // namespace

TEST(ConfirmationPrompt, OpensOneConfirmationAtATimeAndStartsItOnce) {
    ConfirmationPrompt prompt;
    EXPECT_FALSE(prompt.prepared());
    EXPECT_FALSE(prompt.isPreparing());
    EXPECT_FALSE(prompt.notice());
    EXPECT_FALSE(prompt.confirmedId());

    int firstRuns = 0;
    int secondRuns = 0;
    prompt.ask(action(QStringLiteral("Erste"), &firstRuns));
    prompt.ask(action(QStringLiteral("Zweite"), &secondRuns));
    ASSERT_TRUE(prompt.prepared());
    EXPECT_EQ(prompt.prepared()->confirmed.confirmation.title(), QStringLiteral("Erste"));
    EXPECT_EQ(prompt.preparedTexts().value(QStringLiteral("title")).toString(), QStringLiteral("Erste"));

    // The sheet closes, then confirms what it showed; a second press finds the sheet gone.
    const PreparedConfirmation shown = *prompt.prepared();
    prompt.accept();
    prompt.accept();
    EXPECT_FALSE(prompt.prepared());
    EXPECT_EQ(prompt.confirmedId(), shown.id);
    // Confirming the same confirmation again (a second click before the sheet has gone).
    prompt.confirm(shown);
    EXPECT_EQ(firstRuns, 0) << "the action starts on a later turn, after the busy test";
    settle();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);

    // A newly opened confirmation has a new id and runs.
    prompt.ask(action(QStringLiteral("Zweite"), &secondRuns));
    ASSERT_TRUE(prompt.prepared());
    EXPECT_NE(prompt.prepared()->id, shown.id);
    prompt.accept();
    settle();
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(firstRuns, 1);
}

TEST(ConfirmationPrompt, AppliesTheBusyTestAgainRightBeforeTheActionStarts) {
    ConfirmationPrompt prompt;
    bool busy = true;
    int runs = 0;
    // Busy when asked: the sheet opens anyway, the test counts only at confirmation.
    prompt.ask(action(QStringLiteral("T"), &runs), [&busy] { return busy; });
    ASSERT_TRUE(prompt.prepared());
    const PreparedConfirmation shown = *prompt.prepared();
    prompt.accept();
    settle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(prompt.notice(), ConfirmationPrompt::notRunNotice());
    // The refused confirmation cannot be confirmed again, even when the area is free now.
    busy = false;
    prompt.confirm(shown);
    settle();
    EXPECT_EQ(runs, 0);

    // Free at the moment of confirming, busy by the time the action would start: not run.
    prompt.ask(action(QStringLiteral("T"), &runs), [&busy] { return busy; });
    EXPECT_FALSE(prompt.notice()) << "an accepted ask clears the earlier refusal";
    prompt.accept();
    busy = true;
    settle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(prompt.notice(), ConfirmationPrompt::notRunNotice());
}

TEST(ConfirmationPrompt, PreparationWinsOverLaterRequestsAndRechecksTheBusyTest) {
    ConfirmationPrompt prompt;
    prompt.setNotice(QStringLiteral("alt"));
    bool busy = false;
    ConfirmationPrompt::Finish finish;
    int prepares = 0;
    int runs = 0;
    prompt.ask([&busy] { return busy; },
               [&](ConfirmationPrompt::Finish done) {
                   ++prepares;
                   finish = std::move(done);
               });
    EXPECT_TRUE(prompt.isPreparing());
    EXPECT_FALSE(prompt.notice());
    settle();
    ASSERT_EQ(prepares, 1);

    // Requests during the preparation are dropped without a notice.
    prompt.setNotice(QStringLiteral("bleibt"));
    prompt.ask(action(QStringLiteral("Später"), &runs));
    prompt.ask([] { return false; }, [&](ConfirmationPrompt::Finish) { ++prepares; });
    settle();
    EXPECT_EQ(prepares, 1);
    EXPECT_EQ(prompt.notice(), QStringLiteral("bleibt"));
    EXPECT_FALSE(prompt.prepared());

    finish(action(QStringLiteral("Vorbereitet"), &runs));
    EXPECT_FALSE(prompt.isPreparing());
    ASSERT_TRUE(prompt.prepared());
    EXPECT_EQ(prompt.prepared()->confirmed.confirmation.title(), QStringLiteral("Vorbereitet"));
    // A second answer of the same preparation changes nothing.
    prompt.dismiss();
    finish(action(QStringLiteral("Nochmal"), &runs));
    EXPECT_FALSE(prompt.prepared());

    // The area became busy while preparing: no sheet, the not-opened notice.
    prompt.ask([&busy] { return busy; }, [&](ConfirmationPrompt::Finish done) { finish = std::move(done); });
    settle();
    busy = true;
    finish(action(QStringLiteral("Zu spät"), &runs));
    EXPECT_FALSE(prompt.prepared());
    EXPECT_FALSE(prompt.isPreparing());
    EXPECT_EQ(prompt.notice(), ConfirmationPrompt::notOpenedNotice());
    EXPECT_EQ(runs, 0);
}

TEST(ConfirmationPrompt, GivesUpOnAPreparationThatNeverEnds) {
    ConfirmationPrompt prompt;
    prompt.setPreparationLimit(std::chrono::milliseconds(50));
    ConfirmationPrompt::Finish hung;
    int runs = 0;
    prompt.ask(ConfirmationPrompt::BusyTest{},
               [&](ConfirmationPrompt::Finish done) { hung = std::move(done); });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !prompt.isPreparing(); }));
    EXPECT_EQ(prompt.notice(), ConfirmationPrompt::preparationTimedOutNotice());

    // The screen can confirm again, and the late answer of the abandoned preparation is dropped.
    prompt.ask(action(QStringLiteral("Neu"), &runs));
    ASSERT_TRUE(prompt.prepared());
    ASSERT_TRUE(hung);
    hung(action(QStringLiteral("Verspätet"), &runs));
    EXPECT_EQ(prompt.prepared()->confirmed.confirmation.title(), QStringLiteral("Neu"));
    prompt.dismiss();
    hung(action(QStringLiteral("Verspätet"), &runs));
    EXPECT_FALSE(prompt.prepared());
}

TEST(ConfirmationPrompt, CancellingKeepsNoticeAndConfirmedIdAndAConfirmedActionOutlivesTheScreen) {
    auto prompt = std::make_unique<ConfirmationPrompt>();
    int runs = 0;
    prompt->ask(action(QStringLiteral("A"), &runs));
    prompt->accept();
    const auto confirmed = prompt->confirmedId();
    prompt->setNotice(QStringLiteral("Hinweis"));
    prompt->ask(action(QStringLiteral("B"), &runs));
    prompt->setNotice(QStringLiteral("Hinweis"));
    prompt->dismiss();
    EXPECT_FALSE(prompt->prepared());
    EXPECT_EQ(prompt->notice(), QStringLiteral("Hinweis"));
    EXPECT_EQ(prompt->confirmedId(), confirmed);

    // The screen goes away between the confirmation and the start of the action.
    prompt.reset();
    settle();
    EXPECT_EQ(runs, 1);
}
