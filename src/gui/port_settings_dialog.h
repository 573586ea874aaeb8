// The port settings dialog behind "Config": baud rate (a list of the usual rates, any other may be
// typed), data bits, parity, stop bits, flow control and DTR. It edits a copy of the line settings
// record; the caller applies the result.
#pragma once

#include "platform/com_settings.h"

#include <QDialog>

class QComboBox;

namespace ostrel {

class PortSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    PortSettingsDialog(const QString& portName, const ComSettings& settings, QWidget* parent = nullptr);

    // The record with the choices applied; false (record unchanged) when the typed baud rate is not
    // a valid rate.
    bool Apply(ComSettings& settings) const;
    ComSettings Settings() const { return settings_; }

    QComboBox* BaudRateBox() const { return baud_; }
    QComboBox* DataBitsBox() const { return dataBits_; }
    QComboBox* ParityBox() const { return parity_; }
    QComboBox* StopBitsBox() const { return stopBits_; }
    QComboBox* FlowControlBox() const { return flow_; }
    QComboBox* DtrBox() const { return dtr_; }

    void accept() override;

  private:
    ComSettings settings_;
    QComboBox* baud_ = nullptr;
    QComboBox* dataBits_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* flow_ = nullptr;
    QComboBox* dtr_ = nullptr;
};

} // namespace ostrel
