#pragma once
// The ZIP packages of the office and e-book outputs (DOCX, PPTX, EPUB), put together in
// memory with libzip, and a small XML part builder on QXmlStreamWriter. The finished
// package is handed back as bytes, so that it reaches the disk through the one file writer
// (core/fileio.h) and never as a partial file. Any thread; one object per thread.

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

#include <memory>
#include <utility>
#include <vector>

namespace folvio::office {

class ZipWriter {
public:
    // Throws Error when libzip cannot start an archive.
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a member, deflated or stored as it is (for the EPUB "mimetype" member and data
    // that is already compressed, such as PNG pictures). Members keep the order of the
    // calls. Throws Error (also for a name added twice).
    void add(const QString& name, const QByteArray& data, bool compress = true);

    // Closes the archive and returns its bytes. Throws Error. The writer is spent after it.
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One XML part: UTF-8, with the XML declaration (standalone="yes" when asked).
class XmlPart {
public:
    explicit XmlPart(bool standalone = true);
    QXmlStreamWriter& xml() { return writer_; }
    // Ends the document and returns its bytes.
    QByteArray finish();

private:
    QByteArray bytes_;
    QXmlStreamWriter writer_;
};

// Text as XML 1.0 allows it: characters XML cannot carry at all (C0 controls other than
// tab, line feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF) are dropped.
QString xml_safe(const QString& text);

// One part of a package and its content type, for `content_types`.
using PartType = std::pair<QString, QString>;

// The package's "[Content_Types].xml": the defaults every package here uses (relationships,
// XML, PNG pictures) and one override for each given part name.
QByteArray content_types(const std::vector<PartType>& overrides);

// A relationships part ("_rels/….rels"): for each (kind, target), with ids rId1, rId2… in
// order, a relationship whose type is the office document relationship of that kind
// ("officeDocument", "styles", "image", "slideLayout"…).
QByteArray relationships(const std::vector<std::pair<QString, QString>>& targets);

}  // namespace folvio::office
