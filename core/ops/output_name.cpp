/*
 * Builds an output path by putting the suffix just before the extension that name_extension finds
 * in the file name, keeping the folder.
 */
#include "core/ops/output_name.h"

#include "core/pages.h"

#include <QFileInfo>

namespace folvio {

QString suffixed_path(const QString& input_path, const QString& suffix)
{
    const QString name = QFileInfo(input_path).fileName();
    const QString ext = name_extension(name);
    const QString stem = input_path.left(input_path.size() - ext.size());
    return stem + suffix + ext;
}

}  // namespace folvio
