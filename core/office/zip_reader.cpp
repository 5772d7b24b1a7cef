#include "core/office/zip_reader.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QUrl>

#include <zip.h>

namespace folvio {

ZipReader::ZipReader(const QString& path) : path_(path)
{
    int code = 0;
    archive_ = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &code);
    if (!archive_) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Error(t(QStringLiteral("tool.import.not_package")), reason);
    }
}

ZipReader::~ZipReader()
{
    if (archive_)
        zip_discard(archive_);
}

QStringList ZipReader::names() const
{
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            out << QString::fromUtf8(name);
    return out;
}

bool ZipReader::contains(const QString& name) const
{
    return zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

QByteArray ZipReader::read(const QString& name) const
{
    const QByteArray cname = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive_, cname.constData(), ZIP_FL_ENC_GUESS, &st) != 0)
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the package has no part %1").arg(name));
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(MAX_MEMBER_BYTES))
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the part %1 is too large").arg(name));
    zip_file_t* file = zip_fopen(archive_, cname.constData(), ZIP_FL_ENC_GUESS);
    if (!file)
        throw Error(t(QStringLiteral("tool.import.damaged_part")),
                    QStringLiteral("the part %1 cannot be read (%2)").arg(name, QString::fromUtf8(zip_strerror(archive_))));
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < qint64(st.size)) {
        const zip_int64_t n = zip_fread(file, data.data() + got, zip_uint64_t(st.size - zip_uint64_t(got)));
        if (n <= 0)
            break;
        got += n;
    }
    const QString reason = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)));
    const bool failed = got != qint64(st.size) || zip_error_code_zip(zip_file_get_error(file)) != ZIP_ER_OK;
    zip_fclose(file);
    if (failed)
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the part %1 is damaged (%2)").arg(name, reason));
    return data;
}

QString zip_resolve(const QString& from_member, const QString& target)
{
    QString t = target;
    const int hash = int(t.indexOf(QLatin1Char('#')));
    if (hash >= 0)
        t.truncate(hash);
    t = QUrl::fromPercentEncoding(t.toUtf8());
    QStringList parts;
    if (!t.startsWith(QLatin1Char('/'))) {
        parts = from_member.split(QLatin1Char('/'));
        parts.removeLast();
    }
    for (const QString& p : t.split(QLatin1Char('/'))) {
        if (p.isEmpty() || p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

}  // namespace folvio
