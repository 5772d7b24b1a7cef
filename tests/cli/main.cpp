#include "support/test_main.h"

#include <QGuiApplication>

// A GUI application (offscreen, see test_main.h) so that fixtures can draw text into scans.
FOLVIO_TEST_MAIN(QGuiApplication)
