/*
 * Turns each reader of outside files into a function over a byte buffer: the bytes are written as
 * a file in a scratch folder, the reader runs inside refusals_allowed, and TARGETS pairs each name
 * with its function for targets(). initialize must run before the first input, since it gives the
 * process its own HOME and turns off the update check; the scratch folder lasts the whole process
 * and each target reuses fixed file names in it.
 */
#include "fuzz/targets.h"

#include "core/error.h"
#include "core/import/import.h"
#include "core/mupdf/document.h"
#include "core/update/install.h"
#include "core/update/release.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <new>

namespace folvio::fuzz {

namespace {

QTemporaryDir& scratch()
{
    // Created on first use with the XXXXXX part made unique; QTemporaryDir removes it when the
    // static is destroyed at exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/folvio-fuzz-XXXXXX"));
    return dir;
}

QString scratch_path(const QString& name)
{
    return scratch().filePath(name);
}

// The input as a file of the given name in the scratch folder.
QString write_input(const std::uint8_t* data, std::size_t size, const QString& name)
{
    const QString path = scratch_path(name);
    QFile file(path);
    // Truncate matters because every input of a target is written under the same name: a shorter
    // input must not keep the tail of the one before.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        qFatal("fuzz: cannot write %s", qPrintable(path));
    return path;
}

// Refusals are the readers' normal answer to a bad input; anything else (a crash, a report
// of the sanitizers, an exception of another kind) is a finding.
template <typename Fn>
void refusals_allowed(Fn&& fn)
{
    // Only Error and std::bad_alloc are swallowed; any other exception leaves the target and
    // reaches libFuzzer.
    try {
        fn();
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
    }
}

void run_pdf(const std::uint8_t* data, std::size_t size)
{
    const QString path = write_input(data, size, QStringLiteral("input.pdf"));
    refusals_allowed([&] {
        const mu::Document doc = mu::open_checked(path);
        const int pages = mu::page_count(doc);
        (void)mu::outline(doc);
        // outline runs even on an empty document; page 0 is touched only when it exists, and each
        // page call has its own refusals_allowed so a refused render still lets page_text run.
        if (pages > 0) {
            mu::RenderOptions options;
            options.scale = 0.25;
            refusals_allowed([&] { (void)mu::render_page(doc, 0, options); });
            refusals_allowed([&] { (void)mu::page_text(doc, 0); });
        }
    });
}

void run_import(ImportType type, const QString& name, const std::uint8_t* data, std::size_t size)
{
    const QString source = write_input(data, size, name);
    const QString output = scratch_path(QStringLiteral("output.pdf"));
    refusals_allowed([&] { import_files(type, {source}, output); });
    // Removed after each input so one input's output is not there when the next one runs.
    QFile::remove(output);
}

void run_release_feed(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // What the update dialog reads of a newer release.
    const std::optional<QJsonObject> release = newer_release(body, QStringLiteral("0.1"));
    if (!release)
        return;
    (void)_localize_notes(release->value(QStringLiteral("body")).toString().trimmed());
    // Without a second argument this looks for the running platform's asset name.
    const std::optional<QJsonObject> asset = _find_asset(*release);
    if (!asset)
        return;
    const QString name = asset->value(QStringLiteral("name")).toString();
    (void)_get_expected_hash(*release, name);
    (void)_find_asset(*release, name + QStringLiteral(".minisig"));
    (void)download_suffix(name);
    (void)update_url_allowed(QUrl(asset->value(QStringLiteral("browser_download_url")).toString()));
    (void)asset->value(QStringLiteral("size")).toInteger();
}

// The archive check of an install: the downloaded file and a stand-in program file in a
// folder of their own, which is emptied again after each input. Without an expected
// version nothing is run; the candidate is only checked to be an ELF file.
void run_update_archive(const std::uint8_t* data, std::size_t size)
{
    QDir folder(scratch_path(QStringLiteral("install")));
    // Emptied before the run as well, so a file left by an interrupted earlier input cannot change
    // this one.
    folder.removeRecursively();
    QDir().mkpath(folder.path());
    const QString downloaded = write_input(data, size, QStringLiteral("install/Folvio-Linux.tar.gz"));
    const QString program = folder.filePath(QStringLiteral("Folvio"));
    QFile old(program);
    // 11 is the length of "old program"; a short write stops the process rather than running the
    // install on a broken setup.
    if (!old.open(QIODevice::WriteOnly) || old.write("old program") != 11)
        qFatal("fuzz: cannot write the stand-in program");
    old.close();
    refusals_allowed([&] { install_program_file(downloaded, program); });
    folder.removeRecursively();
}

// Defines one run function per import type, each writing its input under a name whose extension
// matches the type.
#define IMPORT_TARGET(fn, type, name)                                                                                                      \
    void fn(const std::uint8_t* data, std::size_t size)                                                                                    \
    {                                                                                                                                      \
        run_import(ImportType::type, QStringLiteral(name), data, size);                                                                    \
    }
IMPORT_TARGET(run_import_text, Text, "input.txt")
IMPORT_TARGET(run_import_markdown, Markdown, "input.md")
IMPORT_TARGET(run_import_html, Html, "input.html")
IMPORT_TARGET(run_import_docx, Docx, "input.docx")
IMPORT_TARGET(run_import_pptx, Pptx, "input.pptx")
IMPORT_TARGET(run_import_xlsx, Xlsx, "input.xlsx")
IMPORT_TARGET(run_import_epub, Epub, "input.epub")
IMPORT_TARGET(run_import_images, Images, "input.png")
#undef IMPORT_TARGET

constexpr Target TARGETS[] = {
    {"pdf", run_pdf},
    {"import_text", run_import_text},
    {"import_markdown", run_import_markdown},
    {"import_html", run_import_html},
    {"import_docx", run_import_docx},
    {"import_pptx", run_import_pptx},
    {"import_xlsx", run_import_xlsx},
    {"import_epub", run_import_epub},
    {"import_images", run_import_images},
    {"release_feed", run_release_feed},
    {"update_archive", run_update_archive},
};

}  // namespace

std::span<const Target> targets()
{
    return TARGETS;
}

void initialize()
{
    // Static so the folder outlives this call; HOME points at it so settings read and written
    // while fuzzing stay out of the real home folder.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("FOLVIO_NO_UPDATE_CHECK", "1");
    // isValid is false when the scratch folder could not be created; no target can run without it.
    if (!scratch().isValid())
        qFatal("fuzz: no scratch folder");
}

}  // namespace folvio::fuzz
