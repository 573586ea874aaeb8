/*
 * Builds the reader settings panel as three widget trees (two columns of group boxes and the
 * "serial output" strip) and ties each check box, radio button, edit field and several buttons to
 * a Control of dlg_.panel through bindings_. Push copies the panel state into the widgets, then
 * shows or hides the time/date, database and calibration groups; Pull copies the widgets back.
 * Buttons hand a dialog member function to runOperation_ instead of calling it. Edit fields given
 * a validator run it from eventFilter when they lose focus. Push needs BuildSecondColumn to have
 * run first, since it dereferences group pointers set there.
 */
#include "gui/panel_layout.h"

#include "gui/dark_scheme.h"
#include "gui/scenario_runner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The tag data edit's length limit, passed to AddEdit.
constexpr int kDataMaxLength = 16;       // characters a tag holds
constexpr int kTemperatureMaxLength = 4; // e.g. 38.2
constexpr int kShortFieldWidth = 44;     // two-digit fields

} // namespace

// Parented to window, so the layout object is deleted with the window; every widget it builds also
// hangs below window_, and dlg_ is held by reference, not owned.
PanelLayout::PanelLayout(COstrelTerminalDlg& dlg, QWidget* window, OperationRunner runOperation)
    : QObject(window), dlg_(dlg), window_(window), runOperation_(std::move(runOperation)) {}

