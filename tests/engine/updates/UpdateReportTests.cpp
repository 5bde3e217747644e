/*
 * Tests how an UpdateReport sums up its results in German and how it filters them, with hand-made
 * entries and no real check. Small helpers and three constant statuses supply the entries, which
 * the tests combine with an optional Homebrew problem. A last test covers the conversion between
 * update sources and their display names.
 */
#include "engine/updates/UpdateReport.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

UpdateCheckResult result(UpdateStatus status, const std::string& name = "App") {
    return {InstalledApp{"/Applications/" + name + ".app", name, "com.example." + name}, std::move(status)};
}

// The versions stay 1.0 and 2.0 in both cases, so it is the flag, not a comparison of versions,
// that decides whether an entry counts as an update.
UpdateStatus checked(bool newer) {
    return UpdateChecked{AppUpdate{UpdateSource::homebrew, "1.0", "2.0", newer}};
}

const UpdateStatus failed = UpdateFailed{UpdateSource::sparkle, "HTTP 404 von example.com"};
const UpdateStatus incompatible = NoCompatibleRelease{UpdateSource::appStore};
const UpdateStatus none = NoUpdateSource{};

TEST(UpdateReport, SummaryAndGapSummary) {
    struct Case {
        std::vector<UpdateStatus> statuses;
        std::optional<std::string> problem;
        std::string summary;
        std::optional<std::string> gap;
    };
    const std::vector<UpdateStatus> twelve(12, checked(true));
    // "Alles aktuell" needs a report without updates, failures, incompatible releases or a
    // Homebrew problem; apps without a source do not spoil it. An incompatible release changes the
    // summary but is no gap. The counts 1, 2 and 12 cover singular and plural.
    const Case cases[] = {
        {{}, std::nullopt, "Alles aktuell", std::nullopt},
        {{none, checked(false)}, std::nullopt, "Alles aktuell", std::nullopt},
        {{checked(true), failed, failed}, std::nullopt, "1 Update", "2 Programme ließen sich nicht prüfen."},
        {{failed, none},
         "brew outdated endete mit Code 1",
         "Keine Updates gefunden",
         "1 Programm ließ sich nicht prüfen. Homebrew ließ sich nicht lesen."},
        {{incompatible}, std::nullopt, "Keine Updates gefunden", std::nullopt},
        {{}, "x", "Keine Updates gefunden", "Homebrew ließ sich nicht lesen."},
        {twelve, std::nullopt, "12 Updates", std::nullopt},
    };
    for (const Case& c : cases) {
        UpdateReport report{{}, c.problem};
        for (const UpdateStatus& status : c.statuses)
            report.results.push_back(result(status));
        EXPECT_EQ(report.summary(), c.summary) << c.summary;
        EXPECT_EQ(report.gapSummary(), c.gap) << c.summary;
    }
}

TEST(UpdateReport, ListsKeepTheOrderAndExcludingKeepsTheProblem) {
    const UpdateReport report{{result(checked(true), "A"), result(failed, "B"), result(checked(false), "C"),
                               result(incompatible, "D"), result(checked(true), "E"), result(none, "F")},
                              "problem"};
    // Joins the names in order, so one string such as "AE" checks both the selection and the
    // order.
    const auto names = [](const std::vector<UpdateCheckResult>& results) {
        std::string text;
        for (const auto& r : results)
            text += r.app.name;
        return text;
    };
    EXPECT_EQ(names(report.available()), "AE");
    EXPECT_EQ(names(report.failures()), "B");
    EXPECT_EQ(names(report.incompatible()), "D");
    EXPECT_FALSE(report.results[2].availableUpdate());
    EXPECT_TRUE(report.results[0].availableUpdate());
    EXPECT_EQ(names(report.excluding([](const InstalledApp& app) { return app.name == "A"; }).results),
              "BCDEF");
    // Even when every app is excluded, the Homebrew problem stays, since it belongs to the report
    // and not to an app.
    const UpdateReport empty = report.excluding([](const InstalledApp&) { return true; });
    EXPECT_TRUE(empty.results.empty());
    EXPECT_EQ(empty.homebrewProblem, "problem");
}

TEST(UpdateSource, DisplayTexts) {
    EXPECT_EQ(toString(UpdateSource::appStore), "App Store");
    EXPECT_EQ(updateSourceFromString("App Store"), UpdateSource::appStore);
    EXPECT_EQ(updateSourceFromString("Sparkle"), UpdateSource::sparkle);
    // Reading a name back is exact: different case, a missing or leading space and empty text give
    // no source.
    for (const char* text : {"app store", "AppStore", " App Store", "homebrew", ""})
        EXPECT_EQ(updateSourceFromString(text), std::nullopt) << text;
}

} // namespace
} // namespace kestrane
