#pragma once
// The program's name, version and licence, as `--version` prints them and the About box
// shows them.

#include <QString>

namespace folvio {

// "Folvio <version>" followed by the copyright and licence lines (plain text, English, as
// command-line programs print their version).
QString version_text();

// The first line of version_text() for a version: "Folvio 1.2.3". The updater compares a
// downloaded program's answer with it.
QString version_line(const QString& version);

}  // namespace folvio
