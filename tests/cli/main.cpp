#include "support/test_main.h"

#include <QCoreApplication>

FOLVIO_TEST_MAIN(QCoreApplication)