// Groups are added top to bottom: data, setup, transponder types, the two time groups, USB and
// temperature; the trailing stretch keeps them packed at the top when the column is taller than
// its groups.
QWidget* PanelLayout::BuildFirstColumn() {
    PanelState& p = dlg_.panel;
    auto* column = new QWidget(window_);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    auto* dataBox = new QGroupBox(tr("data"), column);
    auto* dg = new QGridLayout(dataBox);
    // Row 0 spans all three grid columns so the check box sits above the three tag type radios of
    // row 3, one per column.
    dg->addWidget(AddCheck(p.enableData, tr("enable data"), dataBox), 0, 0, 1, 3);
    QWidget* data = AddEdit(p.data, dataBox, kDataMaxLength);
    NameControl(data, "data");
    dg->addWidget(data, 1, 0, 1, 3);
    dg->addWidget(Hint(tr("16 alphanumeric characters"), dataBox), 2, 0, 1, 3);
    // Each set of radios gets its own exclusive button group: the tag types here, temperature type
    // and unit below, so choosing a unit never clears a type.
    auto* typeGroup = new QButtonGroup(dataBox);
    dg->addWidget(AddRadio(p.tagType, TagType::Em4305, p.type4305, "4305", typeGroup, dataBox), 3, 0);
    dg->addWidget(AddRadio(p.tagType, TagType::Em4115, p.type4115, "4115", typeGroup, dataBox), 3, 1);
    dg->addWidget(AddRadio(p.tagType, TagType::HitagS, p.typeHitagS, "Hitag S", typeGroup, dataBox), 3, 2);
    auto* program = new QPushButton(tr("program data on tag"), dataBox);
    NameControl(program, "program-tag");
    // In a dialog a push button is auto-default unless told otherwise, and Return would then press
    // it; turned off, Return stays with the command line instead of programming a tag.
    program->setAutoDefault(false);
    // The click does not call the dialog directly: runOperation_ (the window's RunOperation)
    // decides whether the operation may start and blocks input while it runs.
    QObject::connect(program, &QPushButton::clicked, this,
                     [this] { runOperation_(&COstrelTerminalDlg::OnProgramDataOnTag); });
    dg->addWidget(program, 4, 0, 1, 3);
    v->addWidget(dataBox);

    auto* setupFrame = new QFrame(column);
    setupFrame->setObjectName("plainFrame");
    auto* sf = new QVBoxLayout(setupFrame);
    sf->setContentsMargins(6, 6, 6, 6);
    auto* setup = new QPushButton(tr("setup Ostrel"), setupFrame);
    NameControl(setup, "setup");
    setup->setAutoDefault(false);
    QObject::connect(setup, &QPushButton::clicked, this,
                     [this] { runOperation_(&COstrelTerminalDlg::OnSetupReader); });
    sf->addWidget(setup);
    v->addWidget(setupFrame);

    auto* types = new QGroupBox(tr("transponder type"), column);
    auto* tv = new QVBoxLayout(types);
    tv->addWidget(AddCheck(p.isoFdx, tr("ISO 11784/85"), types));
    tv->addWidget(AddCheck(p.isoBde, tr("ISO-BDE"), types));
    tv->addWidget(AddCheck(p.ask64, tr("ASK 64 bit"), types));
    tv->addWidget(AddCheck(p.isoHdx, tr("ISO-hdx"), types));
    v->addWidget(types);

    // Each call appends its group to v, so the call order below is the order on screen; the
    // validator runs when the edit loses focus, e.g. leaving the reading time field calls
    // ValidateReadingTime.
    auto timeGroup = [&](const QString& title, Control& field, const QString& unit, const QString& hint,
                         void (COstrelTerminalDlg::*validator)()) {
        auto* box = new QGroupBox(title, column);
        auto* g = new QGridLayout(box);
        QLineEdit* edit = AddEdit(field, box);
        edit->setFixedWidth(kShortFieldWidth);
        ValidateOnFocusLoss(edit, validator);
        g->addWidget(edit, 0, 0);
        g->addWidget(new QLabel(unit, box), 0, 1);
        g->addWidget(Hint(hint, box), 0, 2);
        g->setColumnStretch(2, 1);
        v->addWidget(box);
    };
    timeGroup(tr("switch off time"), p.ton, tr("x10 sec"), "1 .. 20",
              &COstrelTerminalDlg::ValidateSwitchOffTime);
    timeGroup(tr("reading time"), p.tor, tr("sec"), "1 .. 25", &COstrelTerminalDlg::ValidateReadingTime);

    auto* usb = new QGroupBox(tr("USB keyboard mode"), column);
    auto* uv = new QVBoxLayout(usb);
    uv->addWidget(AddCheck(p.hid, tr("HID keyboard mode"), usb));
    v->addWidget(usb);

    auto* temperature = new QGroupBox(tr("temperature"), column);
    auto* tg = new QGridLayout(temperature);
    auto* typeRadios = new QButtonGroup(temperature);
    tg->addWidget(
        AddRadio(p.temperatureType, TemperatureType::None, p.tempNone, tr("none"), typeRadios, temperature),
        0, 0);
    tg->addWidget(AddRadio(p.temperatureType, TemperatureType::Em4115, p.tempEm4115, "EM 4115", typeRadios,
                           temperature),
                  0, 1);
    tg->addWidget(AddRadio(p.temperatureType, TemperatureType::El9265, p.tempEl9265, "EL 9265", typeRadios,
                           temperature),
                  0, 2);
    // The check box spans all three columns under the type radios; the unit radios follow on row
    // 2, Fahrenheit spanning the last two columns.
    tg->addWidget(AddCheck(p.cdb, tr("check dbb"), temperature), 1, 0, 1, 3);
    auto* unitRadios = new QButtonGroup(temperature);
    tg->addWidget(AddRadio(p.temperatureUnit, TemperatureUnit::Celsius, p.celsius, tr("Celsius"), unitRadios,
                           temperature),
                  2, 0);
    tg->addWidget(AddRadio(p.temperatureUnit, TemperatureUnit::Fahrenheit, p.fahrenheit, tr("Fahrenheit"),
                           unitRadios, temperature),
                  2, 1, 1, 2);
    v->addWidget(temperature);
    v->addStretch(1);
    return column;
}

