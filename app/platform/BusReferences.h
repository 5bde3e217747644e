#pragma once

#include <systemd/sd-bus.h>

namespace kestrane {

// Owners of the sd-bus objects of one call, released when the call's scope ends.
struct MessageRef {
    sd_bus_message* message = nullptr;
    MessageRef() = default;
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    ~MessageRef() { sd_bus_message_unref(message); }
};

struct ErrorRef {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ErrorRef() = default;
    ErrorRef(const ErrorRef&) = delete;
    ErrorRef& operator=(const ErrorRef&) = delete;
    ~ErrorRef() { sd_bus_error_free(&error); }
};

} // namespace kestrane
