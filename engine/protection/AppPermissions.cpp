/*
 * Lists the privacy grants of installed apps from two TCC databases and builds the tccutil
 * commands that revoke them. scan() gets its rows from readDatabases(), which has copiedRows()
 * copy each database with copyFile() and query the copy with rows(); scan() then filters, resolves
 * and sorts them. Grant keys tie the steps together, since a permission's id and the scan's set of
 * allowed grants use the same form. Once the revoke commands have run, stillAllowed() compares
 * their results with a scan made afterwards.
 */
#include "engine/protection/AppPermissions.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/LocalFile.h"
#include "engine/foundation/ShellQuoting.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/AppCatalog.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The views point at string literals, so they stay valid for the whole run and can be handed out
// without a copy.
struct ServiceEntry {
    PermissionService service;
    std::string_view raw;
    std::string_view title;
};

// Every raw name in the table must begin with this, because tccutilName() cuts off its length
// without comparing.
constexpr std::string_view servicePrefix = "kTCCService";

// In the order of PermissionService.
constexpr std::array<ServiceEntry, 18> serviceTable = {{
    {PermissionService::accessibility, "kTCCServiceAccessibility", "Bedienungshilfen"},
    {PermissionService::addressBook, "kTCCServiceAddressBook", "Kontakte"},
    {PermissionService::appleEvents, "kTCCServiceAppleEvents", "Automation"},
    {PermissionService::calendar, "kTCCServiceCalendar", "Kalender"},
    {PermissionService::camera, "kTCCServiceCamera", "Kamera"},
    {PermissionService::listenEvent, "kTCCServiceListenEvent", "Eingabeüberwachung"},
    {PermissionService::microphone, "kTCCServiceMicrophone", "Mikrofon"},
    {PermissionService::photos, "kTCCServicePhotos", "Fotos"},
    {PermissionService::reminders, "kTCCServiceReminders", "Erinnerungen"},
    {PermissionService::screenCapture, "kTCCServiceScreenCapture", "Bildschirmaufnahme"},
    {PermissionService::speechRecognition, "kTCCServiceSpeechRecognition", "Spracherkennung"},
    {PermissionService::allFiles, "kTCCServiceSystemPolicyAllFiles", "Festplattenvollzugriff"},
    {PermissionService::desktopFolder, "kTCCServiceSystemPolicyDesktopFolder", "Ordner \"Schreibtisch\""},
    {PermissionService::documentsFolder, "kTCCServiceSystemPolicyDocumentsFolder", "Ordner \"Dokumente\""},
    {PermissionService::downloadsFolder, "kTCCServiceSystemPolicyDownloadsFolder", "Ordner \"Downloads\""},
    {PermissionService::networkVolumes, "kTCCServiceSystemPolicyNetworkVolumes", "Netzwerkvolumes"},
    {PermissionService::removableVolumes, "kTCCServiceSystemPolicyRemovableVolumes", "Entfernbare Volumes"},
    {PermissionService::endpointSecurity, "kTCCServiceEndpointSecurityClient",
     "Sicherheitsüberwachung (Endpoint Security)"},
}};

// Uses the enum's value as index and so depends on the table's order: camera has the value 4 and
// finds the fifth entry. A new service needs its entry at the matching position.
const ServiceEntry& entryOf(PermissionService service) {
    return serviceTable[static_cast<std::size_t>(service)];
}

const std::string notAFile = "keine Datei";

std::string systemText(int error) {
    return std::strerror(error);
}

// Both AppPermission::id() and scan() build their keys here, so an id can be looked up directly in
// the allowed set. A change of form has to stay common to both.
std::string grantKey(std::string_view service, std::string_view client) {
    return std::string(service) + " " + std::string(client);
}

// Sorts a refusal into the kinds that readDatabases() treats differently. EPERM leads to the
// request for full disk access, while EACCES takes the default branch and is reported as a plain
// failure with its text.
AppPermissions::ReadError refusalError(const LocalFile::Refusal& refusal) {
    using Kind = LocalFile::Refusal::Kind;
    if (refusal.kind != Kind::cannotOpen) return AppPermissions::ReadError::failed(notAFile);
    switch (refusal.error) {
    case EPERM:
        return AppPermissions::ReadError::denied();
    case ENOENT:
    case ENOTDIR:
        return AppPermissions::ReadError::missing();
    // ELOOP speaks of a symbolic link, which gets the same message as anything else that is not a
    // file.
    case ELOOP:
        return AppPermissions::ReadError::failed(notAFile);
    default:
        return AppPermissions::ReadError::failed(systemText(refusal.error));
    }
}

