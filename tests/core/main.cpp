/*
 * Runs the core tests with QGuiApplication as the application type handed to FOLVIO_TEST_MAIN.
 */
#include "support/test_main.h"

#include <QGuiApplication>

FOLVIO_TEST_MAIN(QGuiApplication)
