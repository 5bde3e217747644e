#include "engine/foundation/PropertyListFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

constexpr off_t largestFile = 16 * 1024 * 1024;

std::optional<std::string> contents(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> data;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largestFile) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        if (!failed) data = std::move(bytes);
    }
    ::close(fd);
    return data;
}

} // namespace

std::optional<std::string> PropertyListFile::string(const std::string& file, const char* key) {
    const std::optional<std::string> data = contents(file);
    if (!data) return std::nullopt;
    return stringIn(*data, key);
}

std::optional<std::string> PropertyListFile::stringIn(std::string_view bytes, const char* key) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    const plist_t value = plist_dict_get_item(root, key);
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (!text) return std::nullopt;
    std::string result(text);
    std::free(text);
    return result;
}

std::map<std::string, std::optional<std::string>> PropertyListFile::entries(const std::string& file) {
    std::map<std::string, std::optional<std::string>> found;
    const std::optional<std::string> data = contents(file);
    if (!data || data->empty() || data->size() > UINT32_MAX) return found;
    plist_t root = nullptr;
    plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return found;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    const std::unique_ptr<void, void (*)(void*)> iteratorOwner(iterator, std::free);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iterator, &key, &value);
        if (!key) break;
        std::optional<std::string> text;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            char* characters = nullptr;
            plist_get_string_val(value, &characters);
            if (characters) text = std::string(characters);
            std::free(characters);
        }
        found.emplace(key, std::move(text));
        std::free(key);
    }
    return found;
}

} // namespace kestrane
