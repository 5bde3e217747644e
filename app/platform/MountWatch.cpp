#include "app/platform/MountWatch.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace kestrane::ui {

MountWatch::MountWatch(std::function<void()> changed, const std::filesystem::path& table, QObject* parent)
    : QObject(parent) {
    file_ = ::open(table.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file_ < 0) return;
    // The kernel reports a changed table as urgent data; each poll takes the change in, so a
    // notification comes once per change without reading the table.
    notifier_ = std::make_unique<QSocketNotifier>(file_, QSocketNotifier::Exception);
    connect(notifier_.get(), &QSocketNotifier::activated, this,
            [changed = std::move(changed)] { changed(); });
}

MountWatch::~MountWatch() {
    notifier_.reset();
    if (file_ >= 0) ::close(file_);
}

bool MountWatch::isWatching() const {
    return file_ >= 0;
}

} // namespace kestrane::ui
