/*
 * Wraps a PortalFolderChooser that is made at the first open() and kept for later ones. Its three
 * answers are passed on as signals, each after isOpenChanged, so views have updated isOpen before
 * they handle the answer.
 */
#include "app/kit/FolderPortal.h"

#include "app/platform/PortalFolderChooser.h"

namespace kestrane::ui {

FolderPortal::FolderPortal(QObject* parent) : QObject(parent) {}

// Defined here because the unique_ptr needs the complete chooser type, which the header only
// declares.
FolderPortal::~FolderPortal() = default;

void FolderPortal::setBusAddress(const QString& address) {
    if (address == busAddress_) return;
    busAddress_ = address;
    // A chooser on the old bus is closed; the next one is asked on the new.
    close();
    // The chooser was built with the old address, so it is dropped and open() makes another.
    chooser_.reset();
    emit busAddressChanged();
}

bool FolderPortal::isOpen() const {
    return chooser_ && chooser_->isOpen();
}

void FolderPortal::open(const QString& title, const QUrl& folder, QWindow* window) {
    if (!chooser_) {
        chooser_ = std::make_unique<PortalFolderChooser>(busAddress_);
        connect(chooser_.get(), &PortalFolderChooser::chosen, this, [this](const QString& path) {
            emit isOpenChanged();
            emit chosen(QUrl::fromLocalFile(path));
        });
        connect(chooser_.get(), &PortalFolderChooser::cancelled, this, [this] {
            emit isOpenChanged();
            emit cancelled();
        });
        connect(chooser_.get(), &PortalFolderChooser::unavailable, this, [this] {
            emit isOpenChanged();
            emit unavailable();
        });
    }
    // A folder URL that is not local is passed as an empty path.
    chooser_->open(title, folder.isLocalFile() ? folder.toLocalFile() : QString(),
                   PortalFolderChooser::windowIdentifier(window));
    emit isOpenChanged();
}

void FolderPortal::close() {
    if (!isOpen()) return;
    chooser_->close();
    emit isOpenChanged();
}

} // namespace kestrane::ui
