#include "core/ops/compress.h"
#include "core/error.h"
#include "core/settings/i18n.h"

#include "core/cleanup.h"
#include "core/damage.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/mupdf/optimize.h"
#include "core/output.h"
#include "core/passwords.h"
#include "core/qpdf/document.h"
#include "core/qpdf/inventory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace folvio {

const std::vector<CompressLevel> COMPRESS_LEVELS = {
    {"extreme", 72, 40, true, "/screen", 150},
    {"recommended", 150, 65, false, "/ebook", 150},
    {"low", 300, 80, false, "/printer", 300},
};

CompressLevel compress_level(const QString& key)
{
    for (const CompressLevel& level : COMPRESS_LEVELS)
        if (key == QLatin1String(level.key))
            return level;
    CompressLevel fallback = COMPRESS_LEVELS[1];
    fallback.gs_preset = nullptr;
    return fallback;
}

QString _find_gs()
{
#ifdef Q_OS_WIN
    const QStringList names = {QStringLiteral("gswin64c"), QStringLiteral("gswin32c"), QStringLiteral("gs")};
#else
    const QStringList names = {QStringLiteral("gs")};
#endif
    for (const QString& name : names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty() && QFileInfo(found).isFile())
            return QFileInfo(found).absoluteFilePath();
    }
#ifdef Q_OS_WIN
    const QList<QPair<QString, QString>> patterns = {
        {QStringLiteral("C:/Program Files/gs"), QStringLiteral("bin/gswin64c.exe")},
        {QStringLiteral("C:/Program Files/gs"), QStringLiteral("bin/gswin32c.exe")},
        {QStringLiteral("C:/Program Files (x86)/gs"), QStringLiteral("bin/gswin32c.exe")},
    };
    for (const auto& [root, tail] : patterns) {
        QStringList versions = QDir(root).entryList({QStringLiteral("gs*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList full;
        for (const QString& v : versions)
            full << QDir(root).filePath(v + QLatin1Char('/') + tail);
        std::sort(full.begin(), full.end(), std::greater<QString>());
        for (const QString& path : full)
            if (QFileInfo(path).isFile())
                return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }
#endif
    return QString();
}

QStringList ghostscript_arguments(const CompressLevel& level, const QString& input, const QString& output)
{
    QStringList args = {
        QStringLiteral("-sDEVICE=pdfwrite"),
        QStringLiteral("-dCompatibilityLevel=1.4"),
        QStringLiteral("-dPDFSETTINGS=") + QLatin1String(level.gs_preset),
        QStringLiteral("-dNOPAUSE"),
        QStringLiteral("-dQUIET"),
        QStringLiteral("-dBATCH"),
        // Ghostscript's safe mode: the document may read and write nothing but its own files.
        QStringLiteral("-dSAFER"),
        // Pages keep their /Rotate; Ghostscript would otherwise turn pages to follow their text.
        QStringLiteral("-dAutoRotatePages=/None"),
        QStringLiteral("-dDownsampleColorImages=true"),
        QStringLiteral("-dDownsampleGrayImages=true"),
        QStringLiteral("-dDownsampleMonoImages=true"),
        QStringLiteral("-dColorImageResolution=%1").arg(level.dpi),
        QStringLiteral("-dGrayImageResolution=%1").arg(level.dpi),
        QStringLiteral("-dMonoImageResolution=%1").arg(level.mono_dpi),
        QStringLiteral("-dColorImageDownsampleThreshold=1.0"),
        QStringLiteral("-dGrayImageDownsampleThreshold=1.0"),
        QStringLiteral("-dColorImageDownsampleType=/Bicubic"),
        QStringLiteral("-dGrayImageDownsampleType=/Bicubic"),
    };
    if (level.gray)
        args << QStringLiteral("-sColorConversionStrategy=Gray") << QStringLiteral("-dProcessColorModel=/DeviceGray")
             << QStringLiteral("-dOverrideICC");
    // Absolute paths: a file name can never be read as an option.
    args << QStringLiteral("-sOutputFile=") + QFileInfo(output).absoluteFilePath() << QFileInfo(input).absoluteFilePath();
    return args;
}

namespace {

// The candidates of one run, in a private folder that is removed with everything in it when
// the run ends (or when a signal ends the process, see cleanup.h). Ghostscript's own
// temporary files go into a sub-folder of it.
class Candidates {
public:
    Candidates() : dir_(temporary_folder_pattern(QStringLiteral("compress"))), guard_(dir_.path())
    {
        if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("gs")))
            throw Error(file_problem_text(FileProblem::NoTemporary, {}, dir_.errorString()));
    }
    // A new empty ".pdf" file in the run's folder.
    QString make()
    {
        const QString path = QDir(dir_.path()).filePath(QStringLiteral("candidate_%1.pdf").arg(++made_));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw Error(file_problem_text(FileProblem::NoTemporary, {}, file.errorString()));
        return path;
    }
    // The folder Ghostscript is told to keep its temporary files in.
    QString ghostscript_temp() const { return QDir(dir_.path()).filePath(QStringLiteral("gs")); }
    void accept(int pass, const QString& path) { paths_[pass] = path; }
    void discard(const QString& path) { QFile::remove(path); }
    const QString& at(int pass) const { return paths_[pass]; }

private:
    QTemporaryDir dir_;
    TemporaryGuard guard_;
    QString paths_[3];  // the accepted file of each pass
    int made_ = 0;
};

// Ghostscript's limits, in seconds of wall-clock time.
constexpr int GHOSTSCRIPT_SECONDS = 120;

// A Ghostscript child process: killed when the run ends early (cancel, failure). The limit
// holds on every path: the child carries an alarm set before it starts (kept across exec),
// a CPU-time limit, and it is killed when this process dies.
class GhostscriptRun {
public:
    ~GhostscriptRun() { stop(); }

    void start(const QString& program, const CompressLevel& level, const QString& input, const QString& output, const QString& temp_dir)
    {
        output_ = output;
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp_dir);
        env.insert(QStringLiteral("TEMP"), temp_dir);
        env.insert(QStringLiteral("TMP"), temp_dir);
        process_.setProcessEnvironment(env);
#ifdef Q_OS_LINUX
        process_.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::alarm(GHOSTSCRIPT_SECONDS + 5);
            rlimit cpu{rlim_t(GHOSTSCRIPT_SECONDS), rlim_t(GHOSTSCRIPT_SECONDS + 5)};
            ::setrlimit(RLIMIT_CPU, &cpu);
        });
