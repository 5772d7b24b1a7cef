#pragma once
#include <QStringList>

namespace folvio::cli {

// Runs one command line (without the program name) and returns the exit status.
int run(const QStringList& args);

}  // namespace folvio::cli
