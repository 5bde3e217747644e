#pragma once

#include "app/kit/MailboxModel.h"
#include "engine/cleanup/ScanJob.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// What every screen model that runs jobs shares: its job, confined to the GUI thread, its steps
// posted through the model's mailbox, and the job's state for the views. A model with a second
// job builds it over `posting()`, so both die with the mailbox.
class JobModel : public kestrane::ui::MailboxModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A base of the screen models.")
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY busyChanged)
    Q_PROPERTY(bool isActing READ isActing NOTIFY busyChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)

public:
    explicit JobModel(QObject* parent = nullptr);
    ~JobModel() override;

    ScanJob& job() { return job_; }
    bool isRunning() const { return job_.isRunning(); }
    bool isActing() const { return job_.isActing(); }
    bool isBusy() const { return job_.isBusy(); }

    Q_INVOKABLE void cancel() { job_.cancel(); }

signals:
    void busyChanged();

private:
    ScanJob job_;
};

} // namespace kestrane::ui