// The SEMI, time/date, database and calibration groups are kept in members: the last three because
// Push shows or hides them, SEMI only for its fixed height.
QWidget* PanelLayout::BuildSecondColumn() {
    PanelState& p = dlg_.panel;
    auto* column = new QWidget(window_);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    semiBox_ = new QGroupBox(tr("SEMI mode"), column);
    auto* sg = new QGridLayout(semiBox_);
    sg->addWidget(AddCheck(p.semi, tr("SEMI"), semiBox_), 0, 0, 1, 3);
    // WidgetFor looks the check box up through bindings_, so it must come after AddCheck; the cast
    // holds because p.semi was just bound to a QCheckBox. A click then also calls OnClickedSemi.
    QObject::connect(static_cast<QCheckBox*>(WidgetFor(p.semi)), &QCheckBox::clicked, this,
                     [this] { dlg_.OnClickedSemi(); });
    // Caption and hint are registered as companions of the field alongside the edit; row 1 holds
    // the offset, row 2 the length.
    auto carrierField = [&](int row, const QString& label, Control& field, const QString& hint,
                            void (COstrelTerminalDlg::*validator)()) {
        auto* caption = new QLabel(label, semiBox_);
        QLineEdit* edit = AddEdit(field, semiBox_);
        edit->setFixedWidth(kShortFieldWidth);
        ValidateOnFocusLoss(edit, validator);
        QLabel* hintLabel = Hint(hint, semiBox_);
        Companion(field, caption);
        Companion(field, hintLabel);
        sg->addWidget(caption, row, 0);
        sg->addWidget(edit, row, 1);
        sg->addWidget(hintLabel, row, 2);
    };
    carrierField(1, tr("carrier ID offset"), p.carrierIdOffset, "0..15",
                 &COstrelTerminalDlg::ValidateCarrierIdOffset);
    carrierField(2, tr("carrier ID length"), p.carrierIdLength, "1..16",
                 &COstrelTerminalDlg::ValidateCarrierIdLength);
    auto* formatCaption = new QLabel(tr("carrier ID format"), semiBox_);
    sg->addWidget(formatCaption, 3, 0);
    auto* formatRadios = new QButtonGroup(semiBox_);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(AddRadio(p.carrierIdFormat, CarrierIdFormat::Ascii, p.carrierIdAscii, tr("ASCII"),
                                  formatRadios, semiBox_));
    formatRow->addWidget(
        AddRadio(p.carrierIdFormat, CarrierIdFormat::Hex, p.carrierIdHex, tr("hex"), formatRadios, semiBox_));
    // Only the ASCII radio takes the format caption as companion; the hex radio has none.
    Companion(p.carrierIdAscii, formatCaption);
    sg->addLayout(formatRow, 3, 1, 1, 2);
    // The frame keeps its place while the group is hidden, so the column does not jump.
    semiBox_->setMinimumHeight(semiBox_->sizeHint().height());
    // The minimum height set above was read from sizeHint after every row was in the grid, so it
    // reserves the full group's height.
    v->addWidget(semiBox_);

    auto* format = new QGroupBox(tr("data format"), column);
    auto* fg = new QGridLayout(format);
    auto* mainFormat = new QButtonGroup(format);
    // Each main format radio sits in column 0 of its own row, and the sub-choices refining it
    // share that row: ISO 11784's dec., hex and industry in row 1, ISO BDE's dec. and hex in row
    // 2.
    QRadioButton* hex = AddRadio(p.dataFormat, DataFormat::Hex, p.formatHex, tr("hex"), mainFormat, format);
    QRadioButton* iso =
        AddRadio(p.dataFormat, DataFormat::Iso11784, p.formatIso11784, "ISO 11784", mainFormat, format);
    QRadioButton* bde =
        AddRadio(p.dataFormat, DataFormat::IsoBde, p.formatIsoBde, "ISO BDE", mainFormat, format);
    // A click on a main format also calls the dialog's matching handler; the sub-format radios
    // have no handler of their own.
    QObject::connect(hex, &QRadioButton::clicked, this, [this] { dlg_.OnClickedFormatHex(); });
    QObject::connect(iso, &QRadioButton::clicked, this, [this] { dlg_.OnClickedFormatIso11784(); });
    QObject::connect(bde, &QRadioButton::clicked, this, [this] { dlg_.OnClickedFormatIsoBde(); });
    fg->addWidget(hex, 0, 0);
    fg->addWidget(iso, 1, 0);
    fg->addWidget(bde, 2, 0);
    auto* isoSub = new QButtonGroup(format);
    fg->addWidget(AddRadio(p.iso11784Format, Iso11784Format::Dec, p.iso11784Dec, tr("dec."), isoSub, format),
                  1, 1);
    fg->addWidget(AddRadio(p.iso11784Format, Iso11784Format::Hex, p.iso11784Hex, tr("hex"), isoSub, format),
                  1, 2);
    fg->addWidget(AddRadio(p.iso11784Format, Iso11784Format::Industry, p.iso11784Industry, tr("industry"),
                           isoSub, format),
                  1, 3);
    auto* bdeSub = new QButtonGroup(format);
    fg->addWidget(AddRadio(p.isoBdeFormat, IsoBdeFormat::Dec, p.isoBdeDec, tr("dec."), bdeSub, format), 2, 1);
    fg->addWidget(AddRadio(p.isoBdeFormat, IsoBdeFormat::Hex, p.isoBdeHex, tr("hex"), bdeSub, format), 2, 2);
    v->addWidget(format);

    auto* vibration = new QGroupBox(tr("vibration"), column);
    (new QVBoxLayout(vibration))->addWidget(AddCheck(p.vmc, tr("On/Off"), vibration));
    v->addWidget(vibration);

    // The group is also a companion of its own "set" check box; Push shows or hides it by
    // p.setTimeDate.visible.
    timeDateBox_ = new QGroupBox(tr("time/date"), column);
    (new QVBoxLayout(timeDateBox_))->addWidget(AddCheck(p.setTimeDate, tr("set"), timeDateBox_));
    Companion(p.setTimeDate, timeDateBox_);
    v->addWidget(timeDateBox_);

    auto* bluetooth = new QGroupBox(tr("bluetooth mode"), column);
    auto* bv = new QVBoxLayout(bluetooth);
    bv->addWidget(AddCheck(p.bluetooth, tr("bluetooth"), bluetooth));
    // Same lookup as for SEMI: p.bluetooth must already be bound to its check box for the cast to
    // hold.
    QObject::connect(static_cast<QCheckBox*>(WidgetFor(p.bluetooth)), &QCheckBox::clicked, this,
                     [this] { dlg_.OnClickedBluetooth(); });
    auto* btRadios = new QButtonGroup(bluetooth);
    bv->addWidget(AddRadio(p.bluetoothMode, BluetoothMode::Hid, p.bluetoothHid, tr("bluetooth HID keyboard"),
                           btRadios, bluetooth));
    bv->addWidget(AddRadio(p.bluetoothMode, BluetoothMode::Serial, p.bluetoothSerial,
                           tr("bluetooth serial port"), btRadios, bluetooth));
    v->addWidget(bluetooth);

    databaseBox_ = new QGroupBox(tr("database"), column);
    auto* dbl = new QGridLayout(databaseBox_);
    dbl->addWidget(AddCheck(p.database, tr("On/Off"), databaseBox_), 0, 0, 1, 3);
    Companion(p.database, databaseBox_);
    // Each database button runs its operation through runOperation_ like the program button and is
    // bound to its own Control, so WidgetFor(p.readDb) yields it; col places the three in row 1
    // from left to right.
    auto dbButton = [&](Control& control, const QString& text, void (COstrelTerminalDlg::*op)(), int col,
                        const char* name) {
        auto* button = new QPushButton(text, databaseBox_);
        NameControl(button, name);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, this, [this, op] { runOperation_(op); });
        bindings_.Bind(control, button);
        dbl->addWidget(button, 1, col);
    };
    dbButton(p.readDb, tr("read db"), &COstrelTerminalDlg::OnReadDb, 0, "read-db");
    dbButton(p.saveDb, tr("save db"), &COstrelTerminalDlg::OnSaveDb, 1, "save-db");
    dbButton(p.deleteDb, tr("delete db"), &COstrelTerminalDlg::OnDeleteDb, 2, "delete-db");
    v->addWidget(databaseBox_);

    calibrationBox_ = new QGroupBox(tr("calibration"), column);
    auto* cg = new QGridLayout(calibrationBox_);
    // hint picks the smaller hint font for the caption; onFocusLoss may be null, and then the
    // field gets no focus check, as for the fine and coarse trim bits.
    auto calField = [&](int row, Control& field, const QString& label, bool hint, int maxLength,
                        void (COstrelTerminalDlg::*onFocusLoss)()) {
        QLineEdit* edit = AddEdit(field, calibrationBox_, maxLength);
        edit->setFixedWidth(70);
        QLabel* caption = hint ? Hint(label, calibrationBox_) : new QLabel(label, calibrationBox_);
        cg->addWidget(edit, row, 0);
        cg->addWidget(caption, row, 1);
        if (onFocusLoss) {
            ValidateOnFocusLoss(edit, onFocusLoss);
        }
    };
    calField(0, p.currentTemperature, tr("current temperature"), false, kTemperatureMaxLength,
             &COstrelTerminalDlg::OnKillFocusCurrentTemperature);
    calField(1, p.newTemperature, tr("new temperature"), false, kTemperatureMaxLength,
             &COstrelTerminalDlg::OnKillFocusNewTemperature);
    calField(2, p.calibrationPage, tr("calibration page"), true, 0,
             &COstrelTerminalDlg::OnKillFocusCalibrationPage);
    calField(3, p.fineTrim, tr("fine trim bits"), true, 0, nullptr);
    calField(4, p.coarseTrim, tr("coarse trim bits"), true, 0, nullptr);
    // Only the check button gets a control name; both buttons turn auto-default off so Return does
    // not press them.
    auto* check = new QPushButton(tr("check cal. value"), calibrationBox_);
    NameControl(check, "check-calibration");
    auto* compute = new QPushButton(tr("new cal. value"), calibrationBox_);
    for (QPushButton* b : {check, compute}) {
        b->setAutoDefault(false);
    }
    QObject::connect(check, &QPushButton::clicked, this,
                     [this] { runOperation_(&COstrelTerminalDlg::OnCheckCalValue); });
    QObject::connect(compute, &QPushButton::clicked, this,
                     [this] { runOperation_(&COstrelTerminalDlg::OnNewCalValue); });
    cg->addWidget(check, 5, 0, 1, 2);
    cg->addWidget(compute, 6, 0, 1, 2);
    // The box is both companion and bound widget of p.calibrationArea; Push also sets its
    // visibility directly from p.calibrationArea.visible.
    Companion(p.calibrationArea, calibrationBox_);
    bindings_.Bind(p.calibrationArea, calibrationBox_);
    v->addWidget(calibrationBox_);
    v->addStretch(1);
    return column;
}

