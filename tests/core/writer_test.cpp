// The core's one writer, and every layer that writes through it: a write that fails
// half-way leaves the old file byte for byte and no temporary file.

#include "core/error.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/ops/rotate.h"
#include "core/output.h"
#include "core/qpdf/document.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace folvio;
using namespace folvio::testing;

TEST(Writer, AWriteThatFailsHalfWayLeavesTheOldFileInEveryLayer)
{
    TempDir dir;
    const QString source = make_pdf(dir.path(), "source.pdf", 40);
    ASSERT_GT(QFileInfo(source).size(), 8000);
    const QString big = dir.file("big.bin");
    write_all(big, QByteArray(20000, 'b'));
    const QString target = dir.file("target.pdf");
    const QByteArray old_bytes = "the user's own file, not to be lost";
    const struct {
        const char* layer;
        std::function<void()> write;
    } cases[] = {
        {"qpdf write", [&] { qpdf::Document::open(source).write(target); }},
        {"MuPDF save", [&] { mu::save(mu::open_document(source), target); }},
        {"operation", [&] { rotate_pdf(source, {}, 90, target); }},
        {"write_file", [&] { write_file(target, QByteArray(20000, 'w')); }},
        {"copy_file", [&] { copy_file(big, target); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        write_all(target, old_bytes);
        {
            FileSizeLimit limit(4096);
            EXPECT_THROW(c.write(), Error);
        }
        EXPECT_EQ(read_all(target), old_bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin", "source.pdf", "target.pdf"}));
        // Without the limit the same write replaces the file.
        c.write();
        EXPECT_NE(read_all(target), old_bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

TEST(Writer, DataGoesToAPrivateTemporaryFileUntilCommit)
{
    TempDir dir;
    const QString target = dir.file("out.pdf");
    write_all(target, "old");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    {
        OutputFile out(target);
        EXPECT_NE(QFileInfo(out.temp_path()).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
        EXPECT_EQ(QFileInfo(out.temp_path()).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_EQ(QFileInfo(out.temp_path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        write_all(out.temp_path(), "half a fi");
        // Destroyed without commit: as if the operation had thrown.
    }
    EXPECT_EQ(read_all(target), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.pdf"}));
    {
        OutputFile out(target);
        write_all(out.temp_path(), "new");
        out.commit();
    }
    EXPECT_EQ(read_all(target), QByteArray("new"));
    EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup)
        << "a replaced file keeps its permissions";
    // A user's own file named like a temporary file is never touched.
    write_all(dir.file(".out.pdf.part"), "mine");
    write_file(target, "newer");
    EXPECT_EQ(read_all(dir.file(".out.pdf.part")), QByteArray("mine"));
    EXPECT_THROW(write_file(dir.file("no/such/folder/x.pdf"), "x"), Error);
}

TEST(Writer, ABatchOfOutputsGoesInPlaceTogetherOrNotAtAll)
{
    TempDir dir;
    write_all(dir.file("b.txt"), "old b");
    {
        OutputBatch batch(dir.path());
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            auto out = std::make_unique<OutputFile>(dir.file(name));
            write_all(out->temp_path(), QByteArray("new ") + name);
            batch.add(std::move(out), 2);  // the second one commits the first two
        }
        EXPECT_EQ(batch.committed(), QStringList({dir.file("a.txt"), dir.file("b.txt")}));
        EXPECT_EQ(read_all(dir.file("b.txt")), QByteArray("new b.txt"));
        EXPECT_FALSE(QFileInfo::exists(dir.file("c.txt")));
        // Destroyed with c.txt pending: as if the run had thrown.
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt", "b.txt"}));

    // An empty output refuses the whole batch: nothing of it goes in place.
    OutputBatch batch(dir.path());
    auto full = std::make_unique<OutputFile>(dir.file("a.txt"));
    write_all(full->temp_path(), "newer");
    batch.add(std::move(full));
    batch.add(std::make_unique<OutputFile>(dir.file("empty.txt")));
    EXPECT_THROW(batch.commit(), Error);
    EXPECT_EQ(read_all(dir.file("a.txt")), QByteArray("new a.txt"));
}

#ifdef Q_OS_UNIX
TEST(Writer, ABatchKeepsTheFilesOfItsWaitingOutputsClosed)
{
    TempDir dir;
    // Room for a few dozen more open files: a batch of 300 outputs that each kept its file
    // open until the commit would run out of them.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const std::unique_ptr<rlimit, void (*)(rlimit*)> restore(&old, [](rlimit* limit) { ::setrlimit(RLIMIT_NOFILE, limit); });

    OutputBatch batch(dir.path());
    for (int i = 0; i < 300; ++i) {
        auto out = batch.make(dir.file(QStringLiteral("part_%1.txt").arg(i)));
        // Half of them written through the file the writer holds open, half by name.
        if (i % 2 == 1) {
            const int fd = out->take_descriptor();
            ASSERT_GE(fd, 0);
            EXPECT_EQ(out->take_descriptor(), -1);
            ASSERT_EQ(::write(fd, "odd", 3), 3);
            ::close(fd);
        } else {
            write_all(out->temp_path(), "even");
        }
        batch.add(std::move(out), std::numeric_limits<qsizetype>::max());
    }
    EXPECT_EQ(batch.commit().size(), 300);
    EXPECT_EQ(read_all(dir.file(QStringLiteral("part_1.txt"))), QByteArray("odd"));
    EXPECT_EQ(read_all(dir.file(QStringLiteral("part_298.txt"))), QByteArray("even"));
}
#endif
