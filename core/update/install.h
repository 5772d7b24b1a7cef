#pragma once
// Installing a downloaded program file on Linux and macOS.

#include <QString>
#include <QStringList>

#include <functional>

namespace folvio {

// The name of the one member an update archive holds.
inline constexpr const char* PROGRAM_MEMBER = "Folvio";

// Replaces the program file at program_path with the one in downloaded (a .tar.gz or .zip
// holding exactly one regular file named "Folvio", or for any other name the file itself).
// Every archive member is examined before anything is written: a link fails with
// "Symlink/hardlink rejected: NAME", a name that leaves the program's folder with "Path
// traversal detected: NAME", any other member with "Unexpected member: NAME". The new file is
// written beside the program under a temporary name, made executable and checked to be a
// program for this system, and only then renamed over the program file; until then the old
// file stays in place, and program_path + ".bak" holds it while the switch happens. On
// success the download and the backup are removed. Throws Error; the program file is then
// as it was and nothing is left beside it.
void install_program_file(const QString& downloaded, const QString& program_path);

// Installs downloaded over the running program file, runs before_restart (the window ends
// its temporary work there), then executes the new program file in place of this process
// with the same arguments. Returns only by throwing Error.
[[noreturn]] void _apply_update_unix(const QString& downloaded, const std::function<void()>& before_restart = {});

// True when the running program's file can be replaced by this user (a packaged copy in a
// system folder cannot, and is updated by the package manager instead).
bool program_file_replaceable();

}  // namespace folvio
