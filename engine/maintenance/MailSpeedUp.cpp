/*
 * Finds Mail's index database, tells how much of it is free space, and builds the shell script
 * that compacts it. The path comes from lookup; for a found index, the task overload taking a
 * Lookup hands it to the script-building overload and to pages, whose counts reading turns into a
 * sentence. Every other lookup kind becomes a task with an empty command and a reason. The script
 * reports its refusals through marker words and exit codes, and resultText translates that output
 * back into sentences, so script and resultText must change together.
 */
#include "engine/maintenance/MailSpeedUp.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/ShellQuoting.h"
#include "platform/Trash.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Kind = MailSpeedUp::Lookup::Kind;

constexpr std::string_view mailRuns = "Mail läuft; bitte Mail beenden, dann erneut ausführen.";
constexpr std::size_t maxPropertyListBytes = 1048576;

std::string title() {
    return "Mail beschleunigen";
}
std::string detail() {
    return "Verdichtet die Index-Datenbank von Mail (\"Envelope Index\") und lässt Spotlight den Mail-Ordner "
           "neu "
           "einlesen. Posteingang und Suche reagieren danach schneller; E-Mails und Postfächer bleiben "
           "unberührt. "
           "Hält Mail die Datenbank gerade, bricht der Vorgang ohne Änderung ab.";
}

MaintenanceTask unavailable(std::string reason, bool needsFullDiskAccess = false) {
    return MaintenanceTask{.id = std::string(MailSpeedUp::taskID),
                           .title = title(),
                           .detail = detail(),
                           .command = "",
                           .unavailableReason = std::move(reason),
                           .needsFullDiskAccess = needsFullDiskAccess};
}

// Reads Mail's version folder name from the property list, never through a link and never
// blocking on something that is not a regular file.
MailSpeedUp::Lookup versionFolder(const fs::path& mail, std::string& name) {
    const fs::path list = mail / "PersistenceInfo.plist";
    const BoundedFile::Contents contents = BoundedFile::read(list, false, maxPropertyListBytes);
    if (!contents.bytes) return {contents.error == EPERM ? Kind::needsFullDiskAccess : Kind::noIndex, {}, {}};
    const std::string& bytes = *contents.bytes;
    if (bytes.empty()) return {Kind::noIndex, {}, {}};
    auto value = PropertyListFile::stringIn(bytes, "LastUsedVersionDirectoryName");
    // The name becomes one component of the index path, so a value such as "../x" must not pass:
    // it would lead out of the Mail folder.
    if (!value || !MailSpeedUp::isPlainName(*value)) return {Kind::noIndex, {}, {}};
    name = std::move(*value);
    return {Kind::index, {}, {}};
}

// Rounds to tenths of a percent and splits them with integer arithmetic: 0.1234 gives 123 tenths,
// shown as "12,3", while 0.05 gives 50 tenths and is shown as "5" without a decimal. The no-break
// space keeps the sign beside its number.
std::string percent(double share) {
    const double tenths = std::round(share * 1000.0);
    auto whole = static_cast<long long>(tenths) / 10;
    const auto fraction = static_cast<long long>(tenths) % 10;
    std::string text = std::to_string(whole);
    if (fraction != 0) text += "," + std::to_string(fraction);
    return text + "\u00A0%";
}

} // namespace

bool MailSpeedUp::isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

