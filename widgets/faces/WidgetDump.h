#pragma once

#include "widgets/providers/WidgetKind.h"
#include "widgets/providers/WidgetServices.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace kestrane::widgets {

// A widget's timeline as JSON, for a person or a test to read: each entry's date, shown texts and
// face, the reload policy and the links. A preview is the gallery's example alone.
class WidgetDump {
public:
    using Clock = std::chrono::system_clock;

    WidgetDump() = delete;

    static nlohmann::json of(WidgetKind kind, WidgetFamily family, Clock::time_point now, bool preview,
                             const WidgetServices& sources, const nlohmann::json& information);
};

} // namespace kestrane::widgets
