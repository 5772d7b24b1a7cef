// The file source qpdf reads documents through, held against qpdf's own file source: the same
// random walks of seeks, reads, unreads, line and end-of-line searches over files around the
// size of its buffer must give the same bytes, positions and errors.

#include "core/qpdf/file_source.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include <QFile>

#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>

#ifdef Q_OS_UNIX

using folvio::qpdf::FileSource;
using namespace folvio::testing;

namespace {

// What one step did: its value, the position and last offset after it, or the error it threw.
std::string outcome(InputSource& source, const std::function<std::string()>& step)
{
    // Values and errors are folded into one string that ends with tell() and getLastOffset(), so
    // comparing strings catches a difference in either. The typeid names are the same for both
    // sources within one build.
    std::string result;
    try {
        result = step();
    } catch (const std::exception& e) {
        result = std::string("threw ") + typeid(e).name() + ": " + e.what();
    }
    return result + " @" + std::to_string(source.tell()) + " last " + std::to_string(source.getLastOffset());
}

// Looks for "\r\n" at the source's position.
class CrLf : public InputSource::Finder {
public:
    explicit CrLf(InputSource& source) : source_(source) {}
    // Reading two bytes moves the position, and that moved position is part of what is compared
    // after a find.
    bool check() override
    {
        char two[2];
        return source_.read(two, 2) == 2 && two[0] == '\r' && two[1] == '\n';
    }

private:
    InputSource& source_;
};

// One random step, the same for both sources given the same draw.
std::string step(InputSource& source, std::mt19937& random, qpdf_offset_t size)
{
    // Every draw is taken before the source is touched, and each case takes a fixed number of
    // draws, so the two generators stay in step whatever the sources return.
    const auto draw = [&](qpdf_offset_t low, qpdf_offset_t high) {
        return std::uniform_int_distribution<qpdf_offset_t>(low, high)(random);
    };
    // Lengths around 4096 read up to, exactly across and past one buffer's worth, and 0 checks an
    // empty read.
    static const size_t lengths[] = {0, 1, 2, 7, 128, 4095, 4096, 4097, 10000};
    switch (draw(0, 10)) {
    case 0: {
        // Targets reach a few bytes before the start and past the end, so both sources must agree
        // on which seeks are refused and which are allowed.
        const qpdf_offset_t to = draw(-3, size + 10);
        return outcome(source, [&] {
            source.seek(to, SEEK_SET);
            return "set " + std::to_string(to);
        });
    }
    case 1: {
        const qpdf_offset_t by = draw(-300, 300);
        return outcome(source, [&] {
            source.seek(by, SEEK_CUR);
            return "cur " + std::to_string(by);
        });
    }
    case 2: {
        const qpdf_offset_t by = draw(-size - 3, 5);
        return outcome(source, [&] {
            source.seek(by, SEEK_END);
            return "end " + std::to_string(by);
        });
    }
    case 3:
    case 4: {
        const size_t length = lengths[draw(0, std::size(lengths) - 1)];
        return outcome(source, [&] {
            std::string data(length, '\0');
            data.resize(source.read(data.data(), length));
            return "read " + std::to_string(length) + " -> " + data;
        });
    }
    case 5:
        return outcome(source, [&] {
            // Reads one byte, puts it back and reads again, so both the unread byte and the byte
            // read after it are compared. At the end of the file nothing is unread.
            char ch;
            if (source.read(&ch, 1) != 1)
                return std::string("nothing to unread");
            source.unreadCh(ch);
            char again;
            return std::string("unread ") + ch + (source.read(&again, 1) == 1 ? std::string(1, again) : std::string("-"));
        });
    case 6:
        return outcome(source, [&] { return "eol " + std::to_string(source.findAndSkipNextEOL()); });
    case 7: {
        // readLine's limit runs from 1 to 200, so lines longer than the limit are cut.
        const size_t longest = size_t(draw(1, 200));
        return outcome(source, [&] { return "line " + source.readLine(longest); });
    }
    case 8: {
        // Searches from a random start over up to 600 bytes, forward or backward, for a '\r' that
        // the finder confirms is followed by '\n'.
        const qpdf_offset_t from = draw(0, size);
        const size_t span = size_t(draw(0, 600));
        const bool last = draw(0, 1) == 1;
        return outcome(source, [&] {
            CrLf finder(source);
            const bool found = last ? source.findLast("\r", from, span, finder) : source.findFirst("\r", from, span, finder);
            return std::string(last ? "last " : "first ") + (found ? "found" : "none");
        });
    }
    case 9:
        return outcome(source, [&] {
            source.rewind();
            return std::string("rewind");
        });
    default:
        return outcome(source, [&] { return "tell " + std::to_string(source.tell()); });
    }
}

// Bytes with many line ends among them, single and in runs, as PDF files have them.
QByteArray line_bytes(qsizetype size, unsigned seed)
{
    // About one byte in sixteen is '\r' and one in sixteen is '\n', so lone line ends and "\r\n"
    // pairs both occur. The seed fixes the bytes for each size.
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes) {
        const unsigned pick = random() % 16;
        c = pick == 0 ? '\r' : pick == 1 ? '\n' : char('a' + random() % 26);
    }
    return bytes;
}

}  // namespace

