/*
 * Plays bundled sounds, creating each effect on its first use and keeping it for later calls.
 */
#include "app/keepawake/KeepAwakeSounds.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

namespace kestrane::ui {

// Parented to the application, so the first call must come after the application object exists.
KeepAwakeSounds& KeepAwakeSounds::shared() {
    static auto* sounds = new KeepAwakeSounds(QCoreApplication::instance());
    return *sounds;
}

void KeepAwakeSounds::play(Name name) {
    auto& effect = effects_[name];
    if (effect == nullptr) {
        effect = new QSoundEffect(this);
        const char* file = name == Name::hero ? "Hero" : name == Name::tink ? "Tink" : "Glass";
        effect->setSource(QUrl(QStringLiteral("qrc:/kestrane/sounds/%1.wav").arg(QLatin1String(file))));
    }
    effect->play();
}

} // namespace kestrane::ui
