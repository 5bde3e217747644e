#include "app/kit/JobModel.h"

#include <QPointer>

namespace kestrane::ui {

JobModel::JobModel(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<GuiMailbox>(this)), job_(posting()) {
    QPointer<JobModel> self(this);
    job_.setOnRunningChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
    job_.setOnActingChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
}

ScanJob::Executor JobModel::posting() const {
    return [mailbox = mailbox_](std::function<void()> work) { mailbox->post(std::move(work)); };
}

JobModel::~JobModel() {
    mailbox_->close();
}

} // namespace kestrane::ui
