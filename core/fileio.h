#pragma once
// Writing a file in one step: the data goes to a sibling file first, which then replaces
// the target by a rename, so readers see the old file or the new one, never a partial one.

#include <QString>

namespace folvio {

// A name for a new hidden file in the folder of path, unlikely to exist.
QString temp_sibling(const QString& path);

// Moves temp over path (atomically where the system allows). On failure temp is removed and
// Error is thrown; path is unchanged.
void replace_file(const QString& temp, const QString& path);

}  // namespace folvio
