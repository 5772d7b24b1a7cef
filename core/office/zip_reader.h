#pragma once
// Reading the members of a ZIP package (DOCX, PPTX, XLSX, EPUB) with libzip. Any thread; one
// ZipReader per thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct zip;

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

private:
    ::zip* archive_ = nullptr;
    QString path_;
};

// Resolves a relative target of a package relationship or manifest ("../media/a.png",
// "chapter1.xhtml") against the folder of the member that names it ("word/document.xml").
// Fragments and leading slashes are handled; the result never leaves the package root.
QString zip_resolve(const QString& from_member, const QString& target);

}  // namespace folvio
