#pragma once

#include "engine/foundation/InstalledApp.h"
#include "engine/homebrew/Homebrew.h"
#include "engine/updates/AppStoreLookup.h"
#include "engine/updates/CommandRunning.h"
#include "engine/updates/HttpFetching.h"
#include "engine/updates/UpdateReport.h"
#include "platform/WorkerPool.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// Decides for each installed app whether a newer version exists, from exactly one source: the App
// Store for apps with a receipt, Homebrew for apps a cask installed, else the app's appcast feed.
// Homebrew is asked twice per run, before any app; the apps are then checked on the worker pool,
// at most `concurrency` at a time, and the report keeps the input order. Nothing carries over from
// one run to the next; build a fresh checker for every run.
class UpdateChecker {
public:
    static constexpr int maxConcurrentChecks = 6;
    static constexpr const char* userAgent = "Kestrane-UpdateChecker";

    // The user's language and region as the app's locale gives them.
    struct Locale {
        std::string language;
        std::optional<std::string> region = std::nullopt;
    };

    UpdateChecker(std::shared_ptr<const HttpFetching> fetcher,
                  std::shared_ptr<const CommandRunning> commandRunner,
                  std::optional<std::filesystem::path> brew, std::string systemVersion,
                  std::string storeCountry, int concurrency, std::string language = "de",
                  AppStoreEndpoints store = {}, WorkerPool& pool = WorkerPool::process());

    // The checker for the running system. No field of the context is read.
    static UpdateChecker forContext(const ScanContext& context, const Locale& locale,
                                    const AppStoreEndpoints& store = {});
    // Two lower-case letters of the region, else "us".
    static std::string storeCountry(const Locale& locale);
    // The running macOS version as major.minor.patch below the system root; "0.0.0" without one.
    static std::string runningSystemVersion(const std::filesystem::path& systemRoot = "/");
    // The region's name in the language, else the code itself.
    static std::string regionName(const std::string& code, const std::string& language);

    // One result per app, in the order given, duplicates included. Never throws. A stop request
    // is looked at once, between the two Homebrew queries; per-app checks end with their fetches.
    UpdateReport check(const std::vector<InstalledApp>& apps, std::stop_token stop = {}) const;

    int concurrency() const { return concurrency_; }
    const std::string& systemVersion() const { return systemVersion_; }
    const std::string& storeCountry() const { return storeCountry_; }
    const std::optional<std::filesystem::path>& brew() const { return brew_; }

private:
    struct HomebrewState {
        Homebrew::CaskTable casks;
        std::optional<std::string> problem;
    };

    HomebrewState loadHomebrew(std::stop_token stop) const;
    UpdateCheckResult check(const InstalledApp& app, const Homebrew::CaskTable& casks,
                            std::stop_token stop) const;
    UpdateStatus checkAppStore(const InstalledApp& app, std::stop_token stop) const;
    UpdateStatus checkHomebrew(const InstalledApp& app, const HomebrewCask& cask) const;
    UpdateStatus checkSparkle(const InstalledApp& app, const std::string& feed,
                              const std::optional<std::string>& buildVersion, std::stop_token stop) const;

    std::shared_ptr<const HttpFetching> fetcher_;
    std::shared_ptr<const CommandRunning> commandRunner_;
    std::optional<std::filesystem::path> brew_;
    std::string systemVersion_;
    std::string storeCountry_;
    int concurrency_;
    std::string language_;
    AppStoreEndpoints store_;
    WorkerPool* pool_;
};

} // namespace kestrane
