#pragma once

#include <QObject>
#include <map>
#include <memory>

class QSoundEffect;

namespace kestrane::ui {

// The app's own short sounds of a keep-awake session, loaded once and played through the
// desktop's audio output; without an output they stay silent.
class KeepAwakeSounds : public QObject {
    Q_OBJECT

public:
    enum class Name { hero, tink, glass };

    static KeepAwakeSounds& shared();
    void play(Name name);

private:
    using QObject::QObject;
    std::map<Name, QSoundEffect*> effects_;
};

} // namespace kestrane::ui
