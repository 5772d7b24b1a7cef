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
//
// With expected_version, the new program is run once with --version (at most ten seconds)
// before it replaces the old one, and refused unless it answers "Folvio <expected_version>":
// a mislabelled or older program is never installed.
void install_program_file(const QString& downloaded, const QString& program_path, const QString& expected_version = {});

// Installs downloaded over the running program file, runs before_restart (the window ends
// its temporary work there), then executes the new program file in place of this process
// with the same arguments. Returns only by throwing Error.
[[noreturn]] void _apply_update_unix(const QString& downloaded, const QString& expected_version,
                                     const std::function<void()>& before_restart = {});

// True when a package manager installed the file: dpkg lists it among a package's files
// (dpkg_info is dpkg's folder of package file lists).
bool installed_by_package_manager(const QString& program_path, const QString& dpkg_info = QStringLiteral("/var/lib/dpkg/info"));

// True when the program may replace its own file: no package manager installed it (that copy
// is updated by the package manager, also when the user could write over it, as root can),
// and this user can write it.
bool program_file_replaceable();

// Removes what an install that was killed half-way left behind: the program's backup
// (program_path + ".bak") and its hidden temporary copies beside it, and downloaded update
// files in the temporary folder. Files younger than min_age_s are left alone (another window
// may be installing right now).
void remove_update_leftovers(const QString& program_path, int min_age_s = 3600);

}  // namespace folvio
