#pragma once
// Shared start of every test binary: HOME points at a fresh temporary folder, so that the
// settings file, recent files and saved signature of the person running the tests are never
// read or touched.

#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace folvio::testing {

inline QTemporaryDir& isolated_home()
{
    static QTemporaryDir home;
    return home;
}

inline void isolate_home()
{
    qputenv("HOME", isolated_home().path().toUtf8());
    // No test asks the real release feed; the update tests serve their own.
    qputenv("FOLVIO_NO_UPDATE_CHECK", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace folvio::testing

#define FOLVIO_TEST_MAIN(AppClass)                                                                                                         \
    int main(int argc, char** argv)                                                                                                        \
    {                                                                                                                                      \
        folvio::testing::isolate_home();                                                                                                   \
        AppClass app(argc, argv);                                                                                                          \
        ::testing::InitGoogleTest(&argc, argv);                                                                                            \
        return RUN_ALL_TESTS();                                                                                                            \
    }
