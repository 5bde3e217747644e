#include "tests/support/gui/OwnAppEnvironment.h"

#include "app/core/settings/MotionSetting.h"
#include "app/core/settings/UserDefaults.h"

#include <string>

namespace kestrane::testing {

namespace fs = std::filesystem;

QProcessEnvironment ownAppEnvironment(const fs::path& home, const fs::path& runtime) {
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        fs::create_directories(home / name);
        environment.insert(QString::fromLatin1(name), QString::fromStdString((home / name).string()));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    // The app would draw in software on the tests' display, whose OpenGL is Mesa on the processor; the
    // views are tested as OpenGL draws them, shader effects and all.
    if (!environment.contains(QStringLiteral("QT_QUICK_BACKEND")))
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    UserDefaults defaults(home / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json");
    defaults.set(PreferenceValue(std::string(toString(MotionSetting::on))), "ReduceMotion");
    // As for a user who has answered the island's first question with "Nein danke": its card would
    // otherwise lie over the top of the window for its first seconds and take the test's clicks.
    // Tests of the island switch it on themselves.
    defaults.set(PreferenceValue(true), "NotchIslandIntroShown");
    return environment;
}

} // namespace kestrane::testing