MailSpeedUp::Lookup MailSpeedUp::lookup(const fs::path& home) {
    const fs::path mail = home / "Library/Mail";
    struct stat st {};
    // A real folder only: a link would lead the compaction to a database of someone else's choosing.
    if (::lstat(mail.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {Kind::noMailFolder, {}, {}};
    std::string name;
    // The name is filled only when the kind is index; any other answer is passed on as it is, with
    // empty paths.
    const Lookup version = versionFolder(mail, name);
    if (version.kind != Kind::index) return version;
    const fs::path index = mail / name / "MailData/Envelope Index";
    // As with the property list, only EPERM leads to the request for disk access; any other error
    // counts as a missing index.
    if (::lstat(index.c_str(), &st) != 0)
        return {errno == EPERM ? Kind::needsFullDiskAccess : Kind::noIndex, {}, {}};
    if (!S_ISREG(st.st_mode)) return {Kind::noIndex, {}, {}};
    return {Kind::index, index, mail};
}

std::string MailSpeedUp::databaseAddress(const fs::path& index, std::string_view mode) {
    // A file URL's path is percent-encoded exactly like a Trash info file's.
    return "file://" + Trash::encodePath(index.string()) + "?mode=" + std::string(mode);
}

MaintenanceTask MailSpeedUp::task(const fs::path& index, const fs::path& mailFolder,
                                  const std::optional<std::string>& mdimport, const std::string& pgrep) {
    using ShellQuoting::shellWord;
    // Mode rw opens an existing database for writing but, unlike rwc, creates none if the file has
    // gone since the lookup.
    const std::string address = databaseAddress(index, "rw");
    const auto query = [&](std::string_view statement) {
        return shellWord("/usr/bin/sqlite3") + " " + shellWord("-bail") + " " + shellWord(address) + " " +
               shellWord(statement);
    };
    // With -x the whole process name must match, so only a process called exactly Mail counts.
    // This test comes first, so exit 4 happens before sqlite3 has opened the database.
    std::string script = "if " + shellWord(pgrep) + " -x Mail >/dev/null; then /usr/bin/printf '%s\\n' " +
                         shellWord(mailRunningMarker) + "; exit 4; fi; ";
    // The assignment takes on the exit status of sqlite3, so a failed call and any answer other
    // than "ok" both lead to exit 3, before VACUUM is reached.
    script += "check=$(" + query("PRAGMA integrity_check;") +
              ") && [ \"$check\" = ok ] || { /usr/bin/printf '%s %s\\n' " + shellWord(integrityMarker) +
              " \"$check\"; exit 3; }; ";
    script += query("VACUUM;");
    // Joined with && so that a failed compaction skips the import and the script ends with the
    // status of sqlite3.
    if (mdimport) script += " && " + shellWord(*mdimport) + " " + shellWord(mailFolder.string());
    return MaintenanceTask{
        .id = std::string(taskID), .title = title(), .detail = detail(), .command = script};
}

// Any failed step leaves the result empty. The handle is closed on every path because sqlite can
// hand one out even when opening fails; closing or finalizing null does nothing.
std::optional<MailSpeedUp::Pages> MailSpeedUp::pages(const fs::path& index) {
    sqlite3* database = nullptr;
    const std::string address = databaseAddress(index, "ro");
    std::optional<Pages> found;
    // SQLITE_OPEN_URI makes sqlite read the address as a URL; by default it would take the whole
    // string for a file name.
    if (::sqlite3_open_v2(address.c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
        ::sqlite3_busy_timeout(database, 500);
        const auto pragma = [&](const char* statement) -> std::optional<std::int64_t> {
            sqlite3_stmt* prepared = nullptr;
            std::optional<std::int64_t> value;
            if (::sqlite3_prepare_v2(database, statement, -1, &prepared, nullptr) == SQLITE_OK &&
                ::sqlite3_step(prepared) == SQLITE_ROW) {
                value = ::sqlite3_column_int64(prepared, 0);
            }
            ::sqlite3_finalize(prepared);
            return value;
        };
        const auto total = pragma("PRAGMA page_count;");
        // Each query runs only if the one before gave a value, so a locked database is not waited
        // for three times over.
        const auto free = total ? pragma("PRAGMA freelist_count;") : std::nullopt;
        const auto size = free ? pragma("PRAGMA page_size;") : std::nullopt;
        // The total must be above zero because reading divides by it.
        if (total && free && size && *total > 0) found = Pages{*total, *free, *size};
    }
    ::sqlite3_close(database);
    return found;
}

std::optional<MaintenanceReading> MailSpeedUp::reading(const std::optional<Pages>& pages,
                                                       std::optional<bool> mailRunning) {
    using ReadingKind = MaintenanceReading::Kind;
    const bool running = mailRunning == true;
    // Without page counts all that can be said is that Mail runs; if it does not, or nobody knows,
    // there is no reading.
    if (!pages) {
        if (running) return MaintenanceReading{ReadingKind::caution, std::string(mailRuns)};
        return std::nullopt;
    }
    const std::string bytes = formattedBytes(pages->free * pages->size);
    const double share = static_cast<double>(pages->free) / static_cast<double>(pages->total);
    const std::string suffix = running ? " " + std::string(mailRuns) : "";
    // Below this share the kind stays notNeeded even while Mail runs, and only the suffix mentions
    // Mail. With 1000 pages, 30 free ones are 0.03 and not needed; 80 are 0.08 and give state, or
    // caution while Mail runs.
    if (share < 0.05) {
        return MaintenanceReading{ReadingKind::notNeeded,
                                  "Die Datenbank ist schon dicht; frei sind nur " + bytes + " (" +
                                      percent(share) + "), das Verdichten bringt kaum etwas." + suffix};
    }
    return MaintenanceReading{running ? ReadingKind::caution : ReadingKind::state,
                              "Frei in der Datenbank: " + bytes + " (" + percent(share) + ")." + suffix};
}

MaintenanceTask MailSpeedUp::task(const Lookup& lookup, std::optional<bool> mailRunning) {
    switch (lookup.kind) {
    case Kind::index: {
        const bool hasImporter = ::access(std::string(mdimportPath).c_str(), X_OK) == 0;
        MaintenanceTask made = task(lookup.index, lookup.mailFolder,
                                    hasImporter ? std::optional<std::string>(mdimportPath) : std::nullopt,
                                    std::string(pgrepPath));
        made.reading = reading(pages(lookup.index), mailRunning);
        return made;
    }
    case Kind::noMailFolder:
        return unavailable(
            "Nicht verfügbar: Es gibt keinen Mail-Ordner; Mail wurde auf diesem Mac nicht eingerichtet.");
    case Kind::needsFullDiskAccess:
        return unavailable(
            "Dafür braucht Kestrane vollen Festplattenzugriff; ohne ihn ist der Mail-Ordner gesperrt.", true);
    case Kind::noIndex:
        break;
    }
    return unavailable("Nicht verfügbar: Im Mail-Ordner liegt keine Index-Datenbank.");
}

std::string MailSpeedUp::resultText(const CommandResult& result) {
    // Known causes are looked for only in a real run that failed; simulated and successful runs go
    // straight to the general summary.
    if (!result.isSimulated && result.exitCode != 0) {
        const std::string& output = result.output;
        // Must be tested before the integrity marker: a lock met during the check also takes the
        // script's exit 3 branch, so the output can hold both texts, and the lock is then the
        // cause.
        if (output.find("database is locked") != std::string::npos) {
            return "Nicht ausgeführt: Mail hält die Datenbank gerade. Nichts wurde geändert; nach dem "
                   "Beenden von "
                   "Mail erneut versuchen.";
        }
        if (output.find(mailRunningMarker) != std::string::npos) {
            return "Nicht ausgeführt: " + std::string(mailRuns) + " Nichts wurde geändert.";
        }
        if (output.find(integrityMarker) != std::string::npos) {
            return "Nicht verdichtet: Die Prüfung der Datenbank meldet Fehler, darum wurde nichts geändert.";
        }
    }
    return result.summary("Erledigt.");
}

const CommandResult& MailSpeedUp::mailRunningRefusal() {
    static const CommandResult refusal = [] {
        CommandResult result(-1, "", false,
                             "Nicht ausgeführt: " + std::string(mailRuns) + " Nichts wurde geändert.");
        result.didStart = false;
        return result;
    }();
    return refusal;
}

} // namespace kestrane
