#include "engine/privileged/Privileged.h"

#include <mutex>
#include <utility>

namespace kestrane {

namespace {

struct ServiceBox {
    std::mutex lock;
    std::shared_ptr<PrivilegedService> service;
};

// Made once, on first use, and kept for the life of the process.
ServiceBox& box() {
    static ServiceBox* const instance = new ServiceBox();
    return *instance;
}

} // namespace

std::shared_ptr<PrivilegedService> Privileged::service() {
    ServiceBox& b = box();
    std::lock_guard guard(b.lock);
    return b.service;
}

void Privileged::setService(std::shared_ptr<PrivilegedService> service) {
    ServiceBox& b = box();
    std::shared_ptr<PrivilegedService> previous;
    {
        std::lock_guard guard(b.lock);
        previous = std::exchange(b.service, std::move(service));
    }
    // `previous` may be the last owner: its destructor runs here, outside the lock.
}

} // namespace kestrane