// The radios choose ISO 24631-6 or custom output; the row below lays out the output line's parts
// in order: pre characters, manufacturer code, separator 1, ISO number, the framed separator 2 and
// temperature, then post characters.
QWidget* PanelLayout::BuildSerialOutput() {
    PanelState& p = dlg_.panel;
    auto* box = new QGroupBox(tr("serial output"), window_);
    auto* v = new QVBoxLayout(box);
    auto* radios = new QHBoxLayout;
    auto* group = new QButtonGroup(box);
    radios->addWidget(AddRadio(p.serialOutput, SerialOutput::Iso, p.soutIso, "ISO 24631-6", group, box));
    radios->addWidget(AddRadio(p.serialOutput, SerialOutput::Custom, p.soutCustom, tr("custom"), group, box));
    radios->addStretch(1);
    v->addLayout(radios);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // One column per part of the output line: caption, field or example, hints.
    auto column = [&](QWidget* parent, const QString& caption, QWidget* field, const QStringList& hints) {
        auto* c = new QVBoxLayout;
        c->setSpacing(2);
        c->addWidget(new QLabel(caption, parent));
        c->addWidget(field);
        for (const QString& h : hints) {
            c->addWidget(Hint(h, parent));
        }
        c->addStretch(1);
        return c;
    };
    // The manufacturer code, ISO number and temperature are fixed sample labels, bound to no
    // Control; the minimum height of 22 gives them about an edit field's height.
    auto example = [&](QWidget* parent, const QString& text) {
        auto* label = new QLabel(text, parent);
        label->setMinimumHeight(22);
        return label;
    };
    QLineEdit* pre = AddEdit(p.preCharacters, box);
    pre->setMinimumWidth(110);
    row->addLayout(column(box, tr("pre characters"), pre, {tr("6 ASCII characters"), tr("input in hex")}));
    row->addLayout(column(box, tr("manufacturer code"), example(box, "968"), {tr("3 decimal characters")}));
    QLineEdit* sep1 = AddEdit(p.seperator1, box);
    sep1->setFixedWidth(kShortFieldWidth);
    row->addLayout(column(box, tr("separator 1"), sep1, {tr("1 ASCII character"), tr("input in hex")}));
    row->addLayout(column(box, tr("ISO number"), example(box, "123456789012"), {tr("12 digits decimal")}));

    // Separator 2 and the temperature share one frame with the note that they apply only to data
    // and temperature tags.
    auto* red = new QFrame(box);
    red->setObjectName("redFrame");
    auto* rv = new QVBoxLayout(red);
    rv->setContentsMargins(6, 4, 6, 4);
    auto* redRow = new QHBoxLayout;
    QLineEdit* sep2 = AddEdit(p.seperator2, red);
    sep2->setFixedWidth(60);
    redRow->addLayout(column(red, tr("separator 2"), sep2, {tr("2 ASCII characters"), tr("input in hex")}));
    redRow->addLayout(column(red, tr("temperature"), example(red, "38.2"), {tr("4 characters")}));
    rv->addLayout(redRow);
    auto* note = new QLabel(tr("only for data and  temperature tags"), red);
    rv->addWidget(note);
    row->addWidget(red);

    QLineEdit* post = AddEdit(p.postCharacters, box);
    post->setFixedWidth(60);
    row->addLayout(column(box, tr("post characters"), post, {tr("2 ASCII characters"), tr("input in hex")}));
    row->addStretch(1);
    v->addLayout(row);
    return box;
}

