#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MaintenanceTask.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrane {

// The privacy permissions the suite lists and revokes, in the order it lists them.
enum class PermissionService {
    accessibility,
    addressBook,
    appleEvents,
    calendar,
    camera,
    listenEvent,
    microphone,
    photos,
    reminders,
    screenCapture,
    speechRecognition,
    allFiles,
    desktopFolder,
    documentsFolder,
    downloadsFolder,
    networkVolumes,
    removableVolumes,
    endpointSecurity,
};

struct PermissionServices {
    static const std::array<PermissionService, 18>& all();
    // The service's name as the permission database writes it ("kTCCServiceCamera").
    static std::string_view rawValue(PermissionService service);
    // Exactly the 18 names of rawValue().
    static std::optional<PermissionService> fromRawValue(std::string_view raw);
    // The name tccutil takes: the raw value without its "kTCCService" prefix.
    static std::string_view tccutilName(PermissionService service);
    // The German title shown in the list.
    static std::string_view title(PermissionService service);
    // Permissions that selecting all leaves alone, since losing them breaks what the app is for.
    static bool isKeptFromSelectAll(PermissionService service);

    PermissionServices() = delete;
};

// One permission one installed app holds.
struct AppPermission {
    PermissionService service = PermissionService::accessibility;
    // The client exactly as the database writes it.
    std::string bundleID;
    std::string appName;
    std::filesystem::path appURL;

    // The grant key: the service's raw value, a blank, the bundle identifier.
    std::string id() const;

    bool operator==(const AppPermission&) const = default;
};

// One reading of both permission databases. What could not be read is reported, never thrown.
struct PermissionsScan {
    std::vector<AppPermission> permissions;
    // A database (or its log) refused opening as not permitted.
    bool needsFullDiskAccess = false;
    // "<database path>: <message>" for each database that could not be read.
    std::vector<std::string> failures;
    bool userDatabaseMissing = false;
    // The grant keys of every allowed row of both databases, whatever its client or service.
    std::set<std::string> allowed;

    bool isComplete() const { return failures.empty() && !needsFullDiskAccess; }
    bool operator==(const PermissionsScan&) const = default;
};

// Reads the privacy-permission databases, never in place: each database and its write-ahead log
// are copied without following links into a fresh folder of the private temporary folder, read
// there with SQLite, and the folder is removed again. Stateless; any thread.
class AppPermissions {
public:
    struct Row {
        std::string client;
        std::string service;
        std::int32_t clientType = 0;
        std::int32_t authValue = 0;
        bool operator==(const Row&) const = default;
    };

    struct ReadError {
        enum class Kind { missing, denied, failed };
        Kind kind = Kind::failed;
        std::string message; // for failed only
        bool operator==(const ReadError&) const = default;
        static ReadError missing() { return {Kind::missing, {}}; }
        static ReadError denied() { return {Kind::denied, {}}; }
        static ReadError failed(std::string message) { return {Kind::failed, std::move(message)}; }
    };

    using Rows = std::variant<std::vector<Row>, ReadError>;
    // The installed app with this bundle identifier, or none.
    using Resolve = std::function<std::optional<std::filesystem::path>(const std::string& bundleID)>;
    using RevokeResults = std::vector<std::pair<AppPermission, CommandResult>>;

    // Where the Privacy settings are opened.
    static const std::string& settingsURL();
    // "Library/Application Support/com.apple.TCC/TCC.db" under a home or system root.
    static std::filesystem::path database(const std::filesystem::path& root);

    // Both databases, the user's first. `temporaryFolder` is the user's private temporary folder
    // (never the shared one); without it nothing can be copied and each database fails.
    static PermissionsScan scan(const std::filesystem::path& home, const std::filesystem::path& systemRoot,
                                const Resolve& resolve,
                                const std::optional<std::filesystem::path>& temporaryFolder);

    // "/usr/bin/tccutil reset <service> <bundle id>", each word quoted for /bin/sh where needed.
    static std::string revokeCommand(const AppPermission& permission);
    // The revoke as a plain task of the current user.
    static MaintenanceTask revokeTask(const AppPermission& permission);
    // The revoked permissions still held after a fresh scan: a failed command's, and a successful
    // one's whose grant is still allowed. None when that scan is incomplete.
    static std::optional<std::vector<AppPermission>> stillAllowed(const RevokeResults& results,
                                                                  const PermissionsScan& after);

    // The rows of one database read from a copy in a new folder of `temporaryFolder`.
    static Rows copiedRows(const std::filesystem::path& database,
                           const std::filesystem::path& temporaryFolder);
    // A regular file copied to a new file (never through a link at either end).
    static std::optional<ReadError> copyFile(const std::filesystem::path& source,
                                             const std::filesystem::path& target);
    // How long the query of one copy may run. The database is another program's file: its
    // "access" may be a view that computes for ever.
    static constexpr std::chrono::milliseconds queryLimit{10000};
    // The access table of a copy; a query that outlasts `limit` fails.
    static Rows rows(const std::filesystem::path& copy, std::chrono::milliseconds limit = queryLimit);
    // Non-empty ASCII letters, digits, ".", "_" and "-", starting with a letter or digit.
    static bool isPlainBundleID(std::string_view text);

    AppPermissions() = delete;
};

} // namespace kestrane
