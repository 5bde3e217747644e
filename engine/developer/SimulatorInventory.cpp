#include "engine/developer/SimulatorInventory.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/HeldFolder.h"
#include "platform/TextSplit.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <set>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

const fs::path devicesFolder = "Library/Developer/CoreSimulator/Devices";
const fs::path imagesFolder = "Library/Developer/CoreSimulator/Images";

// A property list below a held folder, read bounded and without following a link at any step.
std::optional<PropertyListFile::Document> readList(const HeldFolder& folder, const std::string& name) {
    const auto bytes = folder.readFile(name, SimulatorInventory::largestFile);
    if (!bytes) return std::nullopt;
    return PropertyListFile::parse(*bytes);
}

// What one device folder gives: a device, nothing (no device file, or a device being deleted),
// or a reason to call the whole list unknown.
enum class Outcome { device, skip, unknown };

Outcome readDevice(const HeldFolder& devices, const std::string& folderName,
                   SimulatorInventory::Device& device) {
    const auto folder = devices.child(folderName);
    if (!folder) return Outcome::unknown; // swapped or gone since it was listed
    // A folder without the file is skipped; one that cannot be listed is not known to lack it.
    bool present = false;
    if (!folder->list([&](const std::string& name, HeldFolder::Kind) { present |= name == "device.plist"; }))
        return Outcome::unknown;
    if (!present) return Outcome::skip;
    const auto document = readList(*folder, "device.plist");
    if (!document || !document->root().isDictionary()) return Outcome::unknown;
    const PropertyListFile::Value root = document->root();

    const auto string = [&](const char* key) -> std::optional<std::string> {
        const auto value = root[key];
        return value ? value->string() : std::nullopt;
    };
    const auto udid = string("UDID");
    if (!udid || !SimulatorInventory::isUUID(*udid) ||
        UnicodeText::lower(*udid) != UnicodeText::lower(folderName))
        return Outcome::unknown;
    const auto runtime = string("runtime");
    if (!runtime) return Outcome::unknown;
    if (const auto deleted = root["isDeleted"]; deleted && deleted->boolean().value_or(false))
        return Outcome::skip;

    device.udid = *udid;
    device.name = string("name").value_or(*udid);
    device.runtime = *runtime;
    // A present "lastUsedAt" decides, even when it holds no date.
    const auto used = root["lastUsedAt"] ? root["lastUsedAt"] : root["lastBootedAt"];
    const auto date = used ? used->date() : std::nullopt;
    if (date) {
        // A date beyond the clock's range stays at its end, still later or earlier than any other.
        using Stamp = SimulatorInventory::Date;
        const auto earliest = std::chrono::ceil<std::chrono::microseconds>(Stamp::min());
        const auto latest = std::chrono::floor<std::chrono::microseconds>(Stamp::max());
        device.lastUsed = Stamp(std::clamp(*date, earliest, latest));
    }
    const auto state = root["state"];
    device.state = state ? state->integer().value_or(0) : 0;
    return Outcome::device;
}

} // namespace

bool SimulatorInventory::isUUID(std::string_view text) {
    return Uuid::isText(text);
}

std::optional<std::vector<SimulatorInventory::Device>> SimulatorInventory::devices(const fs::path& home) {
    const auto base = HeldFolder::open(home);
    if (!base) return std::nullopt;
    // No link is followed on the way: a linked folder counts as missing.
    const auto devices = base->descend(devicesFolder);
    if (!devices) return std::nullopt;

    std::vector<std::string> folders;
    bool linked = false;
    const bool complete = devices->list([&](const std::string& name, HeldFolder::Kind kind) {
        if (kind == HeldFolder::Kind::folder) folders.push_back(name);
        // The service would follow a link to a device folder; this reader does not, so what it
        // names stays unknown, and so does the list.
        if (kind == HeldFolder::Kind::link) linked = true;
    });
    if (!complete || linked) return std::nullopt;

    std::vector<Device> found;
    for (const std::string& name : folders) {
        Device device;
        switch (readDevice(*devices, name, device)) {
        case Outcome::unknown:
            return std::nullopt;
        case Outcome::skip:
            break;
        case Outcome::device:
            found.push_back(std::move(device));
            break;
        }
    }
    // UTF-8 bytes order like Unicode scalar values.
    std::stable_sort(found.begin(), found.end(),
                     [](const Device& a, const Device& b) { return a.name < b.name; });
    return found;
}

std::vector<SimulatorInventory::Device> SimulatorInventory::idle(const std::vector<Device>& devices, int days,
                                                                 Date now) {
    const Date cutoff = now - std::chrono::seconds(std::int64_t{days} * 86400);
    std::vector<Device> idle;
    for (const Device& device : devices)
        if (device.lastUsed && *device.lastUsed < cutoff && !device.isBooted()) idle.push_back(device);
    return idle;
}

std::string SimulatorInventory::runtimeName(std::string_view identifier) {
    constexpr std::string_view marker = "SimRuntime.";
    std::string_view piece = identifier;
    if (const auto at = identifier.rfind(marker); at != std::string_view::npos)
        piece = identifier.substr(at + marker.size());
    const auto parts = TextSplit::pieces(piece, '-', TextSplit::Empty::dropped);
    if (parts.size() < 2) return std::string(piece);
    std::string name(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        name += i == 1 ? " " : ".";
        name += parts[i];
    }
    return name;
}

std::vector<SimulatorInventory::RuntimeImage> SimulatorInventory::runtimeImages(const fs::path& systemRoot) {
    std::vector<RuntimeImage> images;
    const auto base = HeldFolder::open(systemRoot);
    const auto folder = base ? base->descend(imagesFolder) : std::nullopt;
    const auto document = folder ? readList(*folder, "images.plist") : std::nullopt;
    if (!document) return images;
    const auto list = document->root()["images"];
    if (!list || !list->isArray()) return images;
    const auto elements = list->elements();
    if (!std::all_of(elements.begin(), elements.end(),
                     [](const PropertyListFile::Value& element) { return element.isDictionary(); }))
        return images;
    for (const PropertyListFile::Value& element : elements) {
        const auto uuid = element["uuid"] ? element["uuid"]->string() : std::nullopt;
        const auto info = element["runtimeInfo"];
        if (!uuid || !isUUID(*uuid) || !info || !info->isDictionary()) continue;
        const auto bundle = (*info)["bundleIdentifier"];
        const auto runtime = bundle ? bundle->string() : std::nullopt;
        if (runtime) images.push_back(RuntimeImage{*uuid, *runtime});
    }
    return images;
}

std::vector<SimulatorInventory::RuntimeImage> SimulatorInventory::unusedRuntimes(const fs::path& home,
                                                                                 const fs::path& systemRoot) {
    const auto devices = SimulatorInventory::devices(home);
    if (!devices) return {};
    std::set<std::string> used;
    for (const Device& device : *devices)
        used.insert(device.runtime);
    std::vector<RuntimeImage> unused;
    for (RuntimeImage& image : runtimeImages(systemRoot))
        if (!used.contains(image.runtime)) unused.push_back(std::move(image));
    return unused;
}

} // namespace kestrane
