#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Decides which items outside the user's area (the system's Library folder, /private/var/log) may
// be removed with administrator rights, and names the exact path the removal command uses. The app
// and the privileged helper build the same policy from its kind, so both sides judge alike.
// A value: copy it freely and use it from any thread.
class SystemSafetyPolicy {
public:
    // One kind per feature that removes system items; travels in privileged requests by raw text.
    enum class Kind { junk, extensions, uninstaller };

    // Roots and vendor roots are relative to `systemRoot` (no leading "/"). The policy has no kind.
    SystemSafetyPolicy(const std::filesystem::path& systemRoot, const std::set<std::string>& relativeRoots,
                       bool directEntriesOnly, const std::set<std::string>& vendorRoots);

    static SystemSafetyPolicy named(Kind kind, const std::filesystem::path& systemRoot);
    static SystemSafetyPolicy uninstaller(const std::filesystem::path& systemRoot);

    // Canonical absolute roots, longest first, so the most specific root decides.
    const std::vector<std::string>& roots() const { return roots_; }
    bool directEntriesOnly() const { return directEntriesOnly_; }
    const std::vector<std::string>& vendorRoots() const { return vendorRoots_; }
    std::optional<Kind> kind() const { return kind_; }
    void setKind(std::optional<Kind> kind) { kind_ = kind; }

    bool canRemove(const std::filesystem::path& item) const;
    // The absolute path the removal command names for `item`: its canonical parent plus its own
    // name, so a symbolic link is named as the link. Nothing when the item cannot be named safely.
    static std::optional<std::string> removalPath(const std::filesystem::path& item);
    // True for names macOS itself keeps in its Library folders (compared in lower case), hidden
    // names and "com.apple." names.
    static bool isStandardSystemEntry(std::string_view name);

    // Paths relative to the system root.
    static const std::set<std::string>& junkRoots();
    static const std::set<std::string>& extensionRoots();
    static const std::set<std::string>& protectedNames();
    static const std::set<std::string>& uninstallerRoots();
    static const std::set<std::string>& uninstallerVendorRoots();
    static const std::set<std::string>& standardSystemEntries();

    static std::optional<Kind> kindFromString(std::string_view raw);

    bool operator==(const SystemSafetyPolicy&) const = default;

private:
    std::vector<std::string> roots_;
    bool directEntriesOnly_;
    std::vector<std::string> vendorRoots_;
    std::optional<Kind> kind_;
};

std::string toString(SystemSafetyPolicy::Kind kind);
// Encoded as the raw text; decoding any other text throws a JSON error.
void to_json(nlohmann::json& json, const SystemSafetyPolicy::Kind& kind);
void from_json(const nlohmann::json& json, SystemSafetyPolicy::Kind& kind);

} // namespace kestrane
