#include "core/qpdf/file_source.h"

#include <QtGlobal>

#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace folvio::qpdf {

#ifdef Q_OS_UNIX

namespace {

// As large as stdio's buffer: a merge holds every input open until it writes, and qpdf's
// reads are small (a token's worth at a time) and close together.
constexpr size_t BUFFER_SIZE = 4096;

// Far beyond any file, and far enough from the largest offset that a read from there cannot
// overflow it.
constexpr qpdf_offset_t LARGEST_POSITION = std::numeric_limits<qpdf_offset_t>::max() / 2;

}  // namespace

FileSource::FileSource(const std::string& name) : name_(name), buffer_(BUFFER_SIZE)
{
    do
        fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        QUtil::throw_system_error("open " + name_);
}

FileSource::~FileSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qpdf_offset_t FileSource::file_size() const
{
    struct stat info;
    if (::fstat(fd_, &info) != 0)
        QUtil::throw_system_error("stat " + name_);
    return qpdf_offset_t(info.st_size);
}

void FileSource::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t from = 0;
    if (whence == SEEK_CUR)
        from = position_;
    else if (whence == SEEK_END)
        from = file_size();
    else if (whence != SEEK_SET)
        from = -1;
    // A position before the start is refused as lseek refuses it, and so is one past any
    // possible file (a damaged file's offsets may be anything); one past the end is kept
    // (reads there find the end of the file).
    if (from < 0 || (offset < 0 && from + offset < 0) || (offset > 0 && offset > LARGEST_POSITION - from)) {
        errno = EINVAL;
        QUtil::throw_system_error("seek to " + name_ + ", offset " + std::to_string(offset) + " (" + std::to_string(whence) + ")");
    }
    position_ = from + offset;
}

void FileSource::unreadCh(char)
{
    if (position_ > 0)
        --position_;
}

std::optional<size_t> FileSource::read_at(char* into, size_t length, qpdf_offset_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd_, into + done, length - done, off_t(offset + qpdf_offset_t(done)));
        if (got > 0)
            done += size_t(got);
        else if (got == 0)
            break;
        else if (errno != EINTR)
            return done > 0 ? std::optional<size_t>(done) : std::nullopt;
    }
    return done;
}

size_t FileSource::read(char* out, size_t length)
{
    last_offset = position_;
    size_t done = 0;
    while (done < length) {
        if (position_ >= buffer_start_ && position_ < buffer_start_ + qpdf_offset_t(buffered_)) {
            const size_t from = size_t(position_ - buffer_start_);
            const size_t n = std::min(length - done, buffered_ - from);
            std::memcpy(out + done, buffer_.data() + from, n);
            done += n;
            position_ += qpdf_offset_t(n);
            continue;
        }
        // A large read (a stream's data) goes straight to the caller, a small one through the
        // buffer.
        const bool direct = length - done >= buffer_.size();
        const std::optional<size_t> n = read_at(direct ? out + done : buffer_.data(), direct ? length - done : buffer_.size(), position_);
        if (!direct) {
            buffer_start_ = position_;
            buffered_ = n.value_or(0);
        }
        if (!n) {
            // An error with nothing read is reported, as stdio reports it; after some bytes,
            // the next read meets it.
            if (done == 0)
                throw QPDFExc(qpdf_e_system, name_, "", last_offset, "read " + std::to_string(length) + " bytes");
            break;
        }
        if (direct) {
            done += *n;
            position_ += qpdf_offset_t(*n);
            break;
        }
        if (*n == 0)
            break;
    }
    if (done == 0 && length > 0) {
        // Nothing left to read: the position goes to the end, as qpdf's own source puts it.
        position_ = file_size();
        last_offset = position_;
    }
    return done;
}

qpdf_offset_t FileSource::findAndSkipNextEOL()
{
    char ch;
    do {
        if (read(&ch, 1) == 0)
            return tell();
    } while (ch != '\r' && ch != '\n');
    const qpdf_offset_t result = position_ - 1;
    while (read(&ch, 1) == 1) {
        if (ch != '\r' && ch != '\n') {
            unreadCh(ch);
            break;
        }
    }
    return result;
}

std::shared_ptr<InputSource> file_source(const std::string& name)
{
    return std::make_shared<FileSource>(name);
}

#else

std::shared_ptr<InputSource> file_source(const std::string& name)
{
    return std::make_shared<FileInputSource>(name.c_str());
}

#endif

}  // namespace folvio::qpdf
