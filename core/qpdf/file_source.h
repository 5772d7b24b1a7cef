#pragma once
// The file qpdf reads a document from. qpdf's own file source reads through stdio, where
// every seek and every tell is a system call (lseek) and every seek drops the stdio buffer:
// about 60 system calls per page of a document, most of a page tool's time on a large file.
// FileSource keeps the position itself and reads with pread(2) into a buffer that survives
// seeks, so that qpdf's jumps between nearby objects cost no system call at all. It behaves as
// qpdf's source does in every other respect (positions past the end, reads at the end, the
// errors it throws).

#include <QtGlobal>

#include <qpdf/InputSource.hh>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folvio::qpdf {

#ifdef Q_OS_UNIX
// Built where pread(2) exists.
class FileSource : public InputSource {
public:
    // Opens the file name (bytes in the local encoding). Throws QPDFSystemError, as qpdf's own
    // source does, when it cannot be opened.
    explicit FileSource(const std::string& name);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    // qpdf only ever gives back the character it has just read.
    void unreadCh(char) override;

private:
    // Reads up to length bytes at offset, fewer only at the end of the file or when an error
    // follows some bytes; nullopt on an error before any.
    std::optional<size_t> read_at(char* into, size_t length, qpdf_offset_t offset);
    qpdf_offset_t file_size() const;

    std::string name_;
    int fd_ = -1;
    qpdf_offset_t position_ = 0;
    // The bytes of the file from buffer_start_ on, as last read.
    std::vector<char> buffer_;
    qpdf_offset_t buffer_start_ = 0;
    size_t buffered_ = 0;
};
#endif

// The source for reading the file name: a FileSource on systems with pread, qpdf's own file
// source elsewhere. Throws as FileSource's constructor.
std::shared_ptr<InputSource> file_source(const std::string& name);

}  // namespace folvio::qpdf
