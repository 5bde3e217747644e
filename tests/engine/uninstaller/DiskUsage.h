#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kestrane::testing {

// What `du -sB1` reports for the item, less the blocks of the folders themselves: the sizer counts
// only what lies in a folder, never the folder's own entry.
inline std::int64_t duWithoutFolders(const std::filesystem::path& item) {
    auto number = [](const std::string& command) {
        std::int64_t total = 0;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            long long value = 0;
            while (std::fscanf(pipe, "%lld%*[^\n]", &value) == 1)
                total += value;
            ::pclose(pipe);
        }
        return total;
    };
    const std::string quoted = "'" + item.string() + "'";
    return number("du -sB1 " + quoted) - 512 * number("find " + quoted + " -type d -printf '%b\\n'");
}

} // namespace kestrane::testing
