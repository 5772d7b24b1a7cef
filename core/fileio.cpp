#include "core/fileio.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>
#include <system_error>

namespace folvio {

QString temp_sibling(const QString& path)
{
    const QFileInfo target(path);
    return target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0')));
}

void replace_file(const QString& temp, const QString& path)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(temp.toStdU16String()),
                            std::filesystem::path(QFileInfo(path).absoluteFilePath().toStdU16String()), error);
    if (error) {
        QFile::remove(temp);
        throw Error(QStringLiteral("cannot replace %1: %2").arg(path, QString::fromStdString(error.message())));
    }
}

}  // namespace folvio
