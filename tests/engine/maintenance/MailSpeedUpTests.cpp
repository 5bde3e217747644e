/*
 * Tests how Mail's index database is found, how the task that compacts it is described, and what
 * the task's shell script does. lookup reads the folder name from Mail's list and feeds task,
 * pages counts the database's free pages and reading turns them into a sentence, and resultText
 * explains the script's exit status and output. The wording is checked with made-up numbers; the
 * last test runs the script on a real SQLite file. That test keeps a fixed order: Mail running,
 * database locked, then free, because only the last step may change the file.
 */
#include "engine/foundation/ShellQuoting.h"
#include "engine/maintenance/MailSpeedUp.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using LookupKind = MailSpeedUp::Lookup::Kind;
using ReadingKind = MaintenanceReading::Kind;

// A status of -1 stands for a shell that did not exit by itself, for example because of a signal.
struct ShellRun {
    int status = -1;
    std::string output;
};

// Runs shell text the way the runner does: /bin/sh, output and errors together.
ShellRun shell(const std::string& text) {
    // popen already starts a shell, so the text is quoted into one word for the inner one. The
    // redirection then covers all that the text runs, not just its last command.
    FILE* pipe = ::popen(("/bin/sh -c " + ShellQuoting::shellWord(text) + " 2>&1").c_str(), "r");
    ShellRun run;
    std::array<char, 4096> buffer{};
    // Reads until the end before closing: a pipe closed early could kill the writer and change its
    // status.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), got);
    // pclose returns a wait status, so the exit code has to be unpacked first.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The value goes in as raw XML, so a test can also store another type than a string. The folder is
// made when it is missing.
void writeList(const fs::path& mail, const std::string& value) {
    fs::create_directories(mail);
    std::ofstream(mail / "PersistenceInfo.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>LastUsedVersionDirectoryName</key>"
        << value << "</dict></plist>\n";
}

// A home (with a blank in its path) whose Mail index holds a table that was filled and emptied,
// so that its free list is long.
struct MailHome {
    // Members are set up in the order they are declared, and each path is built from the one
    // before, so the order has to stay.
    TempDir root{"mail home"};
    fs::path mail = root / "Library/Mail";
    fs::path index = mail / "V10/MailData/Envelope Index";

    MailHome() {
        writeList(mail, "<string>V10</string>");
        fs::create_directories(index.parent_path());
        // 2000 rows of 900 bytes are about 1.8 MB. DELETE leaves the emptied pages in the file,
        // while the one row in k keeps the database from being empty. The path is quoted on its
        // own because of its blank.
        const ShellRun made =
            shell("/usr/bin/sqlite3 " + ShellQuoting::shellWord(index.string()) +
                  " 'CREATE TABLE m(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                  "WHERE i < 2000) INSERT INTO m SELECT randomblob(900) FROM n; CREATE TABLE k(y); "
                  "INSERT INTO k VALUES(1); DELETE FROM m;'");
        // An ASSERT returns from its function with a value, which a constructor does not allow, so
        // this is an EXPECT.
        EXPECT_EQ(made.status, 0) << made.output;
    }
};

TEST(MailSpeedUpTests, LookupFindsOnlyARealIndexThroughAPlainName) {
    TempDir home("home");
    // The same home is built up step by step, and the answer changes from no Mail folder to no
    // index to a found index.
    EXPECT_EQ(MailSpeedUp::lookup(home.path()).kind, LookupKind::noMailFolder);
    const fs::path mail = home / "Library/Mail";
    fs::create_directories(mail);
    EXPECT_EQ(MailSpeedUp::lookup(home.path()).kind, LookupKind::noIndex);
    // None of these is a usable folder name: ".." climbs out of the Mail folder, "a/b" is two
    // steps, and the number is no string.
    for (const char* value : {"<string>..</string>", "<string>a/b</string>", "<integer>10</integer>"}) {
        writeList(mail, value);
        EXPECT_EQ(MailSpeedUp::lookup(home.path()).kind, LookupKind::noIndex) << value;
    }
    writeList(mail, "<string>V10</string>");
    fs::create_directories(mail / "V10/MailData");
    std::ofstream(home / "real") << "x";
    // The link leads to a readable file, so the refusal has to come from the link itself.
    fs::create_symlink(home / "real", mail / "V10/MailData/Envelope Index");
    EXPECT_EQ(MailSpeedUp::lookup(home.path()).kind, LookupKind::noIndex);
    fs::remove(mail / "V10/MailData/Envelope Index");
    std::ofstream(mail / "V10/MailData/Envelope Index") << "x";
    // One byte of content is enough, so lookup judges the place and the kind of file, not whether
    // it is a database.
    EXPECT_EQ(MailSpeedUp::lookup(home.path()),
              (MailSpeedUp::Lookup{LookupKind::index, mail / "V10/MailData/Envelope Index", mail}));

    // The list itself as a link is not followed.
    fs::rename(mail / "PersistenceInfo.plist", home / "list.plist");
    // The index is still in place, so only the linked list can turn the answer back to no index.
    fs::create_symlink(home / "list.plist", mail / "PersistenceInfo.plist");
    EXPECT_EQ(MailSpeedUp::lookup(home.path()).kind, LookupKind::noIndex);

    // Without access the command is empty and the reason is set. Mail is said to be running, yet
    // no reading is expected. The detail text is taken from another call because its wording is
    // not at issue here.
    EXPECT_EQ(MailSpeedUp::task(MailSpeedUp::Lookup{LookupKind::needsFullDiskAccess, {}, {}}, true),
              (MaintenanceTask{.id = "speedUpMail",
                               .title = "Mail beschleunigen",
                               .detail = MailSpeedUp::task(MailSpeedUp::Lookup{}, false).detail,
                               .command = "",
                               .unavailableReason =
                                   "Dafür braucht Kestrane vollen Festplattenzugriff; ohne ihn ist "
                                   "der Mail-Ordner gesperrt.",
                               .needsFullDiskAccess = true}));
    EXPECT_EQ(
        MailSpeedUp::task(MailSpeedUp::Lookup{LookupKind::noMailFolder, {}, {}}, false).unavailableReason,
        "Nicht verfügbar: Es gibt keinen Mail-Ordner; Mail wurde auf diesem Mac nicht eingerichtet.");
}

TEST(MailSpeedUpTests, ReadingsByShareOfFreePages) {
    // The numbers are total pages, free pages and bytes per page. 40 of 1000 is 4%, and 40 * 4096
    // = 163840 bytes is shown as 164 kB, so a kB is 1000 bytes.
    const MailSpeedUp::Pages dense{1000, 40, 4096};
    const MailSpeedUp::Pages loose{1000, 50, 4096};
    EXPECT_EQ(
        MailSpeedUp::reading(dense, false),
        (MaintenanceReading{ReadingKind::notNeeded, "Die Datenbank ist schon dicht; frei sind nur 164 kB "
                                                    "(4\u00A0%), das Verdichten bringt kaum etwas."}));
    // 50 of 1000 is exactly 5% and already counts as worth compacting; 204800 bytes round to 205
    // kB.
    EXPECT_EQ(MailSpeedUp::reading(loose, false),
              (MaintenanceReading{ReadingKind::state, "Frei in der Datenbank: 205 kB (5\u00A0%)."}));
    // 125 of 1000 is 12.5%, written with a decimal comma, and 512000 bytes. A running Mail turns
    // the reading into a caution and adds its sentence after the numbers.
    EXPECT_EQ(
        MailSpeedUp::reading(MailSpeedUp::Pages{1000, 125, 4096}, true),
        (MaintenanceReading{ReadingKind::caution, "Frei in der Datenbank: 512 kB (12,5\u00A0%). Mail läuft; "
                                                  "bitte Mail beenden, dann erneut ausführen."}));
    EXPECT_EQ(MailSpeedUp::reading(std::nullopt, std::nullopt), std::nullopt);
    // Without page numbers a running Mail still gives a warning; only when both are unknown is
    // there no reading.
    EXPECT_EQ(MailSpeedUp::reading(std::nullopt, true)->kind, ReadingKind::caution);
}

TEST(MailSpeedUpTests, ResultTexts) {
    const std::string locked =
        "Nicht ausgeführt: Mail hält die Datenbank gerade. Nichts wurde geändert; nach dem "
        "Beenden von Mail erneut versuchen.";
    EXPECT_EQ(
        MailSpeedUp::resultText(CommandResult(4, "mail_running:\n")),
        "Nicht ausgeführt: Mail läuft; bitte Mail beenden, dann erneut ausführen. Nichts wurde geändert.");
    // Status 0 decides alone, even with an error text in the output.
    EXPECT_EQ(MailSpeedUp::resultText(CommandResult(0, "Error: database is locked")), "Erledigt.");
    // Both signs are present at once: the lock goes before the integrity message, or a busy
    // database would be reported as a damaged one.
    EXPECT_EQ(MailSpeedUp::resultText(CommandResult(3, "integrity_check: x\nError: database is locked")),
              locked);
    EXPECT_EQ(MailSpeedUp::resultText(CommandResult(3, "integrity_check: *** page 3 bad")),
              "Nicht verdichtet: Die Prüfung der Datenbank meldet Fehler, darum wurde nichts geändert.");
}

TEST(MailSpeedUpTests, TheScriptCompactsTheIndexOrLeavesItUntouched) {
    MailHome home;
    const auto lookup = MailSpeedUp::lookup(home.root.path());
    ASSERT_EQ(lookup.kind, LookupKind::index);
    const auto pages = MailSpeedUp::pages(home.index);
    ASSERT_TRUE(pages);
    // More than half the pages have to be free at the start, or the final count of 0 would prove
    // little.
    EXPECT_GT(pages->free, pages->total / 2);
    const MaintenanceTask task = MailSpeedUp::task(lookup, false);
    EXPECT_EQ(task.reading->kind, ReadingKind::state);
    // The database is named by a file URI, in which the blank of "mail home" has to be written as
    // %20.
    EXPECT_NE(task.command.find("'file:///"), std::string::npos);
    EXPECT_NE(task.command.find("mail%20home"), std::string::npos);

    // The task for daily use asks the real pgrep, and -x matches the whole process name only.
    EXPECT_NE(task.command.find("/usr/bin/pgrep -x Mail"), std::string::npos);

    // The process table is the script's pgrep; stand-ins answer for it, so that a process named
    // Mail that another test runs meanwhile cannot change what this one sees.
    TempDir tools("tools");
    // Writes a script that just exits with the given status and puts its path in pgrep's place. It
    // needs the execute bit because the command runs it as a program.
    const auto standIn = [&](const char* name, int status) {
        std::ofstream(tools / name) << "#!/bin/sh\nexit " << status << "\n";
        fs::permissions(tools / name, fs::perms::owner_all);
        return MailSpeedUp::task(home.index, home.mail, std::nullopt, (tools / name).string()).command;
    };
    // pgrep exits with 0 when it finds a process and with 1 when it finds none.
    const std::string whileMailRuns = standIn("mail-runs", 0);
    const std::string script = standIn("no-mail", 1);
    const std::string before = readText(home.index);
    // Two failed reads would both be empty and equal, so the comparison below needs real content
    // here.
    EXPECT_FALSE(before.empty());
    // Mail runs: the script stops before sqlite.
    const ShellRun refused = shell(whileMailRuns);
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.output, "mail_running:\n");

    // Another sqlite holds the database exclusively: the locked sentence, the file unchanged.
    // In a session of its own, so that the holder and its feeding sleep end together. The holder
    // waits for the lock: the polling below briefly holds a shared lock, and an exclusive lock
    // requested at that moment would otherwise fail at once and never be taken.
    const std::string holder =
        "setsid /bin/sh -c " +
        ShellQuoting::shellWord(
            "(echo '.timeout 20000'; echo 'BEGIN EXCLUSIVE;'; exec sleep 30) | /usr/bin/sqlite3 " +
            ShellQuoting::shellWord(home.index.string())) +
        " >/dev/null 2>&1 </dev/null & echo $!";
    // The holder's output goes to /dev/null because shell reads until each writer has closed the
    // pipe and would otherwise wait for the holder to end. setsid keeps its process number here,
    // so the printed number also names the holder's whole group.
    const ShellRun held = shell(holder);
    const std::string holderPid = held.output.substr(0, held.output.find('\n'));
    // Waits until the lock is really held, which shows as a page count that can no longer be read.
    // 500 rounds of 20 ms give it at least 10 seconds.
    for (int i = 0; i < 500 && MailSpeedUp::pages(home.index); ++i)
        ::usleep(20000);
    EXPECT_EQ(MailSpeedUp::pages(home.index), std::nullopt); // a reading that cannot be taken is absent
    const ShellRun blocked = shell(script);
    EXPECT_EQ(blocked.status, 3) << blocked.output;
    EXPECT_EQ(
        MailSpeedUp::resultText(CommandResult(blocked.status, blocked.output)),
        "Nicht ausgeführt: Mail hält die Datenbank gerade. Nichts wurde geändert; nach dem Beenden von Mail "
        "erneut versuchen.");
    // Without a number stoi would throw. The minus sign below sends the signal to the whole group,
    // so the sleep ends along with sqlite.
    ASSERT_FALSE(holderPid.empty());
    ::kill(-std::stoi(holderPid), SIGTERM);
    // The lock goes only when the holder has ended, and the last run must not start before that.
    for (int i = 0; i < 500 && !MailSpeedUp::pages(home.index); ++i)
        ::usleep(20000);
    // Compared inside EXPECT_TRUE, so a failure does not print the whole database.
    EXPECT_TRUE(readText(home.index) == before);

    // Nothing holds it: compacted, nothing left free.
    const ShellRun ran = shell(script);
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(MailSpeedUp::resultText(CommandResult(ran.status, ran.output)), "Erledigt.");
    // Free pages drop from more than half to none: all the space the deleted rows had taken is
    // given back.
    EXPECT_EQ(MailSpeedUp::pages(home.index)->free, 0);
}

} // namespace
} // namespace kestrane
