/*
 * Asks NetworkManager over D-Bus for its list of connections, then for each one's settings, and
 * keeps those whose type is Wi-Fi. One bus connection, opened when a lookup begins and closed when
 * it ends, carries all the calls in turn. A reply is read with a cursor over nested containers:
 * what is entered must be read through and exited before the next element can be reached. A
 * parsing helper that fails therefore ends the reading of that connection, while the profiles
 * already collected stay.
 */
#include "platform/WifiProfiles.h"

#include "platform/BusClient.h"

#include <memory>
#include <string_view>
#include <systemd/sd-bus.h>

namespace kestrane::WifiProfiles {

namespace {

constexpr const char* service = "org.freedesktop.NetworkManager";
constexpr const char* settingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* settingsInterface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* connectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
// A daemon that does not answer in this time is taken as absent.
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

struct BusRelease {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusRelease>;
using Message = std::unique_ptr<sd_bus_message, MessageRelease>;

// Null when the bus cannot be opened; the caller then owns nothing that needs closing.
Bus connect(const std::optional<std::string>& address) {
    if (address) return Bus(busClientAt(*address));
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    return Bus(bus);
}

// Sends a call without arguments and blocks for the reply. Failing to build the request, an error
// reply and a timeout all come back as null, so callers need a single check.
Message call(sd_bus* bus, const char* path, const char* interface, const char* method) {
    sd_bus_message* request = nullptr;
    if (sd_bus_message_new_method_call(bus, &request, service, path, interface, method) < 0) return nullptr;
    // Owns the request from here on, so that it is released on both the failing and the successful
    // return.
    const Message owned(request);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(bus, request, callTimeoutMicroseconds, &error, &reply);
    // An error reply allocates the error's name and text; only the return code is used, but they
    // must be freed.
    sd_bus_error_free(&error);
    if (r < 0) return nullptr;
    return Message(reply);
}

std::vector<std::string> connectionPaths(sd_bus* bus) {
    std::vector<std::string> paths;
    const Message reply = call(bus, settingsPath, settingsInterface, "ListConnections");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "o") < 0) return paths;
    const char* path = nullptr;
    // The read gives 0 at the array's end and a negative value on failure; both end the loop and
    // keep the paths read so far. `path` points into the reply, so each one is copied while the
    // reply is still held.
    while (sd_bus_message_read_basic(reply.get(), 'o', &path) > 0)
        paths.emplace_back(path);
    return paths;
}

// The variant's content when it has exactly this signature; else it is skipped. False when the
// message cannot be read on.
template <class Read> bool variantOf(sd_bus_message* message, const char* signature, Read read) {
    char type = 0;
    const char* contents = nullptr;
    // For a variant, `contents` is the signature of the value inside it, which allows the check
    // below before anything is entered.
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'v') return false;
    // Skipping moves the cursor past the whole variant and counts as success: a "timestamp"
    // holding "u" instead of "t" leaves the profile's 0 in place and the other keys still get
    // read.
    if (contents == nullptr || std::string_view(contents) != signature)
        return sd_bus_message_skip(message, "v") >= 0;
    if (sd_bus_message_enter_container(message, 'v', signature) < 0) return false;
    // `read` has to consume the entire value, since a container with unread content cannot be
    // exited.
    if (!read()) return false;
    return sd_bus_message_exit_container(message) >= 0;
}

bool readBytes(sd_bus_message* message, std::optional<std::string>& into) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(message, 'y', &bytes, &size) < 0) return false;
    // Built with an explicit size because the bytes may contain zeros and have no terminator; the
    // copy outlives the message.
    into = std::string(static_cast<const char*>(bytes), size);
    return true;
}

// One settings group ("connection", "802-11-wireless", …) of a{sv}, its known keys into the profile.
bool readGroup(sd_bus_message* message, std::string_view group, Profile& profile, bool& isWifi) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return false;
    for (;;) {
        const int entered = sd_bus_message_enter_container(message, 'e', "sv");
        if (entered < 0) return false;
        // 0 marks the end of the array, as opposed to a negative failure.
        if (entered == 0) break;
        const char* key = nullptr;
        if (sd_bus_message_read_basic(message, 's', &key) < 0) return false;
        const std::string_view name = key;
        bool ok = true;
        if (group == "connection" && name == "type") {
            ok = variantOf(message, "s", [&] {
                const char* type = nullptr;
                if (sd_bus_message_read_basic(message, 's', &type) < 0) return false;
                isWifi = std::string_view(type) == "802-11-wireless";
                return true;
            });
        } else if (group == "connection" && name == "timestamp") {
            ok = variantOf(message, "t", [&] {
                std::uint64_t seconds = 0;
                if (sd_bus_message_read_basic(message, 't', &seconds) < 0) return false;
                profile.timestamp = seconds;
                return true;
            });
        } else if (group == "802-11-wireless" && name == "ssid") {
            ok = variantOf(message, "ay", [&] { return readBytes(message, profile.ssid); });
        } else if (group == "802-11-wireless-security" && name == "key-mgmt") {
            ok = variantOf(message, "s", [&] {
                const char* management = nullptr;
                if (sd_bus_message_read_basic(message, 's', &management) < 0) return false;
                profile.keyManagement = management;
                return true;
            });
        } else {
            // Unwanted values must be stepped over as well, or exiting the dictionary entry below
            // would fail.
            ok = sd_bus_message_skip(message, "v") >= 0;
        }
        if (!ok || sd_bus_message_exit_container(message) < 0) return false;
    }
    return sd_bus_message_exit_container(message) >= 0;
}

// The profile of a Wi-Fi connection; none for any other kind or an unreadable answer.
std::optional<Profile> profileOf(sd_bus* bus, const std::string& path) {
    const Message reply = call(bus, path.c_str(), connectionInterface, "GetSettings");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "{sa{sv}}") < 0) return std::nullopt;
    Profile profile;
    bool isWifi = false;
    for (;;) {
        const int entered = sd_bus_message_enter_container(reply.get(), 'e', "sa{sv}");
        if (entered < 0) return std::nullopt;
        if (entered == 0) break;
        const char* group = nullptr;
        if (sd_bus_message_read_basic(reply.get(), 's', &group) < 0) return std::nullopt;
        // Profile and flag are shared by all groups, as each group fills in only its own part.
        if (!readGroup(reply.get(), group, profile, isWifi)) return std::nullopt;
        if (sd_bus_message_exit_container(reply.get()) < 0) return std::nullopt;
    }
    // Decided only after the last group: the "connection" group that sets the flag may come after
    // the wireless ones.
    if (!isWifi) return std::nullopt;
    return profile;
}

} // namespace

std::vector<Profile> saved(const std::optional<std::string>& busAddress) {
    std::vector<Profile> profiles;
    const Bus bus = connect(busAddress);
    if (!bus) return profiles;
    // The calls run one after another, each with its own two-second limit, so the longest possible
    // wait grows with the number of connections. One that vanishes after being listed is simply
    // left out.
    for (const std::string& path : connectionPaths(bus.get()))
        if (auto profile = profileOf(bus.get(), path)) profiles.push_back(std::move(*profile));
    return profiles;
}

} // namespace kestrane::WifiProfiles
