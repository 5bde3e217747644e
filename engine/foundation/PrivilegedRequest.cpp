/*
 * Builds privileged requests, hashes them and converts them to and from JSON. The factories wrap
 * their arguments as one of the variant's four cases. Hashing and encoding find the case by asking
 * the accessors in turn, as an accessor gives null for another case; decoding finds it by the case
 * key and ends in the same factories. Encoder and decoder must agree on member names and on null
 * for a missing identity, so a new field has to go into both, and into the hash if it should help
 * tell requests apart.
 */
#include "engine/foundation/PrivilegedRequest.h"

#include "engine/foundation/HashMix.h"
#include "shared/suitefiles/JsonText.h"

#include <functional>
#include <nlohmann/json.hpp>

namespace kestrane {

using nlohmann::json;

PrivilegedRequest PrivilegedRequest::maintenance(std::vector<std::string> ids, std::string token) {
    return Maintenance{std::move(ids), std::move(token)};
}

PrivilegedRequest PrivilegedRequest::removal(SystemSafetyPolicy::Kind policy, std::vector<std::string> paths,
                                             std::vector<std::optional<FileID>> identities,
                                             std::map<std::string, SystemChange> stops) {
    return Removal{policy, std::move(paths), std::move(identities), std::move(stops)};
}

PrivilegedRequest PrivilegedRequest::change(SystemChange change, std::optional<FileID> identity) {
    return Change{std::move(change), identity};
}

// Looks the entry up at the moment of the call, so the call belongs right at the confirmation. The
// path is copied out before the change is moved into the request. A change without a path, or a
// lookup that gives no entry, leaves the request without an identity.
PrivilegedRequest PrivilegedRequest::confirmedChange(SystemChange change) {
    const std::optional<std::string> path = Change::pathOf(change);
    std::optional<FileID> identity = path ? FileID::withBirth(*path) : std::nullopt;
    return Change{std::move(change), identity};
}

std::optional<std::string> PrivilegedRequest::Change::pathOf(const SystemChange& change) {
    if (const auto* set = change.as<SystemChange::SetJob>()) return set->plist;
    if (const auto* move = change.as<SystemChange::MovePlugin>()) return move->from;
    return std::nullopt;
}

PrivilegedRequest PrivilegedRequest::ownApp(std::string path, std::uint32_t uid, FileID identity) {
    return OwnApp{std::move(path), uid, identity};
}

namespace {

template <class T> void mixValue(HashMix& mix, const T& value) {
    mix.add(std::hash<T>{}(value));
}

// Birth time is left out, so identities that differ only there hash alike, which a hash may do.
// The presence flag goes in first, so a missing entry still adds a step and [none, A] is mixed as
// a longer sequence than [A].
void mixIdentity(HashMix& mix, const std::optional<FileID>& identity) {
    mix.add(identity.has_value());
    if (!identity) return;
    mixValue(mix, identity->device);
    mixValue(mix, identity->inode);
}

// A missing identity becomes an explicit null, because the decoder requires the key. The birth
// key, in contrast, is left out when there is no birth time, and identityOf reads that back as
// none.
json identityJson(const std::optional<FileID>& identity) {
    if (!identity) return nullptr;
    json value{{"device", identity->device}, {"inode", identity->inode}};
    if (identity->birth) value["birth"] = *identity->birth;
    return value;
}

// Expects an identity object. Callers that accept null as "no entry" test for it first and do not
// come here with it.
FileID identityOf(const json& value) {
    FileID identity{JsonText::Wire::int64(value, "device"), JsonText::Wire::uint64(value, "inode"),
                    std::nullopt};
    // Absent where the file system keeps no birth time; present, it must be an integer.
    if (value.is_object() && value.contains("birth")) identity.birth = JsonText::Wire::int64(value, "birth");
    return identity;
}

} // namespace

std::size_t PrivilegedRequest::hash() const {
    HashMix mix;
    // The case index keeps requests of different cases apart even where their payloads would mix
    // the same values.
    mix.add(value_.index());
    if (const auto* maintenanceCase = maintenance()) {
        mix.add(maintenanceCase->ids.size());
        for (const auto& id : maintenanceCase->ids)
            mixValue(mix, id);
        mixValue(mix, maintenanceCase->token);
    } else if (const auto* removalCase = removal()) {
        mix.add(static_cast<std::size_t>(removalCase->policy));
        // The count marks where the paths end and the identities begin, so that entries of
        // neighbouring lists cannot run together in the sequence.
        mix.add(removalCase->paths.size());
        for (const auto& path : removalCase->paths)
            mixValue(mix, path);
        mix.add(removalCase->identities.size());
        for (const auto& identity : removalCase->identities)
            mixIdentity(mix, identity);
        // The stops form an unordered set of pairs: their hashes are combined by a sum.
        std::size_t stops = 0;
        for (const auto& [path, change] : removalCase->stops) {
            // A path is mixed with its own change before the sum. Summing paths and changes
            // separately would give the same result when two paths swap their changes.
            HashMix pair;
            mixValue(pair, path);
            mixValue(pair, change);
            stops += pair.value();
        }
        mix.add(stops);
    } else if (const auto* changeCase = change()) {
        mixValue(mix, changeCase->change);
        mixIdentity(mix, changeCase->identity);
    } else if (const auto* ownAppCase = ownApp()) {
        mixValue(mix, ownAppCase->path);
        mixValue(mix, ownAppCase->uid);
        // The plain FileID converts to a filled optional here, so the presence flag is mixed in as
        // true.
        mixIdentity(mix, ownAppCase->identity);
    }
    return mix.value();
}

void to_json(json& out, const PrivilegedRequest& request) {
    if (const auto* maintenanceCase = request.maintenance()) {
        out = JsonText::Wire::caseObject(
            "maintenance", json{{"ids", maintenanceCase->ids}, {"token", maintenanceCase->token}});
    } else if (const auto* removalCase = request.removal()) {
        // Starts as an empty object because a default json is null: a removal without stops must
        // still encode as {}, or from_json would reject it. The identities below start as an array
        // for the same reason.
        json stops = json::object();
        for (const auto& [path, change] : removalCase->stops)
            stops[path] = change;
        json identities = json::array();
        for (const auto& identity : removalCase->identities)
            identities.push_back(identityJson(identity));
        out = JsonText::Wire::caseObject("removal", json{{"policy", removalCase->policy},
                                                         {"paths", removalCase->paths},
                                                         {"identities", std::move(identities)},
                                                         {"stops", stops}});
    } else if (const auto* changeCase = request.change()) {
        out = JsonText::Wire::caseObject(
            "change", json{{"_0", changeCase->change}, {"identity", identityJson(changeCase->identity)}});
    } else if (const auto* ownAppCase = request.ownApp()) {
        out = JsonText::Wire::caseObject("ownApp", json{{"path", ownAppCase->path},
                                                        {"uid", ownAppCase->uid},
                                                        {"identity", identityJson(ownAppCase->identity)}});
    }
}

void from_json(const json& in, PrivilegedRequest& request) {
    // The names listed here and the branches below belong together: the last branch tests no key,
    // so a name added here without its own branch would be decoded as ownApp.
    const auto key = JsonText::Wire::caseKey(in, {"maintenance", "removal", "change", "ownApp"});
    const json& payload = JsonText::Wire::payload(in, key);
    if (key == "maintenance") {
        request = PrivilegedRequest::maintenance(
            JsonText::Wire::member(payload, "ids").get<std::vector<std::string>>(),
            JsonText::Wire::string(payload, "token"));
    } else if (key == "removal") {
        const auto policy = JsonText::Wire::member(payload, "policy").get<SystemSafetyPolicy::Kind>();
        auto paths = JsonText::Wire::member(payload, "paths").get<std::vector<std::string>>();
        // The type is checked by hand because a range loop over json takes other types too: null
        // would pass as an empty list, and an object would yield its values.
        const json& identitiesArray = JsonText::Wire::member(payload, "identities");
        if (!identitiesArray.is_array())
            throw json::type_error::create(
                302, "type must be array, but is " + std::string(identitiesArray.type_name()),
                &identitiesArray);
        std::vector<std::optional<FileID>> identities;
        for (const json& identity : identitiesArray)
            identities.push_back(identity.is_null() ? std::nullopt : std::optional(identityOf(identity)));
        // Checked for the same reason: items() also walks an array, with the indices "0", "1" as
        // keys, which would then be taken for paths.
        const json& stopsObject = JsonText::Wire::member(payload, "stops");
        if (!stopsObject.is_object())
            throw json::type_error::create(
                302, "type must be object, but is " + std::string(stopsObject.type_name()), &stopsObject);
        std::map<std::string, SystemChange> stops;
        for (const auto& [path, change] : stopsObject.items())
            stops.emplace(path, change.get<SystemChange>());
        // Only the shape has been checked by now. Lists of paths and identities that differ in
        // length are passed on as they are.
        request =
            PrivilegedRequest::removal(policy, std::move(paths), std::move(identities), std::move(stops));
    } else if (key == "change") {
        auto change = JsonText::Wire::member(payload, "_0").get<SystemChange>();
        const json& identity = JsonText::Wire::member(payload, "identity");
        request = PrivilegedRequest::change(
            std::move(change), identity.is_null() ? std::nullopt : std::optional(identityOf(identity)));
    } else {
        // Unlike the other cases, null is not turned into "no entry" here, since OwnApp holds a
        // plain FileID and cannot do without one.
        request = PrivilegedRequest::ownApp(JsonText::Wire::string(payload, "path"),
                                            JsonText::Wire::uint32(payload, "uid"),
                                            identityOf(JsonText::Wire::member(payload, "identity")));
    }
}

} // namespace kestrane
