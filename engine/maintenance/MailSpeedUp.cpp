#include "engine/maintenance/MailSpeedUp.h"

namespace kestrane {

const CommandResult& MailSpeedUp::mailRunningRefusal() {
    static const CommandResult refusal = [] {
        CommandResult result(-1, "", false,
                             "Nicht ausgeführt: Mail läuft; bitte Mail beenden, dann erneut ausführen. "
                             "Nichts wurde geändert.");
        result.didStart = false;
        return result;
    }();
    return refusal;
}

} // namespace kestrane
