// Conversions between the core's std::string texts (UTF-8) and Qt's QString, in one place for every
// view.
#pragma once

#include "app/window_labels.h"

#include <QString>
#include <string>

namespace ostrel {

// UTF-8 text of the core as a QString.
inline QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// A QString as UTF-8 text for the core.
inline std::string ToStd(const QString& text) {
    return text.toStdString();
}

// A label of the window's table (window_labels.h), with its access letter.
inline QString LabelOf(WindowLabel label) {
    return QString::fromUtf8(LabelText(label));
}

} // namespace ostrel
