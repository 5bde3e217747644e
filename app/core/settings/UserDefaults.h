#pragma once

#include "app/core/settings/PreferenceStore.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The app's user defaults: a typed JSON file, by default "defaults.json" in
// $XDG_CONFIG_HOME/Kestrane. It is read once at construction; every change is written through
// at once, atomically. Values this build cannot read (a kind a later version added, a damaged
// entry) are kept as they stand and written back unchanged, so an older build never loses them.
// The folder is the suite's own (PrivateFolder): the file is read and written only there, never
// through a link, and only as a regular file of this user. A file that is not a JSON document at all (or a
// link, or a file of another account, at its name) is moved aside to "<name>.unreadable" (or, when that is
// taken, the first free "<name>.unreadable-2", "-3", …) before the first write replaces it. Safe to use from
// several threads.
class UserDefaults final : public PreferenceStore {
public:
    explicit UserDefaults(std::filesystem::path file);
    // The standard store of the app: $XDG_CONFIG_HOME/Kestrane/defaults.json.
    static std::filesystem::path standardFile();
    static UserDefaults& standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<std::string> string(std::string_view key) const override;
    std::optional<PreferenceValue> object(std::string_view key) const override;
    void set(std::optional<PreferenceValue> value, std::string_view key) override;
    void removeObject(std::string_view key) override;

    // Whether the last write reached the file; a failed write is tried again with the next change.
    bool lastWriteSucceeded() const;
    // Why the settings folder is not used (PrivateFolder::message: another account's folder, or
    // one others may write): nothing is read from it or written to it then. Nothing while it is used.
    std::optional<std::string> refusal() const override;

    // The stored form of a value, and back; nothing for a stored form this build cannot read.
    static nlohmann::json encode(const PreferenceValue& value);
    static std::optional<PreferenceValue> decode(const nlohmann::json& stored);

private:
    void load();
    void writeLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, PreferenceValue, std::less<>> values_;
    std::map<std::string, nlohmann::json, std::less<>> unreadable_;
    bool moveAsideBeforeWrite_ = false;
    bool lastWriteSucceeded_ = true;
    std::optional<std::string> refusal_;
};

} // namespace kestrane
