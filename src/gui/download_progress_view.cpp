/*
 * Builds the firmware update dialog's widgets and passes every user action on to the attached
 * CDownloadProgressBarDlg, which holds the state; UpdateData copies values between that dialog's
 * controls and these widgets in either direction. ShowUpdateDialog sets the order the code needs:
 * Attach before the dialog's OnInitDialog, exec while the dialog works, Detach once exec returns.
 * Every handler checks dlg_, so a view with no dialog attached ignores clicks. Each way of closing
 * (close box, Esc, Cancel, a shutdown) goes through the dialog, which ends the modal loop through
 * the end-dialog handler that calls done.
 */
#include "gui/download_progress_view.h"

#include "app/download_progress_dlg.h"
#include "app/traffic_log.h"
#include "app/update_menu.h"
#include "base/messages.h"
#include "gui/qt_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ostrel {

DownloadProgressView::DownloadProgressView(QWidget* parent) : QDialog(parent), QtDialogHost(this) {
    setWindowTitle(FromStd(kTitleUpdateDialog));
    setObjectName("DownloadProgressView");

    // All widgets are children of the view, so Qt deletes them with it and the destructor can stay
    // defaulted.
    selectFile_ = new QPushButton(this);
    selectFile_->setObjectName("selectFile");
    fileTitle_ = new QLabel(this);
    fileTitle_->setObjectName("fileTitle");
    fileTitle_->setTextFormat(Qt::PlainText);
    // The file name and the status take the width the dialog has, never more: a long name is cut in
    // its middle (the whole path is the tooltip) and a long status wraps, so the dialog keeps its width.
    fileTitle_->setFixedWidth(fileTitle_->fontMetrics().averageCharWidth() * 40);
    auto* baudLabel = new QLabel(tr("Download Baudrate:"), this);
    baudrate_ = new QComboBox(this);
    baudrate_->setObjectName("baudrate");

    connection_ = new QGroupBox(this);
    serial_ = new QRadioButton(connection_);
    vrox_ = new QRadioButton(connection_);
    channel_ = new QComboBox(connection_);
    auto* connectionLayout = new QHBoxLayout(connection_);
    connectionLayout->addWidget(serial_);
    connectionLayout->addWidget(vrox_);
    connectionLayout->addWidget(channel_);

    // Two radio groups, as the template has them.
    f401_ = new QRadioButton(this);
    f401_->setObjectName("stm32f401");
    l452_ = new QRadioButton(this);
    l452_->setObjectName("stm32l452");
    bootloader_ = new QCheckBox(this);
    bootloader_->setObjectName("bootloader");
    // f401_ and l452_ exclude each other through this group; serial_ and vrox_ do so through Qt's
    // auto-exclusivity among radio buttons that share the parent connection_.
    auto* targets = new QButtonGroup(this);
    targets->addButton(f401_);
    targets->addButton(l452_);

    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // Ignored horizontally: the status text's width then does not widen the column, so word wrap
    // breaks a long status inside the fixed-size dialog.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    percent_ = new QLabel(this);
    percent_->setObjectName("percent");
    percent_->setMinimumWidth(40);
    auto* elapsedLabel = new QLabel(tr("Elapsed Time:"), this);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName("elapsed");
    updateReader_ = new QPushButton(this);
    updateReader_->setObjectName("updateReader");
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("cancelClose");

    auto* grid = new QGridLayout(this);
    grid->addWidget(selectFile_, 0, 0);
    grid->addWidget(fileTitle_, 0, 1, 1, 2);
    grid->addWidget(baudLabel, 1, 0);
    grid->addWidget(baudrate_, 1, 1);
    grid->addWidget(connection_, 1, 2);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(f401_);
    targetRow->addWidget(l452_);
    targetRow->addWidget(bootloader_);
    targetRow->addStretch();
    grid->addLayout(targetRow, 2, 0, 1, 3);
    grid->addWidget(status_, 3, 0, 1, 3);
    grid->addWidget(progress_, 4, 0, 1, 2);
    grid->addWidget(percent_, 4, 2);
    grid->addWidget(elapsedLabel, 5, 0);
    grid->addWidget(elapsed_, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(updateReader_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    grid->addLayout(buttons, 6, 0, 1, 3);
    // The dialog takes its layout's size hint and cannot be resized, which is why the file name
    // and status widths are held in check above.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // A handler can run before Attach or after Detach, when dlg_ is null; the click is then
    // dropped.
    connect(selectFile_, &QPushButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnSelectUpdateFile();
        }
    });
    connect(updateReader_, &QPushButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnUpdateReader();
        }
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnCancelClose();
        }
    });
    // The new index is copied into the dialog's combo before OnDownloadBaudrateChange runs, so
    // that handler reads the new selection.
    connect(baudrate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (dlg_) {
            dlg_->m_comboBaudrate.SetCurSel(index);
            dlg_->OnDownloadBaudrateChange();
        }
    });
    // Only the selection is copied here; a channel change calls no dialog handler.
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (dlg_) {
            dlg_->m_comboChannel.SetCurSel(index);
        }
    });
    // clicked, not toggled: it fires on the user's click, not when a binding sets the check state.
    connect(serial_, &QRadioButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnSerial();
        }
    });
    connect(vrox_, &QRadioButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnVrox();
        }
    });
    connect(f401_, &QRadioButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnStm32F401();
        }
    });
    connect(l452_, &QRadioButton::clicked, this, [this] {
        if (dlg_) {
            dlg_->OnStm32L452();
        }
    });
}

DownloadProgressView::~DownloadProgressView() = default;

