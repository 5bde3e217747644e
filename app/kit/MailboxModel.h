#pragma once

#include "app/kit/GuiMailbox.h"
#include "engine/cleanup/ScanJob.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace kestrane::ui {

// What every model that hands work to workers shares: the mailbox that brings the results back to
// the GUI thread, closed when the model goes, so nothing arrives at a model that is gone. Models
// with a scan job stand on JobModel; the others on this alone.
// A model names either base by its full name (`public kestrane::ui::JobModel`): Qt's type registrar
// finds a base registered in another QML module only so, and the views' checks then know what the
// model inherits.
class MailboxModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A base of the screen models.")

public:
    explicit MailboxModel(QObject* parent = nullptr);
    ~MailboxModel() override;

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
};

} // namespace kestrane::ui
