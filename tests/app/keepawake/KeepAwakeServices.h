#pragma once

// python-dbusmock's logind and UPower on a system bus of the test's own, a screen-saver service (or
// the desktop portal's Inhibit, as a Wayland desktop offers it) and a notification server on a
// session bus, and a fixture power supply; asked from Python, which
// reads D-Bus answers more plainly than C++.
#include "app/keepawake/LiveKeepAwakePower.h"
#include "platform/SystemReadings.h"
#include "tests/fixtures/KernelTree.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/StandinProcess.h"
#include "tests/support/gui/OwnAppEnvironment.h"

#include <QProcessEnvironment>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::ui::keepawaketest {

using kestrane::testing::ask;
using kestrane::testing::commandOutput;

struct Services {
    kestrane::testing::PrivateBus system;
    // The test's own session bus unless one is given.
    std::optional<testing::PrivateBus> ownSession;
    std::string sessionBus;
    std::vector<pid_t> mocks;
    kestrane::testing::KernelTree kernel;

    enum class Display { screenSaver, portal, none };
    // The portal's request handle, which the fixture hands out for every Inhibit.
    static constexpr const char* portalRequest = "/org/freedesktop/portal/desktop/request/1_1/kestrane";

    explicit Services(std::string session = {}, Display display = Display::screenSaver)
        : sessionBus(std::move(session)) {
        if (sessionBus.empty()) sessionBus = ownSession.emplace().address();
        const auto line = commandOutput(std::string("/usr/bin/python3 ") + KESTRANE_SOURCE_DIR +
                                        "/tests/fixtures/mock_keep_awake_services.py '" + system.address() +
                                        "' '" + sessionBus + "'" +
                                        (display == Display::portal ? " portal"
                                         : display == Display::none ? " none"
                                                                    : ""));
        std::istringstream pids(line);
        for (pid_t pid = 0; pids >> pid;)
            mocks.push_back(pid);
        battery(21);
        kernel.supply("AC", "type=Mains\nonline=0");
    }
    ~Services() {
        for (const pid_t pid : mocks)
            ::kill(pid, SIGTERM);
    }
    void battery(int percent) const {
        kernel.supply("BAT0", "type=Battery\nscope=System\npresent=1\nstatus=Discharging\ncapacity=" +
                                  std::to_string(percent));
    }
    std::string inhibitors() const {
        return ask(
            system.address(),
            "[tuple(str(f) for f in i[:4]) for i in dbus.Interface(bus.get_object('org.freedesktop.login1', "
            "'/org/freedesktop/login1'), 'org.freedesktop.login1.Manager').ListInhibitors()]");
    }
    std::string calls(const std::string& service, const std::string& path) const {
        return ask(sessionBus,
                   "[(str(c[1]), [str(a) for a in c[2]]) for c in dbus.Interface(bus.get_object('" + service +
                       "', '" + path + "'), 'org.freedesktop.DBus.Mock').GetCalls()]");
    }
    // The portal's Inhibit calls: window, flags and options.
    std::string portalInhibits() const {
        return ask(sessionBus, "[(str(c[1]), str(c[2][0]), int(c[2][1]), {str(k): str(v) for k, v in "
                               "c[2][2].items()}) for c in dbus.Interface(bus.get_object("
                               "'org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'), "
                               "'org.freedesktop.DBus.Mock').GetCalls()]");
    }
    // A real app's environment with a home of its own, logind's stand-in on this system bus, and
    // itself readable over the accessibility bus.
    QProcessEnvironment readableEnvironment(const std::filesystem::path& home,
                                            const std::filesystem::path& runtime) const {
        QProcessEnvironment environment = testing::ownAppEnvironment(home, runtime);
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QString::fromStdString(system.address()));
        return environment;
    }
    LiveKeepAwakePower::Services live() const {
        LiveKeepAwakePower::Services services;
        services.systemBus = QString::fromStdString(system.address());
        services.sessionBus = QString::fromStdString(sessionBus);
        const auto proc = kernel.proc(), sys = kernel.sys();
        services.readPower = [proc, sys] { return PowerState::read(SystemReadings(proc, sys)); };
        services.activeProcess = [] { return std::nullopt; };
        return services;
    }
};

// A portal's Inhibit or a screen saver on a session bus that answers when the test says so
// (tests/fixtures/display_hold_standin.py); it leaves the bus when it is ended.
struct DisplayStandin {
    enum class Kind { portal, screenSaver };
    enum class Mode { waits, grants };
    std::string bus;
    testing::StandinProcess process;
    // Its connection's unique name; empty when it did not start.
    std::string unique;

    DisplayStandin(std::string address, Kind kind, Mode mode, bool replacing = false)
        : bus(std::move(address)),
          process("/usr/bin/python3 " + std::string(KESTRANE_SOURCE_DIR) +
                  "/tests/fixtures/display_hold_standin.py '" + bus + "' " +
                  (kind == Kind::portal ? "portal" : "screensaver") + " " +
                  (mode == Mode::waits ? "waits" : "grants") + (replacing ? " replace" : "")),
          unique(process.firstLine()) {}
    // Ends it, and with it its connection.
    void leave() { process.end(); }
    // Calls a method of its control and prints the answer as Python reads it.
    std::string control(const std::string& method, const std::string& around = "{}") const {
        std::string call = "bus.get_object('" + unique + "', '/standin')." + method +
                           "(dbus_interface='org.example.Standin')";
        std::string expression = around;
        expression.replace(expression.find("{}"), 2, call);
        return ask(bus, expression);
    }
    // What it was asked, in order: "Inhibit", "Close HANDLE", "UnInhibit COOKIE".
    std::string calls() const { return control("Calls", "[str(c) for c in {}]"); }
    void answer() const { control("Answer"); }
};

} // namespace kestrane::ui::keepawaketest
