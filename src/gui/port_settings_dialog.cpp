/*
 * Builds the port settings dialog from a copy of the line settings record and turns the user's
 * choices back into that record. Each combo box carries the record's value as item data, and the
 * constructor selects the item matching the stored value. Apply writes the choices into any record
 * but refuses an unparsable baud rate. accept runs Apply on the held copy, so Settings() returns
 * the accepted choices, and it keeps the dialog open while the rate is bad.
 */
#include "gui/port_settings_dialog.h"

#include "app/port_settings_form.h"
#include "base/messages.h"
#include "gui/qt_text.h"
#include "gui/scenario_runner.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>

namespace ostrel {

namespace {

// What a window manager's title bar takes besides the title's text: the icon, the minimise, maximise
// and close buttons and the borders.
constexpr int kTitleBarChromePx = 140;
// Title fonts are commonly bold and a little larger than the dialog's own font.
constexpr double kTitleFontAllowance = 1.25;

// A value with no matching item falls back to the first item, so every box always shows a choice.
void SelectData(QComboBox* box, int value) {
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

PortSettingsDialog::PortSettingsDialog(const QString& portName, const ComSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle(tr("%1 Properties").arg(portName));

    baud_ = new QComboBox(this);
    NameControl(baud_, "port-baud");
    // The box is editable so any rate can be typed, and NoInsert keeps typed rates out of the list
    // of standard ones.
    baud_->setEditable(true);
    baud_->setInsertPolicy(QComboBox::NoInsert);
    for (uint32_t rate : StandardBaudRates()) {
        baud_->addItem(QString::number(rate));
    }
    // The validator lets only one to seven digits be typed, so "-1" or "12345678" cannot be
    // entered. ParseBaudRate still decides in Apply whether the digits form a valid rate.
    baud_->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,7}"), baud_));
    // Setting the text instead of an index also shows a stored rate that is not in the list.
    baud_->setCurrentText(QString::number(settings.BaudRate));

    dataBits_ = new QComboBox(this);
    for (int bits : {5, 6, 7, 8}) {
        dataBits_->addItem(QString::number(bits), bits);
    }
    SelectData(dataBits_, settings.ByteSize);

    parity_ = new QComboBox(this);
    parity_->addItem(tr("None"), kNoParity);
    parity_->addItem(tr("Odd"), kOddParity);
    parity_->addItem(tr("Even"), kEvenParity);
    parity_->addItem(tr("Mark"), kMarkParity);
    parity_->addItem(tr("Space"), kSpaceParity);
    SelectData(parity_, settings.Parity);

    stopBits_ = new QComboBox(this);
    stopBits_->addItem("1", kOneStopBit);
    stopBits_->addItem("1.5", kOne5StopBits);
    stopBits_->addItem("2", kTwoStopBits);
    SelectData(stopBits_, settings.StopBits);

    flow_ = new QComboBox(this);
    flow_->addItem(tr("None"), static_cast<int>(FlowControl::None));
    flow_->addItem(tr("Hardware (RTS/CTS)"), static_cast<int>(FlowControl::RtsCts));
    flow_->addItem(tr("Xon / Xoff"), static_cast<int>(FlowControl::XonXoff));
    SelectData(flow_, static_cast<int>(GetFlowControl(settings)));

    dtr_ = new QComboBox(this);
    dtr_->addItem(tr("Off"), kDtrControlDisable);
    dtr_->addItem(tr("On"), kDtrControlEnable);
    dtr_->addItem(tr("Handshake"), kDtrControlHandshake);
    SelectData(dtr_, settings.fDtrControl);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Bits per second:"), baud_);
    form->addRow(tr("Data bits:"), dataBits_);
    form->addRow(tr("Parity:"), parity_);
    form->addRow(tr("Stop bits:"), stopBits_);
    form->addRow(tr("Flow control:"), flow_);
    form->addRow(tr("DTR:"), dtr_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PortSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // The form alone is narrower than its title ("ttyUSB0 Properties" and the program's name, which the
    // system adds): the title would be cut in the middle, where the port's name is read.
    QString title = windowTitle();
    if (!QGuiApplication::applicationDisplayName().isEmpty()) {
        title += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    }
    // Worked example: a title measuring 200 px gives 200 × 1.25 = 250, so the minimum width
    // becomes 250 + 140 = 390 px.
    const int titleWidth = static_cast<int>(fontMetrics().horizontalAdvance(title) * kTitleFontAllowance);
    setMinimumWidth(titleWidth + kTitleBarChromePx);
}

bool PortSettingsDialog::Apply(ComSettings& settings) const {
    // The baud rate is checked before anything is written, so a failure leaves the record
    // untouched.
    const auto baud = ParseBaudRate(ToStd(baud_->currentText()));
    if (!baud) {
        return false;
    }
    settings.BaudRate = *baud;
    settings.ByteSize = static_cast<uint8_t>(dataBits_->currentData().toInt());
    settings.Parity = static_cast<uint8_t>(parity_->currentData().toInt());
    // The parity-check flag follows the chosen parity: it is on for every choice except None.
    settings.fParity = settings.Parity != kNoParity ? 1 : 0;
    settings.StopBits = static_cast<uint8_t>(stopBits_->currentData().toInt());
    SetFlowControl(settings, static_cast<FlowControl>(flow_->currentData().toInt()));
    settings.fDtrControl = static_cast<uint8_t>(dtr_->currentData().toInt());
    return true;
}

void PortSettingsDialog::accept() {
    // On failure settings_ keeps its previous values, and focus returns to the rate so the user
    // can correct it.
    if (!Apply(settings_)) {
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kMsgBadBaudRate));
        baud_->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace ostrel
