#pragma once

#include "engine/storage/CloudReleaseRefusal.h"
#include "platform/Error.h"

namespace kestrane {

// A refusal thrown by an eviction; the release keeps the refusal itself as the skip reason.
class CloudReleaseRefused : public Error {
public:
    explicit CloudReleaseRefused(CloudReleaseRefusal refusal)
        : Error(refusal.text()), refusal_(std::move(refusal)) {}
    const CloudReleaseRefusal& refusal() const noexcept { return refusal_; }

private:
    CloudReleaseRefusal refusal_;
};

} // namespace kestrane
