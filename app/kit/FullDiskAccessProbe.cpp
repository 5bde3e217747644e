/*
 * Tries to open each protected folder under a home and reduces the answers to one yes or no.
 * isGranted() builds the paths, collects an answer for each and leaves the verdict to
 * isGrantedBy().
 */
#include "app/kit/FullDiskAccessProbe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrane {

const std::array<std::string_view, 6>& FullDiskAccessProbe::protectedFolders() {
    static const std::array<std::string_view, 6> folders = {
        "Library/Containers/com.apple.Safari",
        "Library/Safari",
        "Library/Mail",
        "Library/Cookies",
        "Library/Biome",
        "Library/Metadata/CoreSpotlight",
    };
    return folders;
}

std::vector<std::filesystem::path> FullDiskAccessProbe::folders(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> paths;
    for (const std::string_view folder : protectedFolders())
        paths.push_back(home / folder);
    return paths;
}

FullDiskAccessProbe::Answer FullDiskAccessProbe::answer(const std::filesystem::path& folder) {
    // O_DIRECTORY makes a plain file fail with ENOTDIR, which ends as absent, not as readable.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return Answer::readable;
    }
    // Here a refusal is a permission error of either kind: the platform's EPERM has no
    // counterpart, and the folder modes answer EACCES.
    if (errno == EPERM || errno == EACCES) return Answer::denied;
    // Also reached for passing failures such as too many open files, so these never count as a
    // refusal.
    return Answer::absent;
}

bool FullDiskAccessProbe::isGrantedBy(std::span<const Answer> answers) {
    // One readable folder outweighs any refusal: {denied, readable} is true, {absent, denied} is
    // false, and six times absent is true.
    if (std::ranges::find(answers, Answer::readable) != answers.end()) return true;
    return std::ranges::find(answers, Answer::denied) == answers.end();
}

bool FullDiskAccessProbe::isGranted(const std::filesystem::path& home) {
    std::vector<Answer> answers;
    for (const std::filesystem::path& folder : folders(home))
        answers.push_back(answer(folder));
    return isGrantedBy(answers);
}

} // namespace kestrane
