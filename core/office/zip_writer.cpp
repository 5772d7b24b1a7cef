/*
 * Builds a ZIP package in memory: the archive writes into a libzip buffer source held by State,
 * add queues members, and finish closes the archive and copies the source's bytes into a
 * QByteArray. The source carries an extra reference so that it outlives zip_close, and the
 * destructor releases that reference. XmlPart wraps a QXmlStreamWriter over its own byte array.
 * content_types and relationships use it to build the package's bookkeeping parts, and xml_safe
 * filters text before it is written.
 */
#include "core/office/zip_writer.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace folvio::office {

struct ZipWriter::State {
    // Holds the extra reference taken in the constructor; the destructor frees it.
    zip_source_t* source = nullptr;  // the archive's bytes in memory
    zip_t* archive = nullptr;
};

namespace {

QString zip_message(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

}  // namespace

ZipWriter::ZipWriter() : state_(new State)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source, which the archive fills when it is closed.
    state_->source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!state_->source) {
        const QString message = zip_message(&error);
        zip_error_fini(&error);
        throw Error(t(QStringLiteral("convert.package_failed")), message);
    }
    // The source outlives the archive: its bytes are read after zip_close.
    zip_source_keep(state_->source);
    // ZIP_TRUNCATE starts an empty archive over the source.
    state_->archive = zip_open_from_source(state_->source, ZIP_TRUNCATE, &error);
    if (!state_->archive) {
        const QString message = zip_message(&error);
        zip_error_fini(&error);
        // The source is released twice: once for the keep above and once for its creation, since
        // no archive took it.
        zip_source_free(state_->source);
        zip_source_free(state_->source);
        state_->source = nullptr;
        throw Error(t(QStringLiteral("convert.package_failed")), message);
    }
    zip_error_fini(&error);
}

ZipWriter::~ZipWriter()
{
    // A writer that was never finished discards its archive without writing it.
    if (state_->archive)
        zip_discard(state_->archive);
    if (state_->source)
        zip_source_free(state_->source);
}

void ZipWriter::add(const QString& name, const QByteArray& data, bool compress)
{
    // archive is null once finish has run, whether it succeeded or failed.
    if (!state_->archive)
        throw Error("The package is already closed.");
    // libzip frees the copy when it no longer needs it.
    void* copy = std::malloc(size_t(std::max<qsizetype>(data.size(), 1)));
    // At least one byte is allocated, because malloc(0) may return null, which would be misread as
    // lack of memory.
    if (!copy)
        throw EngineError(QStringLiteral("not enough memory for the package"), EngineError::Kind::Memory);
    std::memcpy(copy, data.constData(), size_t(data.size()));
    // The last argument hands the copy to libzip, which frees it along with the source.
    zip_source_t* member = zip_source_buffer(state_->archive, copy, zip_uint64_t(data.size()), 1);
    if (!member) {
        // No source was made, so the copy is still this function's to free.
        std::free(copy);
        throw Error(t(QStringLiteral("convert.package_failed")), QString::fromUtf8(zip_strerror(state_->archive)));
    }
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_file_add(state_->archive, utf8.constData(), member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A failed add (for example a name already present) leaves the source with the caller;
        // freeing it also frees the copy.
        zip_source_free(member);
        throw Error(t(QStringLiteral("convert.package_failed")), QString::fromUtf8(zip_strerror(state_->archive)));
    }
    // Deflate uses level 6 and stored members level 0. When this fails, the member is already in
    // the archive.
    if (zip_set_file_compression(state_->archive, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, compress ? 6 : 0) != 0)
        throw Error(t(QStringLiteral("convert.package_failed")), QString::fromUtf8(zip_strerror(state_->archive)));
}

QByteArray ZipWriter::finish()
{
    if (!state_->archive)
        throw Error("The package is already closed.");
    // zip_close writes the whole archive into the source. When it fails, the archive is still open
    // and must be discarded.
    if (zip_close(state_->archive) != 0) {
        const QString message = QString::fromUtf8(zip_strerror(state_->archive));
        zip_discard(state_->archive);
        state_->archive = nullptr;
        throw Error(t(QStringLiteral("convert.package_failed")), message);
    }
    // A successful zip_close has freed the archive.
    state_->archive = nullptr;

    zip_source_t* source = state_->source;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The source is reopened to read back the bytes zip_close wrote.
    if (zip_source_open(source) != 0)
        throw Error(t(QStringLiteral("convert.package_failed")), QStringLiteral("the finished package cannot be read"));
    QByteArray bytes;
    // Space is reserved only when the source reports its size; otherwise the array grows chunk by
    // chunk.
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        bytes.reserve(qsizetype(stat.size));
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_source_read(source, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(source);
            throw Error(t(QStringLiteral("convert.package_failed")), QStringLiteral("the finished package cannot be read"));
        }
        if (n == 0)
            break;
        bytes.append(chunk, qsizetype(n));
    }
    zip_source_close(source);
    return bytes;
}

XmlPart::XmlPart(bool standalone) : writer_(&bytes_)
{
    // No auto-formatting, so no whitespace text is added between elements.
    writer_.setAutoFormatting(false);
    writer_.writeStartDocument(QStringLiteral("1.0"), standalone);
}

QByteArray XmlPart::finish()
{
    writer_.writeEndDocument();
    return bytes_;
}

QString xml_safe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t u = ch.unicode();
        // A high surrogate is kept only when a low one follows; the pair is copied together and i
        // steps past it.
        if (ch.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out.append(ch);
                out.append(text.at(++i));
            }
            continue;
        }
        if (ch.isLowSurrogate())
            continue;
        // For example, U+0007 is dropped while tab U+0009, line feed and carriage return are kept.
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            continue;
        out.append(ch);
    }
    return out;
}

QByteArray content_types(const std::vector<PartType>& overrides)
{
    XmlPart part;
    QXmlStreamWriter& x = part.xml();
    x.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
    x.writeStartElement(QStringLiteral("Types"));
    const std::pair<const char*, const char*> defaults[] = {
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"xml", "application/xml"},
        {"png", "image/png"},
    };
    for (const auto& [ext, type] : defaults) {
        x.writeEmptyElement(QStringLiteral("Default"));
        x.writeAttribute(QStringLiteral("Extension"), QLatin1String(ext));
        x.writeAttribute(QStringLiteral("ContentType"), QLatin1String(type));
    }
    for (const auto& [name, type] : overrides) {
        x.writeEmptyElement(QStringLiteral("Override"));
        x.writeAttribute(QStringLiteral("PartName"), name);
        x.writeAttribute(QStringLiteral("ContentType"), type);
    }
    x.writeEndElement();
    return part.finish();
}

QByteArray relationships(const std::vector<std::pair<QString, QString>>& targets)
{
    XmlPart part;
    QXmlStreamWriter& x = part.xml();
    x.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships"));
    x.writeStartElement(QStringLiteral("Relationships"));
    // Ids follow the order of targets: the third target gets rId3.
    int id = 1;
    for (const auto& [kind, target] : targets) {
        x.writeEmptyElement(QStringLiteral("Relationship"));
        x.writeAttribute(QStringLiteral("Id"), QStringLiteral("rId%1").arg(id++));
        // The kind is appended to the relationship namespace; for example, "styles" gives a type
        // ending in "relationships/styles".
        x.writeAttribute(QStringLiteral("Type"),
                         QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") + kind);
        x.writeAttribute(QStringLiteral("Target"), target);
    }
    x.writeEndElement();
    return part.finish();
}

}  // namespace folvio::office