#endif
        process_.start(program, ghostscript_arguments(level, input, output));
        started_ = process_.waitForStarted(10000);
        clock_.start();
    }
    bool running() const
    {
        return !output_.isEmpty();
    }
    const QString& output() const
    {
        return output_;
    }

    // Waits for the end (at most GHOSTSCRIPT_SECONDS from the start), asking keep_going
    // several times a second; throws CancelledError when it says no. True when Ghostscript
    // wrote a file.
    bool finish(const std::function<bool()>& keep_going)
    {
        bool ok = started_;
        while (ok && process_.state() != QProcess::NotRunning && !process_.waitForFinished(100)) {
            if (clock_.elapsed() > GHOSTSCRIPT_SECONDS * 1000)
                ok = false;
            else if (!keep_going()) {
                stop();
                throw CancelledError();
            }
        }
        stop();
        output_done_ = output_;
        output_.clear();
        return ok && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0 && QFileInfo(output_done_).size() > 0;
    }

private:
    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcess process_;
    QElapsedTimer clock_;
    QString output_;
    QString output_done_;
    bool started_ = false;
};

// What the input holds, to hold every candidate against: the qpdf inventory when qpdf reads
// the input, else only MuPDF's page count.
struct Reference {
    std::optional<qpdf::Inventory> inventory;
    int pages = -1;
    // The input as qpdf reads it, whose protection every candidate must keep.
    std::optional<qpdf::Document> document;
    bool encrypted = false;
};

// Above this many objects, the MuPDF pass does not merge duplicates (see its save).
constexpr int MAX_MERGED_OBJECTS = 20'000;

Reference reference_of(const QString& source, const QString& password)
{
    Reference ref;
    try {
        ref.document.emplace(qpdf::Document::open(source, password));
        ref.encrypted = ref.document->is_encrypted();
        ref.inventory = qpdf::inventory(*ref.document);
        ref.pages = int(ref.inventory->pages.size());
    } catch (const OpenError&) {
        // qpdf's open already tried MuPDF's repair: a file that neither engine reads (or
        // that needs a password) is refused in the common words.
        throw;
    } catch (const Error&) {
        OpenRequest request;
        request.password = password;
        try {
            mu::Document doc = mu::open(source, request);
            ref.encrypted = ref.encrypted || mu::metadata(doc, "encryption") != QLatin1String("None");
            ref.pages = mu::page_count(doc);
        } catch (const PasswordError&) {
            ref.encrypted = true;
        } catch (const Error&) {
        }
    }
    return ref;
}

// True when the candidate is protected exactly as the input (same method, passwords and
// permissions), or neither is protected.
bool keeps_protection(const Reference& ref, const QString& candidate, const QString& password)
{
    if (!ref.encrypted)
        return true;
    try {
        return ref.document && qpdf::Document::open(candidate, password, Repair::None).protection() == ref.document->protection();
    } catch (const Error&) {
        return false;
    }
}

