// The firmware update dialog's Qt view, opened from the main window's "Update Ostrel Reader".
#pragma once

class QWidget;

namespace ostrel {
class SerialLink;
class AppProfile;

// Runs the whole "Update Ostrel Reader" sequence modally: keeps the line settings, shows the update
// dialog on the borrowed port, and gives the port back to the main receive thread when it closes.
void ShowUpdateDialog(QWidget* parent, SerialLink& link, AppProfile& profile);

} // namespace ostrel