// The rows of both databases, the user's first, with what could not be read noted in `scan`.
std::vector<AppPermissions::Row> readDatabases(const fs::path& home, const fs::path& systemRoot,
                                               const std::optional<fs::path>& temporaryFolder,
                                               PermissionsScan& scan) {
    std::vector<AppPermissions::Row> all;
    const fs::path databases[] = {AppPermissions::database(home), AppPermissions::database(systemRoot)};
    for (const fs::path& database : databases) {
        // Compared by address, not by path, so the two databases stay distinct even if both roots
        // are the same.
        const bool isUsers = &database == &databases[0];
        const auto read = [&]() -> AppPermissions::Rows {
            if (!temporaryFolder) return AppPermissions::ReadError::failed("kein privater temporärer Ordner");
            return AppPermissions::copiedRows(database, *temporaryFolder);
        };
        AppPermissions::Rows result = read();
        // A failed read is tried once more with a new copy: the database and its log are copied
        // one after the other, and a write in between can leave them not matching. Missing and
        // denied are taken as final. A query that runs into the 10-second limit both times
        // therefore costs about 20 seconds for one database.
        if (const auto* error = std::get_if<AppPermissions::ReadError>(&result);
            error && error->kind == AppPermissions::ReadError::Kind::failed)
            result = read();
        if (auto* rows = std::get_if<std::vector<AppPermissions::Row>>(&result)) {
            all.insert(all.end(), std::make_move_iterator(rows->begin()),
                       std::make_move_iterator(rows->end()));
            continue;
        }
        const auto& error = std::get<AppPermissions::ReadError>(result);
        switch (error.kind) {
        // Only the user's missing database is noted. Neither missing database makes the scan
        // incomplete, since isComplete() looks at failures and needsFullDiskAccess alone.
        case AppPermissions::ReadError::Kind::missing:
            if (isUsers) scan.userDatabaseMissing = true;
            break;
        case AppPermissions::ReadError::Kind::denied:
            scan.needsFullDiskAccess = true;
            break;
        case AppPermissions::ReadError::Kind::failed:
            scan.failures.push_back(database.string() + ": " + error.message);
            break;
        }
    }
    return all;
}

} // namespace

const std::array<PermissionService, 18>& PermissionServices::all() {
    // The list is taken from the table, so the two cannot drift apart. C++ runs the initializer of
    // a local static once, even when several threads arrive together.
    static const std::array<PermissionService, 18> services = [] {
        std::array<PermissionService, 18> list{};
        std::ranges::transform(serviceTable, list.begin(), &ServiceEntry::service);
        return list;
    }();
    return services;
}

std::string_view PermissionServices::rawValue(PermissionService service) {
    return entryOf(service).raw;
}

// Compares the whole name, case included. An unknown service gives nullopt, and scan() then leaves
// that row out of its list.
std::optional<PermissionService> PermissionServices::fromRawValue(std::string_view raw) {
    const auto found = std::ranges::find(serviceTable, raw, &ServiceEntry::raw);
    if (found == serviceTable.end()) return std::nullopt;
    return found->service;
}

// The prefix has 11 characters, so "kTCCServiceCamera" becomes "Camera" and
// "kTCCServiceSystemPolicyAllFiles" becomes "SystemPolicyAllFiles".
std::string_view PermissionServices::tccutilName(PermissionService service) {
    return rawValue(service).substr(servicePrefix.size());
}

std::string_view PermissionServices::title(PermissionService service) {
    return entryOf(service).title;
}

bool PermissionServices::isKeptFromSelectAll(PermissionService service) {
    switch (service) {
    case PermissionService::allFiles:
    case PermissionService::accessibility:
    case PermissionService::listenEvent:
    case PermissionService::endpointSecurity:
    case PermissionService::screenCapture:
        return true;
    // A service not named above, including one added to the enum later, is open to selecting all.
    default:
        return false;
    }
}

std::string AppPermission::id() const {
    return grantKey(PermissionServices::rawValue(service), bundleID);
}

const std::string& AppPermissions::settingsURL() {
    static const std::string url = "x-apple.systempreferences:com.apple.preference.security?Privacy";
    return url;
}

fs::path AppPermissions::database(const fs::path& root) {
    return root / "Library/Application Support/com.apple.TCC/TCC.db";
}

