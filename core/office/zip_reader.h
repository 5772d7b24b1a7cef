#pragma once
// Reading the members of a ZIP package (DOCX, PPTX, XLSX, EPUB) with libzip. Any thread; one
// ZipReader per thread at a time.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;
struct zip_file;

namespace folvio {

class ZipReader {
public:
    // The largest member read() hands out; a package member larger than this is refused
    // rather than inflated into memory.
    static constexpr qint64 MAX_MEMBER_BYTES = 512LL * 1024 * 1024;

    // Opens the package. Throws Error (with libzip's reason) when the file cannot be read
    // or is no ZIP archive.
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The member names in the archive's order.
    QStringList names() const;
    bool contains(const QString& name) const;
    // The member's bytes. Throws Error when it is missing, damaged or too large.
    QByteArray read(const QString& name) const;

    class Stream;
    // The member as a sequential device that inflates it as it is read, so that a large
    // part (a document body, a worksheet) is never held whole. Throws Error as read() does
    // when the member is missing or larger than MAX_MEMBER_BYTES; a member found damaged
    // while reading ends the stream early and makes Stream::check() throw. The device
    // must not outlive this reader.
    std::unique_ptr<Stream> open(const QString& name) const;

private:
    ::zip* archive_ = nullptr;
    QString path_;
};

class ZipReader::Stream : public QIODevice {
public:
    Stream(::zip_file* file, const QString& name, qint64 size);
    ~Stream() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Throws Error naming the member when it turned out damaged while it was read, or when
    // it was not read to its end.
    void check() const;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ::zip_file* file_;
    QString name_;
    qint64 size_;
    qint64 read_ = 0;
    bool ended_ = false;  // the end was reached and checked
    QString failure_;
};

// Resolves a relative target of a package relationship or manifest ("../media/a.png",
// "chapter1.xhtml") against the folder of the member that names it ("word/document.xml").
// Fragments and leading slashes are handled; the result never leaves the package root.
QString zip_resolve(const QString& from_member, const QString& target);

}  // namespace folvio
