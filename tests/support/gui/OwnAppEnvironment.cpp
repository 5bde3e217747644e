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
    UserDefaults(home / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json")
        .set(PreferenceValue(std::string(toString(MotionSetting::on))), "ReduceMotion");
    return environment;
}

} // namespace kestrane::testing
