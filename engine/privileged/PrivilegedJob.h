#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/PrivilegedRequest.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

// The one unit of work the app hands to the root helper: the structured request and the exact
// shell text (for "/bin/sh -c") the user confirmed. The helper runs only its own rebuilt text,
// and only when it equals `command`.
struct PrivilegedJob {
    // Why a job is not run. Travels as exit code -1 with `text()` as output.
    class Refusal {
    public:
        // Cases with a payload first, then the four without, in this order.
        enum class Kind {
            unknownTask,
            notAllowed,
            protectedLabel,
            unsafePath,
            notConfirmed,
            notAdmin,
            notThisCommand,
            withoutIdentities,
            empty
        };

        static Refusal unknownTask(std::string id) { return {Kind::unknownTask, std::move(id)}; }
        static Refusal notAllowed(std::string path) { return {Kind::notAllowed, std::move(path)}; }
        static Refusal protectedLabel(std::string label) { return {Kind::protectedLabel, std::move(label)}; }
        static Refusal unsafePath(std::string path) { return {Kind::unsafePath, std::move(path)}; }
        // Another entry lies at the path than the one the request says was confirmed.
        static Refusal notConfirmed(std::string path) { return {Kind::notConfirmed, std::move(path)}; }
        static Refusal notAdmin() { return {Kind::notAdmin, {}}; }
        static Refusal notThisCommand() { return {Kind::notThisCommand, {}}; }
        // The request decoded, but does not say which entry the scan met at every path it names.
        static Refusal withoutIdentities() { return {Kind::withoutIdentities, {}}; }
        static Refusal empty() { return {Kind::empty, {}}; }

        Kind kind() const { return kind_; }
        // The task id, path or label; empty for the cases without payload.
        const std::string& payload() const { return payload_; }
        // The German text, the payload inserted verbatim.
        std::string text() const;
        // Exit code -1, the text as output, started, not simulated, no notice.
        CommandResult result() const;

        bool operator==(const Refusal&) const = default;

    private:
        Refusal(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
        Kind kind_;
        std::string payload_;
    };

    // The verifier's answer: the rebuilt text that may run, or the first refusal met.
    using Verdict = std::variant<std::string, Refusal>;

    // A verified removal: the rebuilt text, and for each path of the request, in its order, the
    // path exactly as the text names it, the entry confirmed there (none: nothing lay there) and
    // the follow-up line that runs only once that item is gone (empty for none). Whoever carries
    // the removal out works from these values, which are the ones the compared text was built from.
    struct Removal {
        std::string command;
        std::vector<std::string> paths;
        std::vector<std::optional<FileID>> identities;
        std::vector<std::string> followUps;
        bool operator==(const Removal&) const = default;
    };
    using RemovalVerdict = std::variant<Removal, Refusal>;

    PrivilegedRequest request;
    std::string command;

    PrivilegedJob() = default;
    PrivilegedJob(PrivilegedRequest what, std::string shown)
        : request(std::move(what)), command(std::move(shown)) {}

    // Rebuilds the text from `request` under the helper's rules over `systemRoot` and compares it
    // with `command`. Defined with the verifier.
    Verdict verifiedCommand(const std::filesystem::path& systemRoot,
                            const std::set<std::uint32_t>& trustedOwners) const;
    // verifiedCommand for a removal request, with what the text was built from; any other request
    // is refused as empty. Defined with the verifier.
    RemovalVerdict verifiedRemoval(const std::filesystem::path& systemRoot,
                                   const std::set<std::uint32_t>& trustedOwners) const;
    // The helper's rules for one change; nothing when it may run. Defined with the verifier.
    static std::optional<Refusal> refusal(const SystemChange& change, const std::filesystem::path& systemRoot,
                                          const std::set<std::uint32_t>& trustedOwners);

    bool operator==(const PrivilegedJob&) const = default;
    // Request, then command.
    std::size_t hash() const;
};

// {"request": PrivilegedRequest, "command": "..."}; both keys required, others ignored.
void to_json(nlohmann::json& json, const PrivilegedJob& job);
void from_json(const nlohmann::json& json, PrivilegedJob& job);

} // namespace kestrane

template <> struct std::hash<kestrane::PrivilegedJob> {
    std::size_t operator()(const kestrane::PrivilegedJob& job) const noexcept { return job.hash(); }
};
