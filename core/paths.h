#pragma once
#include <QString>

namespace folvio {

// The folder holding icon.ico, folvio.svg, app/translations.json and fontawesome/.
// Looked up once: $FOLVIO_RESOURCES, then "resources" beside the executable, then the
// build tree's resource folder.
QString resource_dir();

// A path under the resource folder; the file need not exist.
QString resource_path(const QString& relative);

}  // namespace folvio