// A candidate counts only when it keeps every page and everything the pages and the
// document carry (rotation, boxes, annotations, labels, outline, form fields and values).
// A protected input's candidates are protected too, opened with the input's password.
bool keeps_document(const Reference& ref, const QString& candidate, const QString& password)
{
    try {
        const qpdf::Document doc = qpdf::Document::open(candidate, password, Repair::None);
        if (ref.encrypted != doc.is_encrypted())
            return false;
        const qpdf::Inventory after = qpdf::inventory(doc);
        if (ref.inventory)
            return ref.pages > 0 && qpdf::inventory_loss(*ref.inventory, after).isEmpty();
        return ref.pages > 0 && after.pages.size() == ref.pages;
    } catch (const Error&) {
        return false;
    }
}

// Pass C: qpdf's structural pass over base (a candidate, or the input), written to out, a
// file of the run's folder. True when the result counts (see keeps_document). Any thread:
// it reads the reference's document only to copy a protection, and changes nothing of the
// run's state.
bool structural_pass(const Reference& ref, const QString& source, const QString& base, const QString& out, const QString& password)
{
    const WorkingOn working_on(source);
    try {
        qpdf::WriteOptions options;
        options.object_streams = true;
        options.compress = true;
        options.recompress_flate = true;
        options.linearize = true;
        // Damaged content the candidate carries is the input's.
        const DamageAlias alias(base, source);
        const qpdf::Document doc = qpdf::Document::open(base, password, Repair::None);
        // Written with the input's protection, whichever candidate it starts from (an input
        // without protection has none to copy: its document is not touched, so two passes
        // may run at once).
        if (!ref.document)
            options.encryption_of = &doc;
        else if (ref.encrypted)
            options.encryption_of = &*ref.document;
        doc.write(out, options);
    } catch (const Error&) {
    }
    return QFileInfo(out).size() > 0 && keeps_document(ref, out, password);
}

// The memory the system can still give without swapping, or -1 when unknown.
qint64 available_memory()
{
#ifdef Q_OS_LINUX
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine())
            if (line.startsWith("MemAvailable:"))
                return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
#endif
    return -1;
}

// qpdf's pass holds the objects of the file it writes, several times the file's size at
// most; it runs beside Ghostscript only when that much memory is free.
bool room_for_structural_pass(const QString& base)
{
    const qint64 available = available_memory();
    return available < 0 || available > 8 * QFileInfo(base).size() + (qint64(256) << 20);
}

}  // namespace

