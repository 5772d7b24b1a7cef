/*
 * A file counts as PDF when its first 1024 bytes hold "%PDF-"; an unopenable file is Other.
 */
#include "core/open.h"

#include <QFile>

namespace folvio {

FileKind file_kind(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(1024).contains("%PDF-") ? FileKind::Pdf : FileKind::Other;
}

}  // namespace folvio
