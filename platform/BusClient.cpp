/*
 * Chains the sd-bus setup steps, skipping the rest after the first failure, where sd_bus_unref
 * drops the connection and returns null.
 */
#include "platform/BusClient.h"

#include <systemd/sd-bus.h>

namespace kestrane {

sd_bus* busClientAt(const std::string& address) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) return sd_bus_unref(bus);
    return bus;
}

} // namespace kestrane
