#pragma once

#include "app/kit/GuiMailbox.h"
#include "engine/cleanup/ScanJob.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace kestrane::ui {

// What every storage screen model shares: its job, confined to the GUI thread, the mailbox that
// brings worker results back there, and the job's state for the views.
class JobModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A base of the storage screen models.")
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

protected:
    const std::shared_ptr<GuiMailbox>& mailbox() const { return mailbox_; }
    // `work` on a worker, `then` with its result on the GUI thread while the model lives.
    template <class Work, class Then> void offThread(Work work, Then then) {
        ui::offThread(mailbox_, std::move(work), std::move(then));
    }

private:
    std::shared_ptr<GuiMailbox> mailbox_;
    ScanJob job_;
};

} // namespace kestrane::ui
