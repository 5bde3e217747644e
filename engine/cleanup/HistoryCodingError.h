#pragma once

#include "shared/Error.h"

#include <string>

namespace kestrane {

// A history document that does not decode, or a record that cannot be encoded (an outcome or
// area this version does not know). `detail` is the key or value at fault, e.g. "unknownOutcome".
class HistoryCodingError : public Error {
public:
    enum class Kind { decoding, encoding };

    HistoryCodingError(Kind kind, std::string detail)
        : Error(std::string(kind == Kind::decoding ? "Der Verlauf ist nicht lesbar: "
                                                   : "Der Verlauf kann nicht geschrieben werden: ") +
                detail),
          kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

} // namespace kestrane