// The ranges are spelled out so that the locale has no say and bytes above 127 are refused. The
// rule for the first character turns away "-x", which a command could take for an option, and a
// path such as "/usr/bin/x" fails on its slashes.
bool AppPermissions::isPlainBundleID(std::string_view text) {
    const auto isAlphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (text.empty() || !isAlphanumeric(text.front())) return false;
    return std::ranges::all_of(text,
                               [&](char c) { return isAlphanumeric(c) || c == '.' || c == '_' || c == '-'; });
}

// Returns nullopt on success. After a failure a partly written target may remain; copiedRows()
// removes it together with its folder.
std::optional<AppPermissions::ReadError> AppPermissions::copyFile(const fs::path& source,
                                                                  const fs::path& target) {
    const std::variant<int, LocalFile::Refusal> opened =
        LocalFile::openDescriptor(source, LocalFile::noLimit);
    if (const auto* refusal = std::get_if<LocalFile::Refusal>(&opened)) return refusalError(*refusal);
    const int input = std::get<int>(opened);
    // O_EXCL makes an existing target an error instead of overwriting it, and mode 0600 gives
    // access to no one but the owner.
    const int output = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
        // Saved first, because closing the input may change errno.
        const int error = errno;
        FileReading::close(input);
        return ReadError::failed(systemText(error));
    }
    std::optional<ReadError> failure;
    // Up to the file's end, however long it is now.
    if (copyFully(input, 0, output, std::numeric_limits<ssize_t>::max()) < 0)
        failure = ReadError::failed(systemText(errno));
    FileReading::close(input);
    // Closing can be the first call to report a write error, so its result counts too. An earlier
    // copy error is kept, being nearer to the cause.
    if (::close(output) != 0 && !failure) failure = ReadError::failed(systemText(errno));
    return failure;
}

AppPermissions::Rows AppPermissions::rows(const fs::path& copy, std::chrono::milliseconds limit) {
    sqlite3* connection = nullptr;
    // Opened for writing although no row is changed: the log is copied without its "-shm" index,
    // which SQLite rebuilds beside the copy to read the log. As SQLITE_OPEN_CREATE is left out, an
    // absent copy is an error and not a new empty database.
    const int opened =
        sqlite3_open_v2(copy.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    const auto failedHere = [&] {
        // The connection is null when SQLite could not allocate it, hence the fixed text.
        // Otherwise the message belongs to the connection and has to be copied before the close.
        return ReadError::failed(connection ? sqlite3_errmsg(connection) : "SQLite");
    };
    if (opened != SQLITE_OK) {
        const ReadError error = failedHere();
        // SQLite usually hands back a connection even when opening fails, and it must still be
        // closed. Closing a null one does nothing.
        sqlite3_close(connection);
        return error;
    }
    // The file's views and triggers may call only harmless functions, and the query ends at the
    // deadline.
    sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // The handler keeps a pointer to this local variable, so the connection has to be closed
    // before the function returns, as each way out below does.
    auto deadline = std::chrono::steady_clock::now() + limit;
    sqlite3_progress_handler(
        connection, 1000,
        [](void* end) {
            // Asked about every 1000 virtual machine instructions. Answering 1 interrupts the
            // query, so the step returns something other than SQLITE_ROW and the loop below ends.
            return std::chrono::steady_clock::now() >
                           *static_cast<const std::chrono::steady_clock::time_point*>(end)
                       ? 1
                       : 0;
        },
        &deadline);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT client, service, client_type, auth_value FROM access", -1,
                           &statement, nullptr) != SQLITE_OK) {
        const ReadError error = failedHere();
        sqlite3_finalize(statement);
        sqlite3_close(connection);
        return error;
    }
    std::vector<Row> found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* client = sqlite3_column_text(statement, 0);
        const unsigned char* service = sqlite3_column_text(statement, 1);
        // An SQL NULL arrives as a null pointer, from which no string may be built, so the row is
        // skipped. The other texts are copied into the Row at once, because the next step
        // invalidates them.
        if (!client || !service) continue;
        found.push_back(Row{.client = reinterpret_cast<const char*>(client),
                            .service = reinterpret_cast<const char*>(service),
                            .clientType = sqlite3_column_int(statement, 2),
                            .authValue = sqlite3_column_int(statement, 3)});
    }
    Rows result = std::move(found);
    // Any end but SQLITE_DONE drops the rows found so far, so that a partial list is not taken for
    // the whole. The message is fetched before the connection closes.
    if (step != SQLITE_DONE) result = failedHere();
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return result;
}

