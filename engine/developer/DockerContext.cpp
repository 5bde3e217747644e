/*
 * Works out which Docker endpoint the docker command would use, from environment variables and the
 * Docker configuration files, and describes it for display. DockerContext::current picks the
 * context name and endpoint, and the local helper context builds the label and, where the socket
 * is a link, pins the link's target. arguments then produces the option that directs a command at
 * that same endpoint, and summary the German text naming it. The environment and link lookup are
 * passed in, so the choice does not read the process environment itself.
 */
#include "engine/developer/DockerContext.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/Digest.h"
#include "engine/foundation/UnicodeText.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view unixScheme = "unix://";
constexpr std::string_view defaultEndpoint = "unix:///var/run/docker.sock";
// The tool's configuration files are small.
constexpr std::size_t configLimit = 4 << 20;

// Blank text counts as no value, so a variable set to spaces behaves like one that is not set.
std::optional<std::string> trimmedValue(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> variable(const std::map<std::string, std::string>& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return trimmedValue(found->second);
}

// A file that cannot be read or parsed gives a JSON null, in which stringAt finds nothing, so
// callers need no separate error path.
nlohmann::json jsonFile(const fs::path& file) {
    const auto contents = BoundedFile::read(file, true, configLimit);
    if (!contents.bytes) return nlohmann::json();
    auto parsed = nlohmann::json::parse(*contents.bytes, nullptr, false);
    // Moved, never copied: a copy recurses once per level of the user's file.
    if (parsed.is_discarded()) return nlohmann::json();
    return parsed;
}

std::optional<std::string> stringAt(const nlohmann::json& document, std::initializer_list<const char*> keys) {
    const nlohmann::json* value = &document;
    for (const char* key : keys) {
        // The contains check has to come first: operator[] on a const object is undefined for a
        // missing key.
        if (!value->is_object() || !value->contains(key)) return std::nullopt;
        value = &(*value)[key];
    }
    if (!value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string sha256Hex(const std::string& text) {
    const auto digest = Digest::of(Digest::Kind::sha256, text.data(), text.size());
    return digest ? digest->hex() : std::string();
}

DockerContext context(const std::string& name, const std::optional<std::string>& description,
                      const std::optional<std::string>& endpoint,
                      const DockerContext::LinkTarget& linkTarget) {
    DockerContext result;
    result.name = name;
    std::optional<std::string> shown = endpoint;
    if (endpoint && endpoint->starts_with(unixScheme)) {
        const auto target = linkTarget ? linkTarget(endpoint->substr(unixScheme.size())) : std::nullopt;
        if (target) {
            shown = *endpoint + " -> " + *target;
            result.pinnedHost = std::string(unixScheme) + *target;
        }
    }
    const auto text = description ? trimmedValue(*description) : std::nullopt;
    std::string label;
    for (const auto& part : {text, shown})
        if (part) label += (label.empty() ? "" : ", ") + *part;
    result.label = label.empty() ? name : label;
    result.isLocal = endpoint && endpoint->starts_with(unixScheme);
    return result;
}

} // namespace

DockerContext DockerContext::current(const fs::path& home,
                                     const std::map<std::string, std::string>& environment,
                                     const LinkTarget& linkTarget) {
    // DOCKER_HOST outranks any context, as in the docker command itself, so the configuration is
    // not read at all.
    if (const auto host = variable(environment, "DOCKER_HOST"))
        return context(std::string(defaultName), std::nullopt, host, linkTarget);
    const auto configured = variable(environment, "DOCKER_CONFIG");
    const fs::path config = configured ? fs::path(*configured) : home / ".docker";
    std::string name(defaultName);
    // DOCKER_CONTEXT comes before currentContext in config.json; if neither gives a name, the
    // default remains.
    if (const auto chosen = variable(environment, "DOCKER_CONTEXT")) {
        name = *chosen;
    } else if (const auto current = stringAt(jsonFile(config / "config.json"), {"currentContext"})) {
        if (auto trimmed = trimmedValue(*current)) name = *trimmed;
    }
    if (name == defaultName) return context(name, std::nullopt, std::string(defaultEndpoint), linkTarget);
    // Docker names a context's folder after the SHA-256 of its name. If the file is missing, the
    // result still carries the name but has no endpoint and is not local.
    const auto meta = jsonFile(config / "contexts/meta" / sha256Hex(name) / "meta.json");
    return context(name, stringAt(meta, {"Metadata", "Description"}),
                   stringAt(meta, {"Endpoints", "docker", "Host"}), linkTarget);
}

std::optional<std::string> DockerContext::resolvedLink(const std::string& path) {
    // Asked before any file access, because even looking at a path on a network volume can block.
    if (CanonicalPath::mayWaitOnNetwork(path, {})) return std::nullopt;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return std::nullopt;
    std::string destination = fs::read_symlink(path, error).string();
    if (error) return std::nullopt;
    // A relative link counts from the folder holding it: "/run/a.sock" pointing to "b.sock" means
    // "/run/b.sock".
    if (!destination.starts_with("/"))
        destination = fs::path(path).parent_path().string() + "/" + destination;
    // realpath touches the destination, so that path needs its own network check. If it is skipped
    // or fails, for instance because the target does not exist, the path is only tidied as text.
    if (!CanonicalPath::mayWaitOnNetwork(destination, {})) {
        char resolved[PATH_MAX];
        if (::realpath(destination.c_str(), resolved)) return std::string(resolved);
    }
    return CanonicalPath::lexical(destination);
}

std::vector<std::string> DockerContext::arguments() const {
    // A pinned socket is addressed directly, so a link changed after the lookup does not redirect
    // the command to another daemon.
    if (pinnedHost) return {"--host=" + *pinnedHost};
    return {"--context=" + name};
}

std::string DockerContext::summary() const {
    // Both are the Docker configuration's to choose: each set apart from the words around it.
    if (label == name) return "Ziel: Docker-Kontext " + UnicodeText::isolated(name);
    return "Ziel: " + UnicodeText::isolated(label) + " (Docker-Kontext " + UnicodeText::isolated(name) + ")";
}

} // namespace kestrane
