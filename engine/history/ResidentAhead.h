#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace kestrane {

// A large text filled at its end, its pages made resident (by `make`) a step ahead of what is
// written into them rather than faulted in one by one; a text that grew into a new buffer starts
// again from there.
class ResidentAhead {
public:
    using Make = void (*)(void*, std::size_t);
    ResidentAhead(std::string& text, Make make) : text_(text), make_(make) {}

    // The text's whole capacity is resident already.
    void residentUpToCapacity() {
        base_ = text_.data();
        resident_ = text_.capacity();
    }

    // Before at most `more` bytes are appended.
    void before(std::size_t more) {
        if (text_.size() + more <= resident_ && text_.data() == base_) return;
        if (text_.data() != base_) {
            base_ = text_.data();
            resident_ = text_.size();
        }
        // Never below what is written: `make` may zero the pages.
        const std::size_t from = std::max(resident_, text_.size());
        const std::size_t to = std::min(text_.capacity(), from + std::max(more, step));
        if (to > from) make_(text_.data() + from, to - from);
        resident_ = std::max(from, to);
    }

private:
    static constexpr std::size_t step = 256 * 1024;
    std::string& text_;
    Make make_;
    const char* base_ = nullptr;
    std::size_t resident_ = 0;
};

} // namespace kestrane
