#include "gui/about_view.h"

#include "app/about_dlg.h"
#include "gui/dark_scheme.h"
#include "gui/qt_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace ostrel {

AboutView::AboutView(QWidget* parent) : QDialog(parent) {
    // Called before the logo's pixmap is loaded from its ":/" resource path below.
    InitGuiResources();
    CAboutDlg about;
    // OnInitDialog runs before any of about's texts is read.
    about.OnInitDialog();
    setWindowTitle(FromStd(about.caption));
    ApplyAboutScheme(this);

    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(":/ostrel/logo.png"));
    productName_ = new QLabel(FromStd(about.productName), this);
    version_ = new QLabel(FromStd(about.versionText), this);
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    copyright_ = new QLabel(FromStd(about.copyright), this);
    auto* switches = new QLabel(FromStd(about.serviceSwitches), this);
    switches->setObjectName("serviceSwitches");
    switches->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text: the texts are never read as rich text, so a character such as '<' shows as
    // itself.
    for (QLabel* label : {productName_, version_, copyright_, switches}) {
        label->setTextFormat(Qt::PlainText);
    }
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 14);
    grid->setVerticalSpacing(8);
    grid->addWidget(logo, 0, 0, 1, 2, Qt::AlignLeft);
    // Row 1 holds nothing; its minimum height leaves an 18-pixel gap between the logo and the
    // names.
    grid->setRowMinimumHeight(1, 18);
    grid->addWidget(productName_, 2, 0);
    grid->addWidget(version_, 2, 1);
    grid->addWidget(copyright_, 3, 0);
    grid->addWidget(switches, 4, 0, 1, 2);
    grid->addWidget(ok, 5, 1, Qt::AlignRight);
    // layout() is the grid set on this dialog; SetFixedSize holds the dialog at the grid's size
    // hint, so it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString AboutView::ProductNameText() const {
    return productName_->text();
}
QString AboutView::VersionText() const {
    return version_->text();
}
QString AboutView::CopyrightText() const {
    return copyright_->text();
}

void ShowAboutBox(QWidget* parent) {
    AboutView view(parent);
    view.exec();
}

} // namespace ostrel