void DownloadProgressView::Attach(CDownloadProgressBarDlg& dlg) {
    dlg_ = &dlg;
    using Caption = ControlBindings::Caption;
    // Rebuilt from empty, so a second Attach keeps no binding to an earlier dialog's controls.
    bindings_ = ControlBindings();
    bindings_.Bind(dlg.m_btnSelectFile, selectFile_, Caption::FromModel);
    bindings_.Bind(dlg.m_staticFileTitle, fileTitle_, Caption::FromModel);
    bindings_.Bind(dlg.m_comboBaudrate, baudrate_);
    bindings_.Bind(dlg.m_groupConnection, connection_, Caption::FromModel);
    bindings_.Bind(dlg.m_radioSerial, serial_, Caption::FromModel);
    bindings_.Bind(dlg.m_radioVrox, vrox_, Caption::FromModel);
    bindings_.Bind(dlg.m_comboChannel, channel_);
    bindings_.Bind(dlg.m_radioF401, f401_, Caption::FromModel);
    bindings_.Bind(dlg.m_radioL452, l452_, Caption::FromModel);
    bindings_.Bind(dlg.m_checkBootloader, bootloader_, Caption::FromModel);
    bindings_.Bind(dlg.m_staticPercent, percent_, Caption::FromModel);
    bindings_.Bind(dlg.m_staticElapsed, elapsed_, Caption::FromModel);
    bindings_.Bind(dlg.m_btnUpdateReader, updateReader_, Caption::FromModel);
    bindings_.Bind(dlg.m_btnCancel, cancel_, Caption::FromModel);
    // The dialog ends itself through this handler; done ends the exec in ShowUpdateDialog with the
    // dialog's result.
    dlg.SetEndDialogHandler([this](int result) { done(result); });
    // First fill of the widgets from the dialog's state.
    UpdateData(false);
}

void DownloadProgressView::Detach() {
    if (dlg_) {
        // The dialog keeps no callback into this view once it is detached.
        dlg_->SetEndDialogHandler({});
    }
    dlg_ = nullptr;
    bindings_ = ControlBindings();
    KillAllTimers();
}

void DownloadProgressView::UpdateData(bool saveAndValidate) {
    if (!dlg_) {
        return;
    }
    CDownloadProgressBarDlg& d = *dlg_;
    // Widgets to dialog: the bindings are pulled first, then the dialog turns its controls into
    // its choices. The other direction runs the same two steps in reverse order.
    if (saveAndValidate) {
        bindings_.Pull();
        d.ChoicesFromControls();
        return;
    }
    d.ControlsFromChoices();
    bindings_.Push();
    status_->setText(FromStd(d.m_strStatus));
    const QString file = FromStd(d.m_staticFileTitle.text);
    // Elided to the fixed width set above (40 average characters), so a long path shows its start
    // and end with the middle cut out.
    fileTitle_->setText(fileTitle_->fontMetrics().elidedText(file, Qt::ElideMiddle, fileTitle_->width()));
    fileTitle_->setToolTip(FromStd(d.m_strFilePath));
    progress_->setValue(d.m_progressPos);
    // A shutdown waits for the update's end: the dialog closes once it has come (after the end's
    // report, which goes to stderr then).
    if (d.CloseDue()) {
        // Queued, so the close runs after the current call has returned; it reaches the overridden
        // reject, so the dialog's OnCancelClose still decides.
        QMetaObject::invokeMethod(this, &DownloadProgressView::reject, Qt::QueuedConnection);
    }
}

void DownloadProgressView::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 stop a running update only when the user says so; after a shutdown by
    // signal nobody answers, and the update runs to its end, when the dialog closes by itself.
    if (dlg_ && !dlg_->OnCloseRequest()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool DownloadProgressView::StopAndClose() {
    // With no dialog attached there is nothing to stop, so the answer is true.
    return dlg_ == nullptr || dlg_->OnCloseRequest();
}

void DownloadProgressView::CloseWhenIdle() {
    if (dlg_) {
        dlg_->CloseWhenIdle();
    }
    // With no dialog attached UpdateRunning is false, so the queued reject closes the view at once
    // through QDialog::reject.
    if (!UpdateRunning()) {
        QMetaObject::invokeMethod(this, &DownloadProgressView::reject, Qt::QueuedConnection);
    }
}

void DownloadProgressView::StopForShutdown() {
    if (dlg_) {
        dlg_->StopForShutdown();
    }
    if (!UpdateRunning()) {
        QMetaObject::invokeMethod(this, &DownloadProgressView::reject, Qt::QueuedConnection);
    }
}

bool DownloadProgressView::UpdateRunning() const {
    return dlg_ != nullptr && dlg_->UpdateRunning();
}

void DownloadProgressView::reject() {
    // Esc does what the "Cancel"/"Close" button does: close when idle, stop a running update.
    if (dlg_) {
        dlg_->OnCancelClose();
        return;
    }
    // Reached only with no dialog attached: an ordinary close with the Rejected result.
    QDialog::reject();
}

ReaderLeft ShowUpdateDialog(QWidget* parent, SerialLink& link, AppProfile& profile, TrafficLog* traffic) {
    DownloadProgressView view(parent);
    // The lambda's steps run in the order Attach requires: hooks, Attach, OnInitDialog, the modal
    // loop, then Detach before the dialog goes.
    return OnUpdateReaderMenu(link, view, profile, [&view, traffic](CDownloadProgressBarDlg& dlg) {
        // Traffic hooks are set only for a log that exists; otherwise the dialog gets none.
        if (traffic != nullptr) {
            dlg.SetTrafficHooks([traffic](const std::string& command) { traffic->Sent(command); },
                                [traffic](const std::string& note) { traffic->Note(note); });
        }
        view.Attach(dlg);
        dlg.OnInitDialog();
        view.exec();
        view.Detach();
    });
}

} // namespace ostrel
