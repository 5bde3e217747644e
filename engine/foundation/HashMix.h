#pragma once

#include <cstddef>

namespace kestrane {

// Feeds values into one hash in order, so records hash field by field like the ones they compare.
class HashMix {
public:
    void add(std::size_t value) noexcept {
        seed_ ^= value + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2);
    }
    std::size_t value() const noexcept { return seed_; }

private:
    std::size_t seed_ = 0;
};

} // namespace kestrane
