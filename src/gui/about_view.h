// The About box's Qt view: logo, product name, version and copyright line, white on black.
#pragma once

#include <QDialog>

class QLabel;

namespace ostrel {

class AboutView : public QDialog {
    Q_OBJECT
  public:
    explicit AboutView(QWidget* parent = nullptr);

    QString ProductNameText() const;
    QString VersionText() const;
    QString CopyrightText() const;

  private:
    QLabel* productName_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* copyright_ = nullptr;
};

// Shows the About box modally.
void ShowAboutBox(QWidget* parent);

} // namespace ostrel
