// folvio-cli watermark IN --stamp STAMP.pdf [--pages PAGES] [--above] -o OUT

#include "cli/cli.h"
#include "core/ops/watermark.h"

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{
    "watermark", "Stamps the first page of a PDF beneath (or over) pages of another.",
    [](QCommandLineParser& p) {
        p.addOption({QStringLiteral("stamp"), QStringLiteral("The PDF whose first page is the watermark."), QStringLiteral("file")});
        p.addOption(
            {QStringLiteral("pages"), QStringLiteral("The pages to stamp, e.g. \"1, 3-5\" (default: all)."), QStringLiteral("PAGES")});
        p.addOption({QStringLiteral("above"), QStringLiteral("Draws the watermark over the page content instead of beneath it.")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF to stamp."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("watermark takes one input PDF")};
        // value() of an option that was not given is empty, so a missing --stamp and an empty
        // --stamp both end here.
        const QString stamp = p.value(QStringLiteral("stamp"));
        if (stamp.isEmpty())
            throw UsageError{QStringLiteral("watermark needs --stamp")};
        const QString output = output_path(p);
        // --pages goes through as its raw text, empty when not given; --above is a plain flag that
        // takes no value.
        watermark_pdf(p.positionalArguments().first(), stamp, p.value(QStringLiteral("pages")), p.isSet(QStringLiteral("above")), output,
                      password(p));
        // The output path is printed only once watermark_pdf has returned.
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
