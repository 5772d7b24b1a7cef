#include "core/output.h"

#include "core/error.h"
#include "core/fileio.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace folvio {

bool same_file(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

void check_not_input(const QString& destination, const QStringList& inputs)
{
    for (const QString& input : inputs)
        if (!input.isEmpty() && same_file(destination, input))
            throw Error(t(QStringLiteral("msg.output_is_input"), {{QStringLiteral("path"), destination}}));
}

OutputFile::OutputFile(const QString& destination, const QStringList& inputs)
    : _destination(QFileInfo(destination).absoluteFilePath())
{
    check_not_input(_destination, inputs);
    const QFileInfo info(_destination);
    if (!info.dir().exists())
        throw Error(QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(info.absolutePath())));
    _tmp = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!_tmp->open())
        throw Error(QStringLiteral("Cannot write in %1: %2").arg(QDir::toNativeSeparators(info.absolutePath()), _tmp->errorString()));
    _tmp->close();
}

OutputFile::~OutputFile()
{
    if (_tmp && !_committed)
        _tmp->remove();
}

QString OutputFile::temp_path() const
{
    return _tmp->fileName();
}

void OutputFile::commit()
{
    const QString tmp = _tmp->fileName();
    if (QFileInfo(tmp).size() == 0)
        throw Error(QStringLiteral("Nothing was written to %1.").arg(QDir::toNativeSeparators(_destination)));
    // A new file gets the usual permissions rather than the temporary file's private ones.
    const QFileInfo existing(_destination);
    const QFile::Permissions perms = existing.exists()
        ? existing.permissions()
        : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(tmp, perms);
    replace_file(tmp, _destination);
    _committed = true;
    _tmp->setAutoRemove(false);
}

}  // namespace folvio
