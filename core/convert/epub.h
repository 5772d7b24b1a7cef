#pragma once
// An EPUB 3 book (with an NCX table of contents as well): one chapter per page holding the
// page's plain text, one paragraph per line that is not blank.

#include "core/convert/convert.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace folvio {

// The paragraphs of a page: every line of its plain text that is not blank, cleaned, its
// surrounding spaces kept.
QStringList epub_paragraphs(const QString& page_text);

struct EpubBook {
    QString identifier;
    QString title;
    QString language = QStringLiteral("en");
    QList<QStringList> chapters;  // chapter n (1-based) is "page_n.xhtml", titled "Page n"
};

// The EPUB package: mimetype, container, package document, navigation document, NCX and
// the chapters; the reading order is the navigation document, then the chapters.
QByteArray write_epub(const EpubBook& book);

ConvertResult convert_to_epub(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
