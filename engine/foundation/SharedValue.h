#pragma once

#include <memory>
#include <utility>

namespace kestrane {

// A value of T held behind a shared pointer, so a record can carry a T whose header it does not
// include: copies share the value and cost a reference count, and the type needs to be complete
// only where a value is made, read or changed. It behaves as a value: a change through edit()
// first copies a value that another copy shares.
template <class T> class SharedValue {
public:
    SharedValue(T value) : value_(std::make_shared<T>(std::move(value))) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }

    // The value to change, this copy's own from now on.
    T& edit() {
        if (value_.use_count() > 1) value_ = std::make_shared<T>(std::as_const(*value_));
        return *value_;
    }

private:
    std::shared_ptr<T> value_;
};

} // namespace kestrane
