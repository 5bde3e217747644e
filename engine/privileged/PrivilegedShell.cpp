#include "engine/privileged/PrivilegedShell.h"

#include "platform/Error.h"
#include "platform/FullRead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw Error("Der Befehl konnte nicht vorbereitet werden (" + what + "): " + std::strerror(error));
}

// Writes `text` into a new file in a new folder of mode 0700, so no other user can read, replace
// or swap it between writing and running.
fs::path writeScript(const std::string& text) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string folderTemplate = (base / "kestrane-privileged-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) fail("Ordner", errno);
    const fs::path folder = folderTemplate;
    const fs::path file = folder / "command.sh";

    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        fs::remove_all(folder, ec);
        fail("Datei", error);
    }
    if (!writeFully(fd, text.data(), text.size())) {
        const int error = errno;
        ::close(fd);
        fs::remove_all(folder, ec);
        fail("Schreiben", error);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        fs::remove_all(folder, ec);
        fail("Schreiben", error);
    }
    return file;
}

} // namespace

const std::map<std::string, std::string>& PrivilegedShell::environment() {
    static const std::map<std::string, std::string> values{
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"LANG", "en_US.UTF-8"},
    };
    return values;
}

PrivilegedShell::PrivilegedShell(const std::string& text) {
    command_.executable = "/bin/sh";
    command_.environment = environment();
    command_.standardInput = "/dev/null";
    command_.systemChanging = true;
    // A NUL would silently cut the argument short, and the shell would not run what was confirmed.
    if (text.find('\0') != std::string::npos)
        throw Error("Der Befehl enthält ein Nullzeichen und wird nicht ausgeführt.");
    if (text.size() + 1 <= argumentLimit) {
        command_.arguments = {"-c", text};
        return;
    }
    // The shell reads the file as its script: the same commands, the same standard input.
    scriptFile_ = writeScript(text);
    command_.arguments = {scriptFile_->string()};
}

PrivilegedShell::~PrivilegedShell() {
    if (!scriptFile_) return;
    std::error_code ec;
    fs::remove_all(scriptFile_->parent_path(), ec);
}

} // namespace kestrane
