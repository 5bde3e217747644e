#pragma once

#include "app/kit/GuiMailbox.h"
#include "engine/cleanup/ScanJob.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace kestrane::ui {

// What every screen model that runs jobs shares: its job, confined to the GUI thread, the mailbox
// that brings worker results back there, and the job's state for the views. A model with a second
// job builds it over `posting()`, so both die with the mailbox.
class JobModel : public QObject {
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

protected:
    const std::shared_ptr<GuiMailbox>& mailbox() const { return mailbox_; }
    // Posts a job's steps to the GUI thread; dropped once the model is gone.
    ScanJob::Executor posting() const;
    // `work` on a worker, `then` with its result on the GUI thread while the model lives.
    template <class Work, class Then> void offThread(Work work, Then then) {
        ui::offThread(mailbox_, std::move(work), std::move(then));
    }

private:
    std::shared_ptr<GuiMailbox> mailbox_;
    ScanJob job_;
};

} // namespace kestrane::ui
