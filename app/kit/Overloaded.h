#pragma once

namespace kestrane::ui {

// One visitor out of several lambdas, for std::visit over a screen's action cases.
template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };

} // namespace kestrane::ui
