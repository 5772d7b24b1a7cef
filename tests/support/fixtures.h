#pragma once
// Test fixtures: PDFs generated into temporary folders, and small independent readers for
// assertions. The PDFs are built object by object with qpdf (never with the code under
// test); the readers use qpdf directly or poppler's pdftotext.
//
// Fixture coordinates are points with the origin at the top-left corner of the unrotated
// page (the way MuPDF reports an unrotated page), so a rectangle given here is where
// MuPDF finds it.

#include <QColor>
#include <QDir>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace folvio::testing {

inline const QSizeF kA4{595, 842};
inline const QSizeF kLetter{612, 792};

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    const QString& path() const { return path_; }
    // The path of a file (or subfolder) named name inside the folder.
    QString file(const QString& name) const;

private:
    QTemporaryDir dir_;
    QString path_;
};

// While it lives, the system temporary folder (TMPDIR) is a private folder of the test, so
// that what a run leaves there, and only that, can be seen.
class PrivateTemp {
public:
    PrivateTemp() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toUtf8()); }
    ~PrivateTemp() { qputenv("TMPDIR", old_); }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    // The path of name inside the folder.
    QString path(const QString& name) const { return dir_.file(name); }
    // The files in the folder, hidden ones too.
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
    // Everything in the folder: files, folders and links.
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

private:
    TempDir dir_;
    QByteArray old_;
};

struct ColorRect {
    QRectF rect;   // top-left origin, points
    QColor color;  // filled, no stroke
};

struct Note {
    QRectF rect{72, 72, 24, 24};
    QString contents;
    QString author = QStringLiteral("Tester");
};

struct FormField {
    enum class Kind { Text, Checkbox };
    Kind kind = Kind::Text;
    QString name;
    QString value;  // text fields: the value; checkboxes: "Yes" (checked) or "Off"
    QRectF rect{72, 200, 200, 24};
};

struct PagePlan {
    QSizeF size = kA4;
    int rotation = 0;  // /Rotate: 0, 90, 180 or 270
    // /CropBox in PDF coordinates (bottom-left origin); unset: none.
    std::optional<QRectF> crop;
    // No /Rotate of its own: the page inherits PdfPlan::tree_rotation.
    bool inherit_rotation = false;
    // Lines of text in 24-point Helvetica from (72, 72) downwards, 30 points apart. Unset:
    // one line "Page N" (N counted from 1). Text outside Latin-1 becomes '?'.
    std::optional<QStringList> lines;
    double font_size = 24;
    std::vector<ColorRect> rects;   // drawn before the text
    std::vector<Note> notes;        // Text annotations
    std::vector<FormField> fields;  // widgets of the AcroForm, on this page
};

struct OutlineItem {
    QString title;
    int page = 0;  // zero-based target page; −1 for an entry without a destination
    std::vector<OutlineItem> children;
};

enum class Encryption { None, Rc4_40, Rc4_128, Aes128, Aes256 };

struct PdfPlan {
    std::vector<PagePlan> pages;
    std::vector<OutlineItem> outline;
    // Document information (/Info): keys without the slash, e.g. {"Title", "Report"}.
    std::vector<std::pair<QString, QString>> info;
    // /Rotate on the page tree's root, inherited by pages with inherit_rotation.
    int tree_rotation = 0;
    // Page labels: lower-case roman numerals from the first page.
    bool roman_labels = false;
    Encryption encryption = Encryption::None;
    QString user_password;
    QString owner_password;

    // n pages of the given size, each with its default text "Page N".
    static PdfPlan numbered(int n, QSizeF size = kA4);
};

// Writes the PDF described by plan to path and returns path.
QString make_pdf(const QString& path, const PdfPlan& plan);
// Shorthand: n numbered A4 pages at dir/name.
QString make_pdf(const QString& dir, const QString& name, int pages);

// A file that starts like a PDF but whose body is garbage: no reader can find objects in it.
QString make_damaged_pdf(const QString& path);
// A valid 3-page PDF cut off after its first keep_bytes bytes: the header and the start of
// the first object survive, nothing else does.
QString make_truncated_pdf(const QString& path, qint64 keep_bytes = 40);
// A copy of src with only its first keep_bytes bytes.
QString truncate_copy(const QString& src, const QString& dst, qint64 keep_bytes);

// A PDF written byte by byte from object bodies ("<< /Type /Catalog … >>"), numbered from
// 1, with a correct cross-reference table; object 1 is the catalog.
QString make_raw_pdf(const QString& path, const QList<QByteArray>& objects);
// Two pages, "Page 1" and a second page whose content stream claims Flate compression but
// holds bytes that do not inflate: qpdf --check rejects the file, MuPDF shows page 2 empty.
QString make_damaged_content_pdf(const QString& path);
// One page whose page tree claims `claimed` pages (qpdf counts the one real page).
QString make_lying_count_pdf(const QString& path, qint64 claimed);
// One page whose resources lead into a chain of `depth` arrays, each an object holding a
// reference to the next: a graph deep enough to overflow a recursive walk.
QString make_deep_pdf(const QString& path, int depth);
// Damaged files that the libraries describe in their own terms: a page tree whose branch
// lists its own parent among its kids (MuPDF: "cycle in page tree"); one page whose content
// stream object is garbage; one page whose resources lie in an object stream of garbage
// (MuPDF: "unknown token in object stream"; this file has a cross-reference stream).
QString make_page_tree_cycle_pdf(const QString& path);
QString make_broken_object_pdf(const QString& path);
QString make_object_stream_garbage_pdf(const QString& path);

// Files that only one engine reads, two pages "Page 1" and "Page 2" each. MuPDF only: the
// cross-reference table and the trailer are gone (MuPDF rebuilds them by scanning the
// objects; qpdf finds no trailer). qpdf only: the page tree has no /Count (MuPDF finds no
// page; qpdf walks the /Kids). A user password encrypts the qpdf-only file with AES-256
// (owner password "owner"), its page tree kept as it is.
QString make_mupdf_only_pdf(const QString& path);
QString make_qpdf_only_pdf(const QString& path, const QString& user_password = {});

// Readers with qpdf (throw std::exception on failure; wrong passwords included).
int read_page_count(const QString& path, const QString& password = {});
int read_rotation(const QString& path, int index, const QString& password = {});      // 0–270
QSizeF read_page_size(const QString& path, int index, const QString& password = {});  // MediaBox
bool read_is_encrypted(const QString& path);
// The encryption method qpdf sees, or None.
Encryption read_encryption(const QString& path, const QString& password = {});
QString read_info(const QString& path, const QString& key, const QString& password = {});

// What `qpdf --show-encryption` reports of the file opened with the password: method,
// revision, permissions, which password was supplied and the user password. "error" when
// the password does not open it (or qpdf fails).
QString qpdf_show_encryption(const QString& path, const QString& password = {});

// Runs `qpdf --check` on the file: empty when qpdf finds no errors or warnings, otherwise
// what it printed.
QString qpdf_check(const QString& path, const QString& password = {});

// The text of one page (zero-based) by poppler's pdftotext, trimmed. Empty on failure.
QString read_page_text(const QString& path, int index, const QString& password = {});

}  // namespace folvio::testing

#include <ostream>

// Lets GoogleTest print QStrings (and lists of them) readably in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
