/*
 * Keeps one process-wide table from absolute path to password, guarded by one mutex. Both the
 * table and the mutex are function-local statics, created on their first use.
 */
#include "core/passwords.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace folvio {

namespace {

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, QString>& passwords()
{
    static QHash<QString, QString> known;
    return known;
}

QString key(const QString& path)
{
    // Keying by absolute path makes "a.pdf" and "./a.pdf", given from the same working folder,
    // share one entry.
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

void remember_password(const QString& path, const QString& password)
{
    if (path.isEmpty())
        return;
    QMutexLocker locker(&lock());
    if (password.isEmpty())
        passwords().remove(key(path));
    else
        passwords().insert(key(path), password);
}

QString known_password(const QString& path)
{
    if (path.isEmpty())
        return {};
    QMutexLocker locker(&lock());
    return passwords().value(key(path));
}

QString password_for(const QString& path, const QString& given)
{
    return given.isEmpty() ? known_password(path) : given;
}

}  // namespace folvio
