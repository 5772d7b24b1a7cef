// The output path a page proposes next to its input.

#include "core/ops/output_name.h"

#include <gtest/gtest.h>

using namespace folvio;

// The suffix goes before the last dot of the file name only: dots in folder names are ignored, a
// name starting with its only dot counts as having no extension, and the extension's case is kept.
TEST(OutputName, SuffixBeforeTheExtension)
{
    const struct {
        const char* path;
        const char* out;
    } cases[] = {
        {"/docs/report.pdf", "/docs/report_rotated.pdf"}, {"/docs/a.b.pdf", "/docs/a.b_rotated.pdf"},
        {"/docs/notes", "/docs/notes_rotated"},           {"/do.cs/notes", "/do.cs/notes_rotated"},
        {"/docs/.hidden", "/docs/.hidden_rotated"},       {"/docs/Report.PDF", "/docs/Report_rotated.PDF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suffixed_path(c.path, "_rotated"), c.out) << c.path;
}
