#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include "core/big_stack.h"
#include "core/damage.h"
#include "core/open.h"
#include "core/qpdf/content_check.h"
#include "core/qpdf/file_source.h"

#include "core/fileio.h"
#include "core/output.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace folvio::qpdf {

namespace detail {

void rethrow_current()
{
    try {
        throw;
    } catch (const Error&) {
        throw;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw PasswordError(QString(), false, QString::fromStdString(e.what()));
        throw EngineError(QString::fromStdString(e.what()));
    } catch (const std::bad_alloc& e) {
        throw EngineError(QString::fromStdString(e.what()), EngineError::Kind::Memory);
    } catch (const std::exception& e) {
        throw EngineError(QString::fromStdString(e.what()));
    }
}

}  // namespace detail

namespace {

// qpdf takes file names as bytes in the local encoding (UTF-8 paths on Windows).
std::string file_name(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// Revisions 2 to 4 hash passwords as PDFDocEncoding bytes; revision 6 takes UTF-8.
std::string legacy_password(const QString& password)
{
    const std::string utf8 = password.toUtf8().toStdString();
    std::string pdfdoc;
    return QUtil::utf8_to_pdf_doc(utf8, pdfdoc) ? pdfdoc : utf8;
}

void set_encryption(QPDFWriter& writer, QPDF& pdf, const WriteOptions& o)
{
    switch (o.encryption) {
    case Encryption::None:
        if (o.encryption_of && &o.encryption_of->qpdf() == &pdf)
            writer.setPreserveEncryption(true);
        else if (o.encryption_of)
            writer.copyEncryptionParameters(o.encryption_of->qpdf());
        else
            writer.setPreserveEncryption(o.preserve_encryption);
        return;
    case Encryption::Rc4_40:
        writer.setR2EncryptionParametersInsecure(legacy_password(o.user_password).c_str(), legacy_password(o.owner_password).c_str(), true,
                                                 true, true, true);
        return;
    case Encryption::Rc4_128:
        writer.setR3EncryptionParametersInsecure(legacy_password(o.user_password).c_str(), legacy_password(o.owner_password).c_str(), true,
                                                 true, true, true, true, true, qpdf_r3p_full);
        return;
    case Encryption::Aes128:
        writer.setR4EncryptionParametersInsecure(legacy_password(o.user_password).c_str(), legacy_password(o.owner_password).c_str(), true,
                                                 true, true, true, true, true, qpdf_r3p_full, true, true);
        return;
    case Encryption::Aes256:
        writer.setR6EncryptionParameters(o.user_password.toUtf8().constData(), o.owner_password.toUtf8().constData(), true, true, true,
                                         true, true, true, qpdf_r3p_full, true);
        return;
    }
}

// The new, empty file the core's writer holds open, as a stream (nullptr when none can be made:
// the descriptor is then closed).
FILE* adopt_empty(int descriptor)
{
#ifdef Q_OS_UNIX
    FILE* file = ::fdopen(descriptor, "wb");
    if (!file) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
#else
    (void)descriptor;
    return nullptr;
#endif
}

// The file (an empty one the core's writer made) opened for writing. It is not truncated
// when it is empty already: ext4 pushes a file truncated to nothing to the disk when it is
// closed (its guard for programs that rewrite a file in place without syncing), which cost a
// split into single pages a disk write per part on top of the batch's one sync.
FILE* open_empty(const std::string& name)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || (info.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return adopt_empty(fd);
#else
    return std::fopen(name.c_str(), "wb");
#endif
}

// Writes pdf to path, through descriptor when the core's writer handed over the file open
// (-1: path is opened here).
void write_to(QPDF& pdf, const QString& path, const WriteOptions& o, int descriptor = -1)
{
    // The file is opened and closed here, not by qpdf: qpdf does not report an error of the
    // final flush or close (a full disk would give a truncated file and no error). The stream
    // comes first, so that a descriptor handed over is closed whatever happens next.
    std::unique_ptr<FILE, int (*)(FILE*)> file(descriptor >= 0 ? adopt_empty(descriptor) : open_empty(file_name(path)), &std::fclose);
    if (!file)
        throw Error(file_problem_text(FileProblem::CannotWrite, path, QString::fromLocal8Bit(std::strerror(errno))));
    // qpdf keeps the pointer to the name and reads it again while writing (and to derive the
    // file identifier for encryption): the string must outlive the writer.
    const std::string name = file_name(path);
    QPDFWriter writer(pdf, name.c_str(), file.get(), false);
    writer.setObjectStreamMode(o.object_streams ? qpdf_o_generate : qpdf_o_preserve);
    writer.setCompressStreams(o.compress);
    writer.setRecompressFlate(o.recompress_flate);
    writer.setLinearization(o.linearize);
    set_encryption(writer, pdf, o);
    writer.write();
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    const int error = errno;
    if (std::fclose(file.release()) != 0 || !flushed)
        throw Error(file_problem_text(FileProblem::CannotWrite, path, QString::fromLocal8Bit(std::strerror(flushed ? errno : error))));
}

// The pages of pdf for the content check; none when qpdf cannot list them (the check is only
// a note).
std::vector<QPDFObjectHandle> pages_to_check(QPDF& pdf)
{
    try {
        return pdf.getAllPages();
    } catch (const std::exception&) {
        return {};
    }
}

// Notes which inputs had damaged content copied into the file just written from output (the
// document itself when it was opened from path, and the documents its pages came from), once
// check (of output's pages) has found some. Only a note: the file is written whatever this finds.
void note_damaged_inputs(ContentCheck& check, const QString& path, const std::vector<std::shared_ptr<QPDF>>& sources)
{
    QStringList damaged;
    try {
        run_on_big_stack([&] {
            if (!check.damaged())
                return;
            if (!path.isEmpty())
                damaged << path;
            for (const std::shared_ptr<QPDF>& source : sources)
                if (ContentCheck(pages_to_check(*source)).damaged())
                    damaged << QFile::decodeName(QByteArray::fromStdString(source->getFilename()));
        });
    } catch (const std::exception&) {
        return;
    }
    for (const QString& file : damaged)
        note_damaged_copy(file);
}

// The page tree's /Count is the file's claim; qpdf counts the pages it really finds. When the
// two differ, the tree is rebuilt (qpdf flattens it whenever a page is removed or added), so
// that every file written from this document states its true count to other readers.
void repair_page_count(QPDF& pdf)
{
    const std::vector<QPDFObjectHandle>& pages = pdf.getAllPages();
    QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
    if (pages.empty() || (count.isInteger() && count.getIntValue() == static_cast<long long>(pages.size())))
        return;
    pdf.getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    QPDFObjectHandle last = pages.back();
    pdf.removePage(last);
    pdf.addPage(last, false);
}

}  // namespace

Document::Document(std::shared_ptr<QPDF> qpdf, QString path) : qpdf_(std::move(qpdf)), path_(std::move(path)) {}

Document::~Document() = default;

namespace {
std::atomic<bool> freed_at_exit{false};
}  // namespace

void set_freed_at_exit(bool on)
{
    freed_at_exit = on;
}

void release(Document&& doc)
{
    Document gone(std::move(doc));
    if (!freed_at_exit || gone.repaired_)
        return;
    // Reachable from a static until the end, so that leak checkers do not count it.
    static std::mutex lock;
    static auto* kept = new std::vector<std::shared_ptr<QPDF>>;
    const std::lock_guard<std::mutex> hold(lock);
    kept->push_back(std::move(gone.qpdf_));
    kept->insert(kept->end(), std::make_move_iterator(gone.sources_.begin()), std::make_move_iterator(gone.sources_.end()));
    gone.sources_.clear();
}

namespace {

std::shared_ptr<QPDF> read_file(const QString& path, const std::string& password)
{
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(file_source(file_name(path)), password.empty() ? nullptr : password.c_str());
    repair_page_count(*pdf);
    return pdf;
}

}  // namespace

// qpdf's steps of the open sequence (core/open.h). qpdf checks the password while it reads.
struct QpdfEngine {
    using Doc = Document;

