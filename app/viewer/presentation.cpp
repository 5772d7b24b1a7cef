// Presentation mode. (Minimal form until the page canvas lands: there is never a document
// to present, so the command does nothing, as it does for an empty tab.)

#include "app/window.h"

namespace folvio {

void MainWindow::_start_presentation() {}

}  // namespace folvio
