// Stands for a downloaded program file in the updater's tests: answers --version as the
// real program does, with the version in FOLVIO_FAKE_VERSION (nothing when it is unset).

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* version = std::getenv("FOLVIO_FAKE_VERSION");
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0 && version)
        std::printf("Folvio %s\nLicense AGPL-3.0-or-later\n", version);
    return 0;
}
