#include "app/tools/ScreenCleaningEntry.h"

namespace kestrane::ui {

void ScreenCleaningEntry::setMayHoldInput(bool value) {
    if (mayHoldInput_ == value) return;
    mayHoldInput_ = value;
    emit changed();
}

void ScreenCleaningEntry::setIdle(bool value) {
    if (isIdle_ == value) return;
    isIdle_ = value;
    emit changed();
}

} // namespace kestrane::ui
