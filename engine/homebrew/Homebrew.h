#pragma once

#include "engine/foundation/CommandAction.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/homebrew/CaskUninstall.h"
#include "engine/homebrew/HomebrewCask.h"

#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Everything the suite knows about Homebrew: where brew is, the environment every brew process of
// the suite runs in, the two queries of an update check and their reading into a cask table, the
// token rule, the upgrade and uninstall commands, and the plan of what uninstalling a cask would
// do. Nothing here starts a process; callers run brew with these arguments and this environment.
class Homebrew {
public:
    Homebrew() = delete;

    // Lookup key to cask: the lower-cased file name of an app bundle a cask installs, or
    // "token:" and the token of an outdated cask no app name claimed.
    using CaskTable = std::map<std::string, HomebrewCask>;
    using Environment = std::map<std::string, std::string>;

    struct CaskOwner {
        std::string token;
        std::filesystem::path brew;
        bool operator==(const CaskOwner&) const = default;
    };

    static constexpr int stallSeconds = 120;
    static constexpr int connectSeconds = 30;
    static constexpr const char* curlConfigName = "kestrane-homebrew.curlrc";

    // Where brew is looked for, in this order, each below the system root; nothing else is searched.
    static const std::vector<std::string>& candidatePaths();
    static const std::vector<std::string>& outdatedArguments();
    static const std::vector<std::string>& installedInfoArguments();
    // Homebrew's quiet settings: no auto-update, analytics, clean-up, hints or auto-remove.
    static const Environment& quietEnvironment();

    // The first candidate below the system root that is an executable file.
    static std::optional<std::filesystem::path> locate(const std::filesystem::path& systemRoot = "/");

    // Lower-case ASCII letters, digits and "-._+@", starting with a letter or digit. Every token
    // goes through this before it reaches a command line or a path.
    static bool isValidToken(std::string_view text);

    // curl's settings for Homebrew's downloads: drop a transfer that stays below one byte per
    // second for `stall` seconds, and give up connecting after `connect` seconds.
    static std::string curlConfig(int stall, int connect);

    // Makes sure `settingsFile` holds `config` (rewritten atomically only when it differs) and
    // answers the variables to lay over brew's environment: the quiet settings, plus
    // HOMEBREW_CURLRC naming the file when it could be written. The file is never reached through
    // a link, and its folder must be a folder of this user that nobody else may write to.
    static Environment environment(const std::filesystem::path& settingsFile, const std::string& config);
    // The live form: the curl file in the user's private temporary folder; without that folder
    // the quiet settings alone.
    static Environment environment(const std::optional<std::filesystem::path>& privateFolder);

    // Reads the two query outputs into the cask table. The outdated document is read strictly
    // (throws kestrane::Error with a German reason); the info document leniently, and only when
    // given. Absent info leaves only the "token:" entries of the outdated casks.
    static CaskTable casksByAppName(std::string_view outdatedJSON, std::optional<std::string_view> infoJSON);
    // The file names of the apps a cask's "artifacts" value names.
    static std::vector<std::string> appArtifacts(const nlohmann::json* artifacts);
    // The cask of an app: by its bundle's file name, else by a token written like that name.
    static std::optional<HomebrewCask> cask(const InstalledApp& app, const CaskTable& table);

    static std::optional<CommandAction> upgradeCommand(const std::string& token,
                                                       const std::filesystem::path& brew);
    static std::optional<CommandAction> uninstallCommand(const std::string& token,
                                                         const std::filesystem::path& brew);

    // The installed cask whose version folders hold a link that leads to the app, with the brew of
    // its installation.
    static std::optional<CaskOwner> cask(const std::filesystem::path& app,
                                         const std::filesystem::path& systemRoot);
    // Absent exactly when no cask owns the app. Never fails: whatever cannot be read is a refusal.
    static std::optional<CaskUninstall> caskUninstall(const std::filesystem::path& app,
                                                      const std::filesystem::path& systemRoot);

    // The steps of one object of uninstall directives; absent when a directive is unknown.
    static std::optional<std::vector<std::string>> describe(const nlohmann::json& directives);
    // Every string inside a JSON value, objects in ascending key order.
    static std::vector<std::string> strings(const nlohmann::json& value);
    // "a, b, c" for up to five texts, else the first five and " und N weitere"; each text set apart
    // (UnicodeText::isolated), as a cask names things as it likes.
    static std::string listed(const std::vector<std::string>& texts);
};

} // namespace kestrane
