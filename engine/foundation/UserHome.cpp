#include "engine/foundation/UserHome.h"

#include "platform/UserFolders.h"

namespace kestrane {

std::filesystem::path UserHome::url() {
    return UserFolders::home().value_or("/nonexistent");
}

std::filesystem::path UserHome::dataHome() {
    return UserFolders::dataHome(url());
}
std::filesystem::path UserHome::configHome() {
    return UserFolders::configHome(url());
}
std::filesystem::path UserHome::cacheHome() {
    return UserFolders::cacheHome(url());
}
std::filesystem::path UserHome::stateHome() {
    return UserFolders::stateHome(url());
}

} // namespace kestrane