QCheckBox* PanelLayout::AddCheck(Control& control, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    bindings_.Bind(control, box);
    return box;
}

// Adding the radio to group makes it exclusive with that group's other buttons; isSelected and
// select are handed to the binding, which uses them to read and set the choice.
QRadioButton* PanelLayout::AddRadio(Control& control, const QString& text, QButtonGroup* group,
                                    QWidget* parent, std::function<bool()> isSelected,
                                    std::function<void()> select) {
    auto* radio = new QRadioButton(text, parent);
    group->addButton(radio);
    bindings_.BindRadio(control, radio, std::move(isSelected), std::move(select));
    return radio;
}

// maxLength is handed to the binding with the edit; calibration fields that need no limit pass 0.
QLineEdit* PanelLayout::AddEdit(Control& control, QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(parent);
    // A text longer than the limit (from the settings file) may shrink but never grow again.
    bindings_.Bind(control, edit, ControlBindings::Caption::FromView, maxLength);
    return edit;
}

QLabel* PanelLayout::Hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(HintFont());
    return label;
}

void PanelLayout::Companion(const Control& control, QWidget* widget) {
    bindings_.AddCompanion(control, widget);
}

QWidget* PanelLayout::WidgetFor(const Control& control) const {
    return bindings_.WidgetFor(control);
}

