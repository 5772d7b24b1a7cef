#pragma once
#include <QString>

namespace folvio {

// The folder holding icon.ico, folvio.svg, app/translations.json and fontawesome/: the
// copy compiled into the program (":/folvio"), unless $FOLVIO_RESOURCES names a folder of
// the same shape (for trying out a translation without rebuilding).
QString resource_dir();

// A path under the resource folder; the file need not exist.
QString resource_path(const QString& relative);

// True when files can be created in folder: it is a folder where a file can be made, or it
// does not exist yet and its nearest existing parent is such a folder. Leaves nothing behind.
bool folder_writable(const QString& folder);

}  // namespace folvio
