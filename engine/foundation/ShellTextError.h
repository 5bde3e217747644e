#pragma once

#include "platform/Error.h"

namespace kestrane {

// Text that cannot be handed to the shell safely: text that is not valid UTF-8 could not be shown
// to the user as it runs nor sent to the privileged helper, and a null character would cut the
// command short where the system passes it on.
class ShellTextError : public Error {
public:
    ShellTextError()
        : Error("Der Befehl enthält Text, der sich nicht sicher an die Shell übergeben lässt (kein gültiges "
                "UTF-8 oder ein Nullzeichen). Nichts wurde ausgeführt.") {}
};

} // namespace kestrane
