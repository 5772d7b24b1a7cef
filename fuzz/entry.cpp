// One fuzzer: the target named by FOLVIO_FUZZ_TARGET (see targets.h), driven by libFuzzer.

#include "fuzz/targets.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace {

const folvio::fuzz::Target* target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings (an image plugin's complaint about a bad file) are noise here.
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    static int app_argc = 1;
    static char* app_argv[] = {(*argv)[0], nullptr};
    static QGuiApplication app(app_argc, app_argv);
    folvio::fuzz::initialize();
    for (const folvio::fuzz::Target& t : folvio::fuzz::targets())
        if (std::strcmp(t.name, FOLVIO_FUZZ_TARGET) == 0)
            target = &t;
    if (!target)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    target->run(data, size);
    return 0;
}
