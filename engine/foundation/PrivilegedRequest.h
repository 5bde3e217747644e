#pragma once

#include "engine/foundation/FileID.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/SystemSafetyPolicy.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

// What a privileged job is to do, in terms the helper can check on its own: it rebuilds the shell
// text from this request under its own rules and never takes the job's text on trust. A request
// that names a path names it as the user confirmed it, unresolved, together with the entry that
// lay there then (device and inode): the helper acts only on that very entry, as it finds it in
// the folder it holds, so a path that leads elsewhere by the time it acts leads nowhere.
class PrivilegedRequest {
public:
    // Run catalog tasks as one batch script. `ids` in run order, duplicates kept; `token` only
    // marks the script's output lines.
    struct Maintenance {
        std::vector<std::string> ids;
        std::string token;
        bool operator==(const Maintenance&) const = default;
    };
    // Delete system-folder items under the named policy; `stops` maps some of `paths` to the stop
    // of the launch job whose property list goes with it. `identities` holds, for each of `paths`
    // in its order, the entry confirmed there, or none where nothing lay there (then the item can
    // only be already gone); a request whose lists differ in length is refused.
    struct Removal {
        SystemSafetyPolicy::Kind policy = SystemSafetyPolicy::Kind::junk;
        std::vector<std::string> paths;
        std::vector<std::optional<FileID>> identities;
        std::map<std::string, SystemChange> stops;
        bool operator==(const Removal&) const = default;
    };
    // Apply one change to the live system. `identity` is the entry confirmed at the path the
    // change acts on (pathOf), none for a change that names no path.
    struct Change {
        SystemChange change;
        std::optional<FileID> identity;
        bool operator==(const Change&) const = default;

        // The path a change acts on: a job's property list, a plug-in to move; none otherwise.
        static std::optional<std::string> pathOf(const SystemChange& change);
    };
    // Make user `uid` the owner of the app bundle at `path`, which must still be `identity`.
    struct OwnApp {
        std::string path;
        std::uint32_t uid = 0;
        FileID identity;
        bool operator==(const OwnApp&) const = default;
    };

    using Value = std::variant<Maintenance, Removal, Change, OwnApp>;

    // An empty maintenance request, which the verifier refuses as empty.
    PrivilegedRequest() = default;
    PrivilegedRequest(Maintenance value) : value_(std::move(value)) {}
    PrivilegedRequest(Removal value) : value_(std::move(value)) {}
    PrivilegedRequest(Change value) : value_(std::move(value)) {}
    PrivilegedRequest(OwnApp value) : value_(std::move(value)) {}

    static PrivilegedRequest maintenance(std::vector<std::string> ids, std::string token);
    static PrivilegedRequest removal(SystemSafetyPolicy::Kind policy, std::vector<std::string> paths,
                                     std::vector<std::optional<FileID>> identities,
                                     std::map<std::string, SystemChange> stops = {});
    static PrivilegedRequest change(SystemChange change, std::optional<FileID> identity);
    // The change as it is sent once the user confirmed it: with the entry at its path now.
    static PrivilegedRequest confirmedChange(SystemChange change);
    static PrivilegedRequest ownApp(std::string path, std::uint32_t uid, FileID identity);

    const Value& value() const { return value_; }
    // The case's payload, or null for another case.
    const Maintenance* maintenance() const { return std::get_if<Maintenance>(&value_); }
    const Removal* removal() const { return std::get_if<Removal>(&value_); }
    const Change* change() const { return std::get_if<Change>(&value_); }
    const OwnApp* ownApp() const { return std::get_if<OwnApp>(&value_); }

    bool operator==(const PrivilegedRequest&) const = default;

    // Case, then payload values in order; the stops as an unordered set of pairs.
    std::size_t hash() const;

private:
    Value value_;
};

// {"maintenance": {"ids": [...], "token": "..."}}, {"removal": {"policy": "junk", "paths": [...],
// "identities": [{"device": 2049, "inode": 131073} or null, ...], "stops": {path: SystemChange}}},
// {"change": {"_0": SystemChange, "identity": {"device": 2049, "inode": 131075} or null}}, {"ownApp":
// {"path": "...", "uid": 501, "identity": {"device": 2049, "inode": 131074}}}. An identity also holds
// "birth" (nanoseconds since 1970) where the file system gave one, and lacks the key where it did
// not. Requests are never stored, so
// the identity keys are required (null where nothing lay at the path, or the change names none): a
// request without them fails to decode and is refused as empty, and the verifier refuses a null one
// where it needs an entry. Decoding ignores keys naming no case; none or several case keys fail with
// "Invalid number of keys found, expected one."; a uid outside 0...4294967295, a negative inode or a
// number with a fraction fails.
void to_json(nlohmann::json& json, const PrivilegedRequest& request);
void from_json(const nlohmann::json& json, PrivilegedRequest& request);

} // namespace kestrane

template <> struct std::hash<kestrane::PrivilegedRequest> {
    std::size_t operator()(const kestrane::PrivilegedRequest& request) const noexcept {
        return request.hash();
    }
};
