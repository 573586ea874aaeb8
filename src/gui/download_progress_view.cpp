// Placeholder until the update dialog's view lands.
#include "gui/download_progress_view.h"

namespace ostrel {

void ShowUpdateDialog(QWidget*, SerialLink&, AppProfile&) {}

} // namespace ostrel
