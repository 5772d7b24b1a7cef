/*
 * Wraps one libzip archive opened read-only; names, contains, read and open all query it, and
 * zip_resolve turns relationship targets into member names. Both read and open go first through
 * open_member, which stats the member and refuses a missing or oversized one before anything is
 * inflated. read fills a buffer of the declared size and then consults the file's error state, so
 * a short or failed inflate throws. Stream inflates on demand, records its first failure in
 * failure_ instead of throwing from readData, and leaves the throwing to check(), which the caller
 * runs after reading.
 */
#include "core/office/zip_reader.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QUrl>

#include <algorithm>

#include <zip.h>

namespace folvio {

ZipReader::ZipReader(const QString& path) : path_(path)
{
    int code = 0;
    // On failure libzip puts its error code into code, which is turned into the message below.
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
    // zip_name_locate gives the member's index, or -1 when no member has that name.
    return zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

namespace {

// Opens the member for reading after checking its declared size against the limit.
zip_file_t* open_member(zip_t* archive, const QString& name, qint64* size)
{
    const QByteArray cname = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, cname.constData(), ZIP_FL_ENC_GUESS, &st) != 0)
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the package has no part %1").arg(name));
    // A size libzip does not know is refused as well, since the buffer could not be bounded
    // without it.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(ZipReader::MAX_MEMBER_BYTES))
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the part %1 is too large").arg(name));
    zip_file_t* file = zip_fopen(archive, cname.constData(), ZIP_FL_ENC_GUESS);
    if (!file)
        throw Error(t(QStringLiteral("tool.import.damaged_part")),
                    QStringLiteral("the part %1 cannot be read (%2)").arg(name, QString::fromUtf8(zip_strerror(archive))));
    *size = qint64(st.size);
    return file;
}

}  // namespace

QByteArray ZipReader::read(const QString& name) const
{
    qint64 size = 0;
    zip_file_t* file = open_member(archive_, name, &size);
    // Sized from the declared size; the loop below fills it, so it needs no zeroing.
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const zip_int64_t n = zip_fread(file, data.data() + got, zip_uint64_t(size - got));
        // Zero or a negative count ends the loop; the check below tells a short member from a
        // library error.
        if (n <= 0)
            break;
        got += n;
    }
    // The reason is taken before zip_fclose, which frees the file and its error state.
    const QString reason = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)));
    // A member declared as 1000 bytes that inflates only 600 leaves got at 600 and throws, even
    // when libzip reports no error.
    const bool failed = got != size || zip_error_code_zip(zip_file_get_error(file)) != ZIP_ER_OK;
    zip_fclose(file);
    if (failed)
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the part %1 is damaged (%2)").arg(name, reason));
    return data;
}

std::unique_ptr<ZipReader::Stream> ZipReader::open(const QString& name) const
{
    qint64 size = 0;
    zip_file_t* file = open_member(archive_, name, &size);
    auto stream = std::make_unique<Stream>(file, name, size);
    // Opening the device is what lets QIODevice reads reach readData.
    stream->open(QIODevice::ReadOnly);
    return stream;
}

ZipReader::Stream::Stream(zip_file_t* file, const QString& name, qint64 size) : file_(file), name_(name), size_(size) {}

ZipReader::Stream::~Stream()
{
    zip_fclose(file_);
}

// For example, after all 1000 of 1000 bytes are read, size_ - read_ is 0 but this still reports 1,
// so a reader calls readData once more and the end check runs.
qint64 ZipReader::Stream::bytesAvailable() const
{
    // Until the check at the end has run, at least one byte is still to come.
    return QIODevice::bytesAvailable() + (failure_.isEmpty() && !ended_ ? std::max<qint64>(1, size_ - read_) : 0);
}

qint64 ZipReader::Stream::readData(char* data, qint64 max)
{
    // After a failure or the checked end, every read returns -1, which QIODevice takes as the end
    // of the data.
    if (!failure_.isEmpty() || ended_ || max <= 0)
        return -1;
    // Names libzip's error when there is one; otherwise the member simply ran out before its
    // declared size.
    auto fail = [&] {
        zip_error_t* error = zip_file_get_error(file_);
        failure_ = zip_error_code_zip(error) != ZIP_ER_OK ? QString::fromUtf8(zip_error_strerror(error)) : QStringLiteral("it ends early");
        return qint64(-1);
    };
    if (read_ >= size_) {
        // At the declared end, one more read lets the library check the member's checksum;
        // a member that inflates beyond its declared size is damaged (or hostile) and is not
        // read on.
        char extra = 0;
        const zip_int64_t n = zip_fread(file_, &extra, 1);
        ended_ = true;
        if (n < 0)
            return fail();
        if (n > 0)
            failure_ = QStringLiteral("it is longer than it says");
        // All three outcomes return -1; only failure_ tells them apart for check().
        return -1;
    }
    // Each read is capped at the declared bytes still to come, so read_ never passes size_.
    const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(std::min(max, size_ - read_)));
    // Zero bytes before the declared end means the member is shorter than it says.
    if (n <= 0)
        return fail();
    read_ += n;
    return n;
}

void ZipReader::Stream::check() const
{
    if (!failure_.isEmpty())
        throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the part %1 is damaged (%2)").arg(name_, failure_));
}

QString zip_resolve(const QString& from_member, const QString& target)
{
    QString t = target;
    const int hash = int(t.indexOf(QLatin1Char('#')));
    if (hash >= 0)
        t.truncate(hash);
    // The fragment after '#' is dropped before percent-decoding, so an encoded "%23" stays part of
    // the name.
    t = QUrl::fromPercentEncoding(t.toUtf8());
    QStringList parts;
    // A target starting with '/' is taken from the package root; any other target is taken from
    // the folder of from_member.
    if (!t.startsWith(QLatin1Char('/'))) {
        parts = from_member.split(QLatin1Char('/'));
        parts.removeLast();
    }
    for (const QString& p : t.split(QLatin1Char('/'))) {
        // Empty segments from doubled or trailing slashes are skipped.
        if (p.isEmpty() || p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            // A ".." at the root is ignored. For example, "word/document.xml" with
            // "../media/a.png" starts from ["word"], ".." empties it, and the result is
            // "media/a.png".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

}  // namespace folvio
