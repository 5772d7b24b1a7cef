#pragma once
// Small file helpers of the tests: whole-file reads and writes, and a file-size limit that
// makes a write fail half-way, as a full disk would (it works for root too, unlike a
// read-only folder).

#include <QByteArray>
#include <QString>

#include <sys/resource.h>

namespace folvio::testing {

// The file's bytes; empty when it cannot be read.
QByteArray read_all(const QString& path);
// Writes the bytes over the file; a failure fails the running test.
void write_all(const QString& path, const QByteArray& bytes);

// While it lives, no file of the process may grow past `bytes` (SIGXFSZ ignored, so that
// the write fails with an error instead).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

}  // namespace folvio::testing
