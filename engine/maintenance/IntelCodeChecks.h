#pragma once

#include "engine/foundation/ToolProcess.h"
#include "engine/maintenance/RosettaPreference.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// What proves an app fit for Intel-code removal: its signature and Gatekeeper's assessment
// (through the system's tools, which this machine does not have: invalid and refused), the
// developer team (none without the Mac's Security services), a walk proving the user owns every
// entry and listing the Intel-only programs, and the two attributes a strict signature check
// refuses. Stateless; any thread; the tool runs block for up to 300 seconds.
class IntelCodeChecks {
public:
    IntelCodeChecks() = delete;

    static const std::filesystem::path& codesign();
    static const std::filesystem::path& spctl();
    // Extensions that make a file a program without an execute bit.
    static const std::set<std::string>& programExtensions();
    // The attribute names a strict signature check rejects, as this machine stores the Mac's.
    static const std::vector<std::string>& detritusNames();

    struct Verification {
        enum class Kind { invalid, valid, detritus };
        Kind kind = Kind::invalid;
        std::string output; // for `invalid`
        bool operator==(const Verification&) const = default;
    };

    struct Inspection {
        bool isComplete = false;
        // Relative to the bundle, in walk order.
        std::vector<std::string> intelOnlyFiles;
        bool operator==(const Inspection&) const = default;
    };

    // Attributes set aside: absolute path → attribute name → value.
    using Detritus = std::map<std::string, std::map<std::string, std::string>>;

    static Verification verify(const std::filesystem::path& bundle);
    // How a finished `codesign --verify --deep --strict` run reads.
    static Verification verification(const ToolProcess::Result& run);
    static bool gatekeeperAccepts(const std::filesystem::path& bundle);
    static std::optional<std::string> teamID(const std::filesystem::path& code);
    // The team of a bundle signed with a Developer ID; none here.
    static std::optional<std::string> developerTeam(const std::filesystem::path& bundle);

    // Walks the bundle without following links or leaving its volume: complete only when every
    // entry was read, belongs to `user` and (unless a link) is writable by its owner.
    static Inspection inspect(const std::filesystem::path& bundle, std::uint32_t user);

    // Removes the detritus attributes below `folder` (links skipped) and returns them. An
    // attribute is removed only once its whole value was saved; one that cannot be read stays, so
    // the strict check still fails and nothing is lost.
    static Detritus stripDetritus(const std::filesystem::path& folder);
    // Writes them back; entries gone or replaced by a link are skipped, failures ignored.
    static void restoreDetritus(const Detritus& saved);

private:
    static ToolProcess::Result run(const std::filesystem::path& tool, std::vector<std::string> arguments);
};

// The Mac's answers the Intel-code removal relies on, as one replaceable set: the live one of
// this machine (64-bit Arm stands in for Apple silicon; signatures, Gatekeeper and teams as
// IntelCodeChecks answers them; bookmarks name no path), or a Mac a test describes.
struct IntelCodeMac {
    bool isAppleSilicon = false;
    std::function<std::optional<std::string>(const std::filesystem::path&)> developerTeam;
    std::function<IntelCodeChecks::Verification(const std::filesystem::path&)> verify;
    std::function<std::optional<std::string>(const std::filesystem::path&)> teamID;
    std::function<bool(const std::filesystem::path&)> gatekeeperAccepts;
    RosettaPreference::BookmarkResolver resolveBookmark;

    static IntelCodeMac live();
};

} // namespace kestrane
