#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace folvio {

QString resource_dir()
{
    static const QString dir = [] {
        const QString env = qEnvironmentVariable("FOLVIO_RESOURCES");
        if (!env.isEmpty() && QFileInfo(env).isDir())
            return QDir(env).absolutePath();
        if (QCoreApplication::instance()) {
            const QString beside = QCoreApplication::applicationDirPath() + "/resources";
            if (QFileInfo(beside + "/app/translations.json").isFile())
                return beside;
        }
        return QStringLiteral(FOLVIO_BUILD_RESOURCES);
    }();
    return dir;
}

QString resource_path(const QString& relative)
{
    return QDir(resource_dir()).filePath(relative);
}

}  // namespace folvio
