#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kestrane::ui {

// Tells when something was mounted or unmounted: the kernel flags the mount table as changed
// (an urgent-data event on an open /proc/self/mountinfo). GUI thread; watches from construction
// to destruction, calling `changed` after each change.
class MountWatch : public QObject {
public:
    explicit MountWatch(std::function<void()> changed,
                        const std::filesystem::path& table = "/proc/self/mountinfo",
                        QObject* parent = nullptr);
    ~MountWatch() override;

    // False when the table could not be opened: no change will ever be told.
    bool isWatching() const;

private:
    int file_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestrane::ui
