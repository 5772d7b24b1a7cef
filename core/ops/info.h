#pragma once
// Document information: the facts the information page reports about a PDF, and the report
// itself.

#include <QList>
#include <QPair>
#include <QSizeF>
#include <QString>

#include <optional>

namespace folvio {

struct DocumentInfo {
    QString path;
    qint64 size = 0;  // bytes
    int pages = 0;
    bool encrypted = false;
    // Present, non-empty metadata in report order: (label translation key, value as stored).
    QList<QPair<QString, QString>> metadata;
    std::optional<QSizeF> first_page;  // media box of the first page in points
};

// Reads the file, with a password for a protected one. Throws OpenError (qpdf::PasswordError
// for a missing or wrong password) or Error when it cannot be read.
DocumentInfo read_document_info(const QString& path, const QString& password = {});

// A PDF date such as "D:20260213104540Z" or "D:20260213104540-05'00'" shown as
// "2026-02-13 10:45:40": the value is trimmed, a leading "D:" and every "Z", "'", "+00",
// "+01" and "+02" removed, then 14 leading digits give date and time, 8 leading digits the
// date alone ("2026-02-13"); anything else (shorter, or free text) is shown as it is.
QString format_pdf_date(const QString& value);

// "1.5 KB  (1 536 bytes)" for 1536 bytes.
QString format_file_size(qint64 bytes);

struct InfoReport {
    QString text;    // the report's lines joined with "\n"
    QString status;  // the status-bar line
};

// The report in the current language (labels through t; status line in fixed form).
InfoReport info_report(const DocumentInfo& info);

}  // namespace folvio
