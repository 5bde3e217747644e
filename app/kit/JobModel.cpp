/*
 * Turns both of the job's state changes into busyChanged; the callbacks hold a QPointer, so they
 * do nothing once the model is gone.
 */
#include "app/kit/JobModel.h"

#include <QPointer>

namespace kestrane::ui {

JobModel::JobModel(QObject* parent) : MailboxModel(parent), job_(posting()) {
    QPointer<JobModel> self(this);
    job_.setOnRunningChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
    job_.setOnActingChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
}

JobModel::~JobModel() = default;

} // namespace kestrane::ui
