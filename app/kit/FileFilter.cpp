/*
 * Decides whether a file passes a list's filter and supplies the names and texts that go with the
 * filter's settings. The file test combines size, kind and selection with the age test, which
 * compares the last-opened time to a cutoff counted back from `now`. Both take `now` from the
 * caller, so one pass over a list can measure every file against the same moment.
 */
#include "app/kit/FileFilter.h"

namespace kestrane::ui {

namespace {

// Fixed lengths, not calendar ones: a month is 30 days, half a year 182 and a year 365. `lastWeek`
// and `week` share 7 days because they are the two sides of one cutoff.
constexpr std::chrono::seconds interval(FileFilter::Age age) {
    switch (age) {
    case FileFilter::Age::any:
        return std::chrono::seconds(0);
    case FileFilter::Age::lastWeek:
    case FileFilter::Age::week:
        return std::chrono::seconds(604'800);
    case FileFilter::Age::month:
        return std::chrono::seconds(2'592'000);
    case FileFilter::Age::halfYear:
        return std::chrono::seconds(15'724'800);
    case FileFilter::Age::year:
        return std::chrono::seconds(31'536'000);
    }
    return std::chrono::seconds(0);
}

} // namespace

std::string FileFilter::title(Age age) {
    switch (age) {
    case Age::any:
        return "Beliebig";
    case Age::lastWeek:
        return "In der letzten Woche";
    case Age::week:
        return "Über 1 Woche";
    case Age::month:
        return "Über 1 Monat";
    case Age::halfYear:
        return "Über 6 Monate";
    case Age::year:
        return "Über 1 Jahr";
    }
    return "Beliebig";
}

std::string_view FileFilter::toString(Age age) {
    switch (age) {
    case Age::any:
        return "any";
    case Age::lastWeek:
        return "lastWeek";
    case Age::week:
        return "week";
    case Age::month:
        return "month";
    case Age::halfYear:
        return "halfYear";
    case Age::year:
        return "year";
    }
    return "any";
}

// Searches `allAges` using toString(), so a new case is found only once it is in both. The match
// is exact, including upper and lower case.
std::optional<FileFilter::Age> FileFilter::ageFromString(std::string_view text) {
    for (Age age : allAges)
        if (toString(age) == text) return age;
    return std::nullopt;
}

std::optional<std::string> FileFilter::text(ListState state) {
    switch (state) {
    case ListState::noFiles:
    case ListState::showing:
        return std::nullopt;
    case ListState::allFiltered:
        return "Keine Datei passt zu den Filtern. Ändere Größe, Zuletzt geöffnet oder Art.";
    case ListState::noneSelected:
        return "Ausgewählte Dateien werden hier erscheinen.";
    case ListState::selectedHidden:
        return "Die ausgewählten Dateien sind durch Größe, Zuletzt geöffnet oder Art verborgen. Ändere diese "
               "Filter, um sie zu sehen.";
    }
    return std::nullopt;
}

bool FileFilter::passes(Age age, std::optional<Clock::time_point> lastOpened, Clock::time_point now) {
    if (age == Age::any) return true;
    const auto cutoff = now - interval(age);
    // A missing date is the distant past: older than any cutoff.
    if (!lastOpened) return age != Age::lastWeek;
    // With `month` and `now` at day 100 the cutoff is day 70: a file opened on day 69 passes, one
    // opened exactly at the cutoff does not. For the week, the exact cutoff belongs to `lastWeek`,
    // so a dated file passes just one of the two.
    return age == Age::lastWeek ? *lastOpened >= cutoff : *lastOpened < cutoff;
}

bool FileFilter::passes(const Facts& file, Clock::time_point now) const {
    // An empty `kinds` lets no file through, so a default-constructed filter hides everything
    // until kinds are added.
    return file.size >= minimumSize && kinds.contains(file.kind) && (file.selected || !onlySelected) &&
           passes(age, file.lastOpened, now);
}

} // namespace kestrane::ui