TEST(QpdfFileSource, BehavesAsQpdfsOwnSourceThroughRandomWalks)
{
    const TempDir dir;
    // Empty, within one buffer, across buffers and not a multiple of the buffer.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(300), qsizetype(4096), qsizetype(3 * 4096 + 123)}) {
        SCOPED_TRACE(size);
        const QString path = dir.file(QStringLiteral("bytes_%1.bin").arg(size));
        write_all(path, line_bytes(size, unsigned(size)));
        const std::string name = QFile::encodeName(path).toStdString();

        FileInputSource theirs(name.c_str());
        FileSource ours(name);
        EXPECT_EQ(ours.getName(), theirs.getName());
        // Two generators with the same seed give both sources the same draws. There are 4000 steps
        // per size, and ASSERT stops at the first difference so its step number is reported.
        std::mt19937 draw_theirs(7 + unsigned(size)), draw_ours(7 + unsigned(size));
        for (int i = 0; i < 4000; ++i) {
            const std::string expected = step(theirs, draw_theirs, size);
            ASSERT_EQ(step(ours, draw_ours, size), expected) << "step " << i;
        }
    }
}

TEST(QpdfFileSource, PositionsPastAnyFileAreRefusedAsByQpdfsOwnSource)
{
    const TempDir dir;
    const QString path = dir.file(QStringLiteral("small.bin"));
    write_all(path, line_bytes(100, 1));
    const std::string name = QFile::encodeName(path).toStdString();
    FileInputSource theirs(name.c_str());
    FileSource ours(name);
    const qpdf_offset_t largest = std::numeric_limits<qpdf_offset_t>::max();
    // Each source is checked in turn through its InputSource base.
    for (InputSource* source : {static_cast<InputSource*>(&theirs), static_cast<InputSource*>(&ours)}) {
        // Offsets a damaged cross-reference table may hold.
        EXPECT_THROW(source->seek(largest - 5, SEEK_SET), QPDFSystemError);
        EXPECT_THROW(source->seek(largest, SEEK_END), QPDFSystemError);
        source->seek(50, SEEK_SET);
        // A refused relative seek must leave the position where it was, at 50.
        EXPECT_THROW(source->seek(largest - 10, SEEK_CUR), QPDFSystemError);
        EXPECT_EQ(source->tell(), 50);
    }
}

TEST(QpdfFileSource, AFileThatCannotBeOpenedThrowsAsQpdfsOwnSource)
{
    const TempDir dir;
    const std::string missing = QFile::encodeName(dir.file(QStringLiteral("missing.pdf"))).toStdString();
    std::string theirs, ours;
    try {
        FileInputSource source(missing.c_str());
    } catch (const QPDFSystemError& e) {
        theirs = e.what();
    }
    try {
        FileSource source(missing);
    } catch (const QPDFSystemError& e) {
        ours = e.what();
    }
    EXPECT_FALSE(theirs.empty());
    // The messages must match word for word, not just the exception type.
    EXPECT_EQ(ours, theirs);
}

TEST(QpdfFileSource, AFolderOpensButItsReadsFailAsWithQpdfsOwnSource)
{
    const TempDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    // A folder opens without error on either source, and only the first read throws QPDFExc.
    FileInputSource theirs(folder.c_str());
    FileSource ours(folder);
    char byte;
    EXPECT_THROW(theirs.read(&byte, 1), QPDFExc);
    EXPECT_THROW(ours.read(&byte, 1), QPDFExc);
}

#endif
