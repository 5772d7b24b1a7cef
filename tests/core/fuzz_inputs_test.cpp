// Inputs the fuzzers found troublesome, kept as regressions: each file of
// tests/data/fuzz/<target>/ goes through the target's reader again and must be read or
// refused without a crash or a sanitizer report.

#include "fuzz/targets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(FuzzInputs, EveryKeptInputIsReadOrRefused)
{
    const QDir root(QStringLiteral(FOLVIO_SOURCE_DIR "/tests/data/fuzz"));
    int inputs = 0;
    for (const folvio::fuzz::Target& target : folvio::fuzz::targets()) {
        const QDir folder(root.filePath(QString::fromLatin1(target.name)));
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            SCOPED_TRACE(qPrintable(folder.filePath(name)));
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            target.run(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
            ++inputs;
        }
    }
    // The folder exists with the targets' names (a renamed target would skip its inputs).
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool known = false;
        for (const folvio::fuzz::Target& target : folvio::fuzz::targets())
            known = known || name == QLatin1String(target.name);
        EXPECT_TRUE(known) << "no fuzz target named " << qPrintable(name);
    }
    RecordProperty("inputs", inputs);
}

}  // namespace
