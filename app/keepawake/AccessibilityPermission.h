#pragma once

#include <QString>
#include <functional>

namespace kestrane::ui {

// The actions that ask for the permission to act on the person's input. Trust itself is read
// from the desktop (an X11 display); asking needs no prompt there.
struct AccessibilityPermission {
    struct Services {
        std::function<void()> prompt;
        std::function<void(const QString&)> open;
        std::function<void(const QString&)> reveal;

        static Services live();
    };
};

} // namespace kestrane::ui
