/*
 * Ties a mailbox to the model's lifetime; executors share ownership, so one stays callable after
 * the model is destroyed.
 */
#include "app/kit/MailboxModel.h"

namespace kestrane::ui {

MailboxModel::MailboxModel(QObject* parent) : QObject(parent), mailbox_(std::make_shared<GuiMailbox>(this)) {}

MailboxModel::~MailboxModel() {
    mailbox_->close();
}

ScanJob::Executor MailboxModel::posting() const {
    return [mailbox = mailbox_](std::function<void()> work) { mailbox->post(std::move(work)); };
}

} // namespace kestrane::ui