    static Document read(const QString& path, const QString& password)
    {
        try {
            return Document(read_file(path, password.toUtf8().toStdString()), path);
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() == qpdf_e_password)
                throw PasswordError(path, !password.isEmpty());
            refused(path, e);
        } catch (const Error&) {
            throw;
        } catch (const std::exception& e) {
            refused(path, e);
        }
    }

    [[noreturn]] static void refused(const QString& path, const std::exception& e)
    {
        if (!QFileInfo(path).isFile())
            throw Error(file_problem_text(FileProblem::NoSuchFile, path), QString::fromStdString(e.what()));
        throw classify_unreadable(path, QString::fromStdString(e.what()));
    }

    // qpdf cannot read a damaged file: MuPDF may, by rebuilding what is destroyed.
    static bool repairable(const QString&, const Error& failure)
    {
        const auto* refusal = dynamic_cast<const OpenError*>(&failure);
        return refusal && refusal->problem() == OpenProblem::Damaged;
    }

    static bool locked(Document&) { return false; }
    static bool unlock(Document&, const QString&) { return true; }
    static bool lacks_pages(const Document& doc) { return doc.qpdf().getAllPages().empty(); }

    static std::optional<RepairedCopy> other_copy(const QString& path, const QString& password)
    {
        return mupdf_repaired_copy(path, password);
    }