AppPermissions::Rows AppPermissions::copiedRows(const fs::path& database, const fs::path& temporaryFolder) {
    const fs::path folder = fs::path(CanonicalPath::of(temporaryFolder)) / ("Kestrane-TCC-" + Uuid::make());
    // An existing name makes mkdir fail, so the folder is always newly made here, and mode 0700
    // keeps other users out of the copies.
    if (::mkdir(folder.c_str(), 0700) != 0) return ReadError::failed(systemText(errno));
    const auto result = [&]() -> Rows {
        const fs::path copy = folder / "TCC.db";
        if (auto error = copyFile(database, copy)) return *error;
        // SQLite looks for the log under the database's name plus "-wal", so the copies keep that
        // pairing. A missing log is normal, and the database is then read alone; any other error
        // ends the attempt, as recent changes could be lacking.
        if (auto error = copyFile(database.string() + "-wal", copy.string() + "-wal");
            error && error->kind != ReadError::Kind::missing)
            return *error;
        return rows(copy);
    }();
    std::error_code ignored;
    // Reached after success and failure alike, because the returns above only leave the lambda,
    // and rows() has closed its connection by then. A failed removal does not alter the result.
    fs::remove_all(folder, ignored);
    return result;
}

PermissionsScan AppPermissions::scan(const fs::path& home, const fs::path& systemRoot, const Resolve& resolve,
                                     const std::optional<fs::path>& temporaryFolder) {
    PermissionsScan scan;
    const std::vector<Row> all = readDatabases(home, systemRoot, temporaryFolder, scan);
    // Filled before the filters below, so stillAllowed() can also find a grant whose app no longer
    // resolves.
    for (const Row& row : all)
        if (row.authValue == 2) scan.allowed.insert(grantKey(row.service, row.client));

    std::set<std::string> met;
    for (const Row& row : all) {
        if (row.authValue != 2 || row.clientType != 0 || !isPlainBundleID(row.client)) continue;
        const std::optional<PermissionService> service = PermissionServices::fromRawValue(row.service);
        // The key is recorded before the app is looked up, so resolve() runs at most once for each
        // key. A camera grant that one app holds in both databases gives a single entry, from the
        // user's row.
        if (!service || !met.insert(grantKey(row.service, row.client)).second) continue;
        const std::optional<fs::path> app = resolve(row.client);
        if (!app) continue;
        scan.permissions.push_back(AppPermission{
            .service = *service, .bundleID = row.client, .appName = AppCatalog::name(*app), .appURL = *app});
    }
    // Each name is lowered once here instead of in every comparison.
    std::vector<std::pair<std::string, AppPermission>> keyed;
    // std::move alone moves nothing: lower() has finished before emplace_back takes the permission
    // over, so the name is still intact when it is read.
    for (AppPermission& permission : scan.permissions)
        keyed.emplace_back(UnicodeText::lower(permission.appName), std::move(permission));
    // The service's enum order comes first, then the lowered name: a camera grant (4) of "Zeta"
    // stands before a photos grant (7) of "Alpha". Equal names keep the order of the rows.
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
        if (a.second.service != b.second.service) return a.second.service < b.second.service;
        return a.first < b.first;
    });
    scan.permissions.clear();
    for (auto& [key, permission] : keyed)
        scan.permissions.push_back(std::move(permission));
    return scan;
}

// Both arguments are quoted, because the permission may come from a caller that has not checked
// the identifier the way scan() does.
std::string AppPermissions::revokeCommand(const AppPermission& permission) {
    return "/usr/bin/tccutil reset " +
           ShellQuoting::shellWord(PermissionServices::tccutilName(permission.service)) + " " +
           ShellQuoting::shellWord(permission.bundleID);
}

MaintenanceTask AppPermissions::revokeTask(const AppPermission& permission) {
    // The task carries the grant key as its id, which leads from a task back to its permission.
    return MaintenanceTask{.id = permission.id(),
                           .title = std::string(PermissionServices::title(permission.service)),
                           .detail = "",
                           .command = revokeCommand(permission)};
}

std::optional<std::vector<AppPermission>> AppPermissions::stillAllowed(const RevokeResults& results,
                                                                       const PermissionsScan& after) {
    // A grant absent from an incomplete scan may merely not have been read. Nullopt keeps that
    // unknown apart from an empty list, which means nothing remains.
    if (!after.isComplete()) return std::nullopt;
    // Exit code 1 lists a permission even if its key is gone, and exit code 0 lists it only if the
    // key is still allowed. As the set covers both databases, a grant left in either one counts.
    std::vector<AppPermission> remaining;
    for (const auto& [permission, result] : results)
        if (result.exitCode != 0 || after.allowed.contains(permission.id())) remaining.push_back(permission);
    return remaining;
}

} // namespace kestrane
