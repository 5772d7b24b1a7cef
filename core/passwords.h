#pragma once
// Passwords of the protected documents the user opened in this session, so that every tool
// opens a document the viewer already opened (and a result written from it) without asking
// again. Kept in memory only: never written, logged or shown. Any thread.

#include <QString>

namespace folvio {

// Remembers the password that opens path (an empty password forgets it).
void remember_password(const QString& path, const QString& password);
// The password remembered for path, or an empty string.
QString known_password(const QString& path);
// The password to open path with: the one given, else the one remembered for it.
QString password_for(const QString& path, const QString& given);

}  // namespace folvio