    // The document read from MuPDF's repaired copy of path, or nullopt when qpdf cannot read
    // the copy or finds no page in it.
    static std::optional<Document> read_copy(const RepairedCopy& copy, const QString& path, const QString& password)
    {
        std::shared_ptr<QPDF> pdf;
        try {
            pdf = read_file(copy.file, password.toUtf8().toStdString());
            if (pdf->getAllPages().empty())
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return Document::repaired_from(std::move(pdf), copy.keep, path);
    }

    static int count_pages(const Document& doc) { return doc.page_count(); }
    static bool rebuilt(const Document&) { return false; }
};

Document Document::repaired_from(std::shared_ptr<QPDF> pdf, std::shared_ptr<const void> keep, const QString& path)
{
    // qpdf reads the copy while the document (or a document that took pages from it) lives:
    // the copy's folder goes with the last owner of the QPDF object.
    struct Holder {
        std::shared_ptr<const void> keep;
        std::shared_ptr<QPDF> pdf;
    };
    auto holder = std::make_shared<Holder>(Holder{std::move(keep), std::move(pdf)});
    Document doc(std::shared_ptr<QPDF>(holder, holder->pdf.get()), path);
    doc.repaired_ = true;
    return doc;
}

Document Document::open(const QString& path, const QString& password, Repair repair)
{
    OpenRequest request;
    request.password = password;
    request.repair = repair;
    return open(path, request);
}

Document Document::open(const QString& path, const OpenRequest& request)
{
    return open_with<QpdfEngine>(path, request);
}

Document Document::create()
{
    return guard([] {
        auto pdf = QPDF::create();
        pdf->setSuppressWarnings(true);
        pdf->emptyPDF();
        return Document(std::move(pdf), QString());
    });
}

bool Document::is_encrypted() const
{
    return guard([&] { return qpdf_->isEncrypted(); });
}

QByteArray Document::protection() const
{
    return guard([&] {
        QPDFObjectHandle trailer = qpdf_->getTrailer();
        QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
        if (!encrypt.isDictionary())
            return QByteArray();
        std::string text;
        for (const char* key :
             {"/Filter", "/V", "/R", "/Length", "/P", "/O", "/U", "/OE", "/UE", "/Perms", "/EncryptMetadata", "/StmF", "/StrF", "/EFF"}) {
            QPDFObjectHandle value = encrypt.getKey(key);
            // /P is a 32-bit field that files write signed (-4) or unsigned (4294967292), and
            // qpdf writes signed: the same permissions either way.
            if (std::string(key) == "/P" && value.isInteger())
                value = QPDFObjectHandle::newInteger(std::int32_t(std::uint32_t(value.getIntValue())));
            text += std::string(key) + " " + value.unparseResolved() + "\n";
        }
        // The crypt filters' methods; their other entries are redundant.
        QPDFObjectHandle filters = encrypt.getKey("/CF");
        if (filters.isDictionary())
            for (const std::string& name : filters.getKeys())
                text += "/CF " + name + " " + filters.getKey(name).getKey("/CFM").unparseResolved() + "\n";
        // Revisions 2 to 4 derive the file key from the first file identifier.
        QPDFObjectHandle r = encrypt.getKey("/R");
        if (r.isInteger() && r.getIntValue() <= 4) {
            QPDFObjectHandle id = trailer.getKey("/ID");
            text += "/ID " + (id.isArray() && id.getArrayNItems() > 0 ? id.getArrayItem(0).unparseResolved() : std::string()) + "\n";
        }
        return QByteArray::fromStdString(text);
    });
}

int Document::page_count() const
{
    return guard([&] { return int(qpdf_->getAllPages().size()); });
}

void Document::append_pages(const Document& source, const QList<int>& indices)
{
    guard([&] {
        // The chosen pages from QPDF's own cached list (which adding pages may change): a
        // helper for every page, made for each call, would cost a split into single pages the
        // square of its page count.
        std::vector<QPDFObjectHandle> chosen;
        {
            const std::vector<QPDFObjectHandle>& pages = source.qpdf_->getAllPages();
            for (int index : indices) {
                if (index < 0 || index >= int(pages.size()))
                    throw Error(t(QStringLiteral("msg.no_such_page"),
                                  {{QStringLiteral("page"), index + 1}, {QStringLiteral("count"), int(pages.size())}}));
                chosen.push_back(pages[size_t(index)]);
            }
        }
        // addPage copies a foreign page with its inherited attributes, and adds a page that
        // is already in the tree as a shallow copy, so repeats need no care here.
        QPDFPageDocumentHelper target(*qpdf_);
        for (const QPDFObjectHandle& page : chosen)
            target.addPage(QPDFPageObjectHelper(page), false);
    });
    if (source.qpdf_ != qpdf_) {
        sources_.push_back(source.qpdf_);
        sources_.insert(sources_.end(), source.sources_.begin(), source.sources_.end());
    }
}

void Document::write(const QString& path, const WriteOptions& options) const
{
    // Through the core's writer: a failed write leaves nothing behind, and path may be one
    // of the inputs qpdf is still reading from.
    FileWriter writer(path);
    std::optional<ContentCheck> check;
    // qpdf's writer walks the object graph recursively where it optimizes (linearization,
    // object streams): a deep chain of objects overflows a normal stack. The content is
    // checked on the other core meanwhile.
    run_on_big_stack([&] {
        if (options.check_content)
            check.emplace(pages_to_check(*qpdf_));
        guard([&] { write_to(*qpdf_, writer.temp_path(), options); });
    });
    writer.commit();
    if (check)
        note_damaged_inputs(*check, path_, sources_);
}

void Document::write(OutputFile& output, const WriteOptions& options) const
{
    const QString path = output.temp_path();
    std::optional<ContentCheck> check;
    run_on_big_stack([&] {
        if (options.check_content)
            check.emplace(pages_to_check(*qpdf_));
        guard([&] { write_to(*qpdf_, path, options, output.take_descriptor()); });
    });
    if (check)
        note_damaged_inputs(*check, path_, sources_);
}

}  // namespace folvio::qpdf
