// folvio-cli render IN --page N [--dpi D] [--night] [--no-annotations] -o OUT.png

#include "cli/cli.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QImage>

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{
    "render", "Renders one page of a PDF to a PNG image, as the viewer draws it.",
    [](QCommandLineParser& p) {
        // --page has no default and counts from 1.
        p.addOption({QStringLiteral("page"), QStringLiteral("The page to render (one-based)."), QStringLiteral("n")});
        // The default of 72 gives a scale of 1.0, one pixel per point.
        p.addOption({QStringLiteral("dpi"), QStringLiteral("Pixels per inch (default 72: one pixel per point)."), QStringLiteral("dpi"),
                     QStringLiteral("72")});
        p.addOption({QStringLiteral("night"), QStringLiteral("Invert the colours, as night mode does.")});
        p.addOption({QStringLiteral("no-annotations"), QStringLiteral("Leave annotations out, as the viewer's pages do.")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("render takes one input PDF")};
        bool ok = false;
        const int page = p.value(QStringLiteral("page")).toInt(&ok);
        // A missing --page, a non-number and anything below 1 are all refused. The upper bound can
        // only be checked once the file is open.
        if (!p.isSet(QStringLiteral("page")) || !ok || page < 1)
            throw UsageError{QStringLiteral("--page takes a page number from 1")};
        // ok is reused. The dpi must be above 0 and at most 2400.
        const double dpi = p.value(QStringLiteral("dpi")).toDouble(&ok);
        if (!ok || dpi <= 0 || dpi > 2400)
            throw UsageError{QStringLiteral("--dpi takes a number above 0 and up to 2400")};
        // -o is read directly here and required; an empty value is a usage error.
        const QString output = p.value(QStringLiteral("output"));
        if (output.isEmpty())
            throw UsageError{QStringLiteral("an output file is needed (-o FILE)")};

        const mu::Document doc = mu::open_checked(p.positionalArguments().first(), password(p));
        const int count = mu::page_count(doc);
        // A page past the end is a translated error carrying both the page and the count.
        if (page > count)
            throw Error(t(QStringLiteral("msg.no_such_page"), {{QStringLiteral("page"), page}, {QStringLiteral("count"), count}}));
        mu::PageViewOptions options;
        // Converts dpi to a scale relative to 72. For example, 144 dpi gives 2.0 and 36 dpi gives
        // 0.5.
        options.scale = dpi / 72.0;
        options.annotations = !p.isSet(QStringLiteral("no-annotations"));
        options.invert = p.isSet(QStringLiteral("night"));
        // Only view.image is used below.
        options.words = false;
        mu::PageView view;
        // A page too large to render is reported with a translated message and returns FAILED
        // instead of throwing.
        try {
            // The page is passed zero-based, so --page 1 renders index 0.
            view = mu::render_page_view(doc, page - 1, options);
        } catch (const mu::PageTooLargeError&) {
            error(t(QStringLiteral("msg.page_too_large"), {{QStringLiteral("page"), page}}));
            return int(FAILED);
        }
        // The PNG is saved to the writer's temporary path. commit() is reached only after a
        // successful save; a failed save throws before it.
        FileWriter writer(output);
        if (!view.image.save(writer.temp_path(), "PNG"))
            throw Error(t(QStringLiteral("msg.nothing_written"), {{QStringLiteral("path"), QDir::toNativeSeparators(output)}}));
        writer.commit();
        // Prints the path with the pixel size of the rendered image.
        out(QStringLiteral("%1 (%2 x %3)").arg(output).arg(view.image.width()).arg(view.image.height()));
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