// Records the handler under the edit and filters the edit's events through this object; a later
// call for the same edit replaces the recorded handler.
void PanelLayout::ValidateOnFocusLoss(QLineEdit* edit, void (COstrelTerminalDlg::*handler)()) {
    focusHandlers_[edit] = handler;
    edit->installEventFilter(this);
}

// Only FocusOut is inspected; returning the base class result lets the edit still receive the
// event.
bool PanelLayout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the window (a message box, another program) is not leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            CheckFocusedField(watched);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Takes any object, including the focus widget on closing: one without a handler, a call made
// during another check, or a call while the dialog is busy or closed does nothing.
void PanelLayout::CheckFocusedField(const QObject* focus) {
    auto it = focusHandlers_.find(focus);
    if (it == focusHandlers_.end() || validating_ || dlg_.Busy() || dlg_.Closed()) {
        return;
    }
    // The flag stays set while the handler runs, so a handler that moves focus or raises a box
    // cannot start a nested check.
    validating_ = true;
    (dlg_.*(it->second))();
    validating_ = false;
}

void PanelLayout::Pull() const {
    bindings_.Pull();
}

// Copies dlg_.panel into every bound widget before the group visibility below is read from the
// same state.
void PanelLayout::Push() const {
    bindings_.Push();
    const PanelState& p = dlg_.panel;
    // The SEMI frame stays, empty, without its switch (its controls hide themselves): hiding it would
    // move the column below it.
    calibrationBox_->setVisible(p.calibrationArea.visible);
    timeDateBox_->setVisible(p.setTimeDate.visible);
    databaseBox_->setVisible(p.database.visible);
}

} // namespace ostrel
