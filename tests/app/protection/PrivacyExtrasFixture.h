#pragma once

#include "app/kit/JobModel.h"
#include "app/protection/PrivacyExtrasModel.h"
#include "engine/cleanup/ScanContext.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/PermissionDatabase.h"

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::ui::privacytest {

// What the substitute revoke runner does with one app's permission.
enum class Revoke { removes, keeps, fails };

// A home with the user's permission database, three installed apps and the app itself, and the
// privacy extras over them, hosted by a job of their own. Revokes go through a substitute runner
// that changes the fixture database as told per bundle identifier (removes by default).
struct PrivacyWorld {
    static constexpr const char* ownID = "app.kestrane.Kestrane";

    testing::MacTree home{testing::MacTree::Kind::home};
    testing::MacTree apps;
    ScanContext context;
    std::unique_ptr<JobModel> host;
    std::unique_ptr<PrivacyExtrasModel> model;
    std::map<std::string, Revoke> revokes;
    // Runs after each revoke command, for tests that spoil the databases.
    std::function<void()> afterRevoke;
    bool simulated = false;
    std::vector<std::string> ran;

    std::filesystem::path database() const {
        return home / "Library/Application Support/com.apple.TCC/TCC.db";
    }

    using MakeHost = std::function<std::unique_ptr<JobModel>(const ScanContext&)>;

    // The rows are inserted out of the services' order on purpose. `makeHost` builds the model
    // whose job the extras share (a bare job when absent).
    explicit PrivacyWorld(std::optional<std::string> wifiBus = std::nullopt,
                          std::vector<std::string> rows = defaultRows(), const MakeHost& makeHost = {})
        : context(testing::fixtureContext({.home = home.root(), .appFolders = {apps / "Applications"}})),
          host(makeHost ? makeHost(context) : std::make_unique<JobModel>()) {
        apps.app("Applications", "Zeichner", "com.example.zeichner");
        apps.app("Applications", "Anrufer", "com.example.anrufer");
        apps.app("Applications", "Brenner", "com.example.brenner");
        apps.app("Applications", "Kestrane", ownID);
        testing::permissionDatabase(database(), rows);
        PrivacyExtrasModel::Services sources;
        sources.wifiBus = std::move(wifiBus);
        sources.revokeSteps.mayRunForReal = [] { return true; };
        sources.revokeSteps.execute = [this](const ToolCommand& command, std::stop_token) {
            return run(command.arguments.back());
        };
        sources.openSettings = [](SystemSettings::Pane) { return false; };
        model = std::make_unique<PrivacyExtrasModel>(context, *host, ownID, std::move(sources));
    }

    static std::vector<std::string> defaultRows() {
        using testing::grantRow;
        return {grantRow("kTCCServiceMicrophone", "com.example.anrufer"),
                grantRow("kTCCServiceCamera", "com.example.zeichner"),
                grantRow("kTCCServiceCamera", "com.example.anrufer"),
                grantRow("kTCCServiceAccessibility", "com.example.brenner"),
                grantRow("kTCCServiceCamera", ownID),
                grantRow("kTCCServiceScreenCapture", "com.example.zeichner")};
    }

    // "/usr/bin/tccutil reset <service> <bundle id>".
    CommandResult run(const std::string& line) {
        ran.push_back(line);
        std::istringstream words(line);
        std::string tool, reset, service, bundle;
        words >> tool >> reset >> service >> bundle;
        const Revoke what = revokes.contains(bundle) ? revokes.at(bundle) : Revoke::removes;
        if (what == Revoke::removes)
            testing::sqliteDatabase(database(), {"DELETE FROM access WHERE service = 'kTCCService" + service +
                                                 "' AND client = '" + bundle + "';"});
        if (afterRevoke) afterRevoke();
        if (what == Revoke::fails) return CommandResult(1, "tccutil: No such bundle identifier\n", simulated);
        return CommandResult(0, "", simulated);
    }

    // Loads as a privacy scan does and waits for the result.
    bool load(std::stop_token stop = {});
    // Confirms a revoke of what is ticked and waits until the job is free again.
    bool revoke();
    void tick(const std::vector<std::string>& ids) {
        for (const std::string& id : ids)
            model->setPermissionSelected(QString::fromStdString(id), true);
    }
};

} // namespace kestrane::ui::privacytest
