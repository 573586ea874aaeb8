#include "gui/download_progress_view.h"

#include "update/download_progress_dlg.h"
#include "update/update_menu.h"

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

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

void Mirror(QWidget* widget, const Control& control) {
    widget->setEnabled(control.enabled);
    widget->setVisible(control.visible);
}

void MirrorCombo(QComboBox* combo, const ListControl& model) {
    const QSignalBlocker block(combo);
    if (combo->count() != model.GetCount()) {
        combo->clear();
        for (const auto& entry : model.Entries()) {
            combo->addItem(FromStd(entry));
        }
    }
    combo->setCurrentIndex(model.GetCurSel());
    combo->setEnabled(model.enabled);
    combo->setVisible(model.visible);
}

} // namespace

DownloadProgressView::DownloadProgressView(QWidget* parent) : QDialog(parent), QtDialogHost(this) {
    setWindowTitle(tr("Update Reader"));
    setObjectName("DownloadProgressView");

    selectFile_ = new QPushButton(this);
    selectFile_->setObjectName("selectFile");
    fileTitle_ = new QLabel(this);
    fileTitle_->setObjectName("fileTitle");
    fileTitle_->setTextFormat(Qt::PlainText);
    fileTitle_->setMinimumWidth(220);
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
    auto* targets = new QButtonGroup(this);
    targets->addButton(f401_);
    targets->addButton(l452_);

    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setTextFormat(Qt::PlainText);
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
    layout()->setSizeConstraint(QLayout::SetFixedSize);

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
    connect(baudrate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (dlg_) {
            dlg_->m_comboBaudrate.SetCurSel(index);
            dlg_->OnDownloadBaudrateChange();
        }
    });
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (dlg_) {
            dlg_->m_comboChannel.SetCurSel(index);
        }
    });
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
    dlg.SetEndDialogHandler([this](int result) { done(result); });
    UpdateData(false);
}

void DownloadProgressView::Detach() {
    if (dlg_) {
        dlg_->SetEndDialogHandler({});
    }
    dlg_ = nullptr;
    KillAllTimers();
}

void DownloadProgressView::UpdateData(bool saveAndValidate) {
    if (!dlg_) {
        return;
    }
    CDownloadProgressBarDlg& d = *dlg_;
    if (saveAndValidate) {
        d.m_nConnection = vrox_->isChecked() ? kConnectionVrox : kConnectionSerial;
        d.m_nTargetProcessor = l452_->isChecked() ? 1 : 0;
        d.m_bBootloader = bootloader_->isChecked();
        return;
    }
    selectFile_->setText(FromStd(d.m_btnSelectFile.text));
    Mirror(selectFile_, d.m_btnSelectFile);
    fileTitle_->setText(FromStd(d.m_staticFileTitle.text));
    MirrorCombo(baudrate_, d.m_comboBaudrate);
    connection_->setTitle(FromStd(d.m_groupConnection.text));
    Mirror(connection_, d.m_groupConnection);
    serial_->setText(FromStd(d.m_radioSerial.text));
    Mirror(serial_, d.m_radioSerial);
    vrox_->setText(FromStd(d.m_radioVrox.text));
    Mirror(vrox_, d.m_radioVrox);
    serial_->setChecked(d.m_nConnection == kConnectionSerial);
    vrox_->setChecked(d.m_nConnection == kConnectionVrox);
    MirrorCombo(channel_, d.m_comboChannel);
    f401_->setText(FromStd(d.m_radioF401.text));
    Mirror(f401_, d.m_radioF401);
    l452_->setText(FromStd(d.m_radioL452.text));
    Mirror(l452_, d.m_radioL452);
    f401_->setChecked(d.m_nTargetProcessor == 0);
    l452_->setChecked(d.m_nTargetProcessor == 1);
    bootloader_->setText(FromStd(d.m_checkBootloader.text));
    Mirror(bootloader_, d.m_checkBootloader);
    bootloader_->setChecked(d.m_bBootloader);
    status_->setText(FromStd(d.m_strStatus));
    progress_->setValue(d.m_progressPos);
    percent_->setText(FromStd(d.m_staticPercent.text));
    elapsed_->setText(FromStd(d.m_staticElapsed.text));
    updateReader_->setText(FromStd(d.m_btnUpdateReader.text));
    Mirror(updateReader_, d.m_btnUpdateReader);
    cancel_->setText(FromStd(d.m_btnCancel.text));
    Mirror(cancel_, d.m_btnCancel);
}

void DownloadProgressView::closeEvent(QCloseEvent* event) {
    if (dlg_ && !dlg_->EndResult()) {
        dlg_->OnClose();
    }
    event->accept();
}

void DownloadProgressView::reject() {
    // Esc does what the "Cancel"/"Close" button does: close when idle, stop a running update.
    if (dlg_) {
        dlg_->OnCancelClose();
        return;
    }
    QDialog::reject();
}

void ShowUpdateDialog(QWidget* parent, SerialLink& link, AppProfile& profile) {
    DownloadProgressView view(parent);
    OnUpdateReaderMenu(link, view, profile, [&view](CDownloadProgressBarDlg& dlg) {
        view.Attach(dlg);
        dlg.OnInitDialog();
        view.exec();
        view.Detach();
    });
}

} // namespace ostrel
