#pragma once

#include "platform/Error.h"

#include <string>

namespace kestrane {

// A record that cannot be written to the history: an outcome or area this version does not know.
// `detail` names it: "unknownOutcome" or "unknownArea".
class HistoryCodingError : public Error {
public:
    explicit HistoryCodingError(std::string detail)
        : Error("Der Verlauf kann nicht geschrieben werden: " + detail), detail_(std::move(detail)) {}

    const std::string& detail() const noexcept { return detail_; }

private:
    std::string detail_;
};

} // namespace kestrane
