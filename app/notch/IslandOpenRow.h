#pragma once

namespace kestrane::ui {

// The rows of the open island, in the order they are shown.
enum class IslandOpenRow { keepAwake, scan, cleaning, trash, system };

} // namespace kestrane::ui
