/*
 * Finds the resource folder once per process, and tests whether a folder can take files by
 * creating a temporary file in it.
 */
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace folvio {

QString resource_dir()
{
    // Evaluated on the first call only: a later change to the variable is ignored.
    static const QString dir = [] {
        const QString env = qEnvironmentVariable("FOLVIO_RESOURCES");
        if (!env.isEmpty() && QFileInfo(env).isDir())
            return QDir(env).absolutePath();
        return QStringLiteral(":/folvio");
    }();
    return dir;
}

QString resource_path(const QString& relative)
{
    return QDir(resource_dir()).filePath(relative);
}

bool folder_writable(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QFileInfo existing(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // Climbs to the nearest existing ancestor, giving up at the root, where the parent path equals
    // the path itself.
    while (!existing.exists()) {
        const QString parent = existing.absolutePath();
        if (parent == existing.absoluteFilePath())
            return false;
        existing = QFileInfo(parent);
    }
    if (!existing.isDir())
        return false;
    // Permission bits say little (root ignores them, some mounts are read-only): try it.
    QTemporaryFile probe(QDir(existing.absoluteFilePath()).filePath(QStringLiteral(".folvio_probe_XXXXXX")));
    // The probe file is removed when probe goes out of scope.
    return probe.open();
}

}  // namespace folvio