CompressResult _compress_pdf(const QString& source, const QString& destination, const QString& level_key, const CompressProgress& progress,
                             const QString& gs_path, const QString& given_password)
{
    const WorkingOn working_on(source);
    const QString password = password_for(source, given_password);
    check_not_input(destination, {source});
    const CompressLevel level = compress_level(level_key);
    CompressResult result;
    const QFileInfo input(source);
    if (!input.isFile())
        throw Error(file_problem_text(FileProblem::NoSuchFile, source));
    result.input_size = input.size();

    const Reference reference = reference_of(source, password);
    // A document without pages has nothing to compress (and no candidate could be checked).
    if (reference.inventory && reference.pages == 0)
        throw OpenError(OpenProblem::NoPages, source);
    Candidates candidates;

    auto report = [&](const char* stage, int current = 0, int total = 0) {
        if (progress && !progress(QString::fromLatin1(stage), current, total))
            throw CancelledError();
    };

    report("passA");
    // Pass A: Ghostscript. It runs as a child process while pass B works here, so the two
    // passes share the machine's cores; its result is collected before pass C.
    const QString gs = gs_path == QLatin1String("-") ? QString() : (gs_path.isEmpty() ? _find_gs() : gs_path);
    GhostscriptRun ghostscript;
    // Ghostscript writes a protected input decrypted (and would need its password on its
    // command line): such an input has no Ghostscript pass.
    if (!gs.isEmpty() && level.gs_preset && !reference.encrypted)
        ghostscript.start(gs, level, source, candidates.make(), candidates.ghostscript_temp());

    report("passB_setup");
    // Pass B: MuPDF
    {
        const QString out = candidates.make();
        bool ok = false;
        try {
            OpenRequest request;
            request.password = password;
            mu::Document doc = mu::open(source, request);
            try {
                mu::strip_metadata(doc);
            } catch (const Error&) {
            }
            report("passB_images", 0, 1);
            try {
                mu::ImageRewriteOptions options;
                options.threshold_dpi = level.dpi + 10;
                options.target_dpi = level.dpi;
                options.jpeg_quality = level.jpeg_quality;
                options.to_gray = level.gray;
                mu::rewrite_images(doc, options);
            } catch (const CancelledError&) {
                throw;
            } catch (const Error&) {
            }
            report("passB_images", 1, 1);
            report("passB_save");
            mu::SaveOptions save;
            // MuPDF merges duplicate objects and streams by comparing each with every other:
            // on a file of very many objects that runs for hours, so there only unused objects
            // are dropped.
            save.garbage = mu::object_count(doc) <= MAX_MERGED_OBJECTS ? 4 : 2;
            save.compress = true;
            save.clean = true;
            // MuPDF's collecting save drops the encryption it read: a protected input's
            // candidate is encrypted anew with the password it was opened with, so that no
            // decrypted copy reaches the disk. Pass C gives it the input's own protection.
            if (reference.encrypted) {
                save.encryption = mu::Encryption::Aes256;
                save.user_password = password;
                save.owner_password = password;
            }
            mu::save(doc, out, save);
            ok = QFileInfo(out).size() > 0 && keeps_document(reference, out, password);
        } catch (const CancelledError&) {
            throw;
        } catch (const Error&) {
            ok = false;
        }
        if (ok)
            candidates.accept(1, out);
        else
            candidates.discard(out);
    }

    // Pass C goes over the smallest candidate. While Ghostscript still runs (one core), it
    // starts on MuPDF's candidate on the other core: its result is kept when MuPDF's file
    // stays the smallest, and it is thrown away (pass C then runs over Ghostscript's file)
    // when Ghostscript's is smaller, so the file chosen is the one a pass after both gives.
    struct Early {
        QString base, out;
        bool ok = false;
        QStringList damaged;  // its notes, made only when its result is kept
        std::jthread thread;
    } early;
    if (ghostscript.running() && !candidates.at(1).isEmpty() && room_for_structural_pass(candidates.at(1))) {
        early.base = candidates.at(1);
        early.out = candidates.make();
        try {
            early.thread = std::jthread([&] {
                // Nothing may leave the thread (that would end the program): a pass that
                // fails in any way only counts for nothing.
                try {
                    const DamageHold hold;
                    early.ok = structural_pass(reference, source, early.base, early.out, password);
                    early.damaged = hold.held();
                } catch (...) {
                    early.ok = false;
                }
            });
        } catch (const std::system_error&) {
            // No thread: pass C runs after Ghostscript, as on a single core.
            candidates.discard(early.out);
        }
    }

    // The Ghostscript result, waited for with the cancel button still live (a cancel waits
    // for the early pass C to end).
    if (ghostscript.running()) {
        const QString out = ghostscript.output();
        if (ghostscript.finish([&] { return !progress || progress(QStringLiteral("passB_save"), 0, 0); }) &&
            keeps_document(reference, out, password))
            candidates.accept(0, out);
        else
            candidates.discard(out);
    }

    report("passC");
    // Pass C: qpdf's structural pass, over the smallest candidate so far.
    {
        QString base = source;
        qint64 smallest = -1;
        for (int pass = 0; pass < 2; ++pass) {
            const qint64 size = candidates.at(pass).isEmpty() ? -1 : QFileInfo(candidates.at(pass)).size();
            if (size >= 0 && (smallest < 0 || size < smallest)) {
                smallest = size;
                base = candidates.at(pass);
            }
        }
        QString out;
        bool ok = false;
        if (early.thread.joinable() && base == early.base) {
            early.thread.join();
            out = early.out;
            ok = early.ok;
            for (const QString& input : early.damaged)
                note_damaged_copy(input);
        } else {
            out = candidates.make();
            ok = structural_pass(reference, source, base, out, password);
            if (early.thread.joinable()) {
                early.thread.join();
                candidates.discard(early.out);
            }
        }
        if (ok)
            candidates.accept(2, out);
        else
            candidates.discard(out);
    }

    int best = -1;
    for (int pass = 0; pass < 3; ++pass) {
        if (candidates.at(pass).isEmpty())
            continue;
        result.sizes[pass] = QFileInfo(candidates.at(pass)).size();
        // A candidate protected otherwise than the input served only as pass C's base.
        if (!keeps_protection(reference, candidates.at(pass), password))
            continue;
        if (best < 0 || result.sizes[pass] < result.sizes[best])
            best = pass;
    }
    if (best < 0)
        throw Error(t(QStringLiteral("tool.compress.no_pass"), {{QStringLiteral("path"), QDir::toNativeSeparators(source)}}));
    result.output_size = result.sizes[best];
    if (result.output_size >= result.input_size)
        throw NoGainError(t(QStringLiteral("tool.compress.no_gain_sizes"),
                            {{QStringLiteral("before"), qlonglong(std::llround(result.input_size / 1024.0))},
                             {QStringLiteral("after"), qlonglong(std::llround(result.output_size / 1024.0))}}));

    static const char* const names[] = {"ghostscript", "mupdf", "qpdf"};
    result.winner = QString::fromLatin1(names[best]);
    check_not_input(destination, {source});
    copy_file(candidates.at(best), destination);
    return result;
}

}  // namespace folvio
