#pragma once
// Documents kept open by a worker thread between jobs.
//
// A worker that renders or searches many pages of one file opens it once and keeps it,
// instead of parsing the file again for every page. Each thread has a small cache of its
// own: the documents belong to the thread's context (context.h) and never leave the thread.
// Before a cached document is handed out, the file is looked at again; when its size,
// modification time or identity changed since it was opened (a note deleted and saved, a
// tool's result written under the same name), the document is opened afresh.
//
// The cache is dropped when its thread ends; drop_thread_documents() empties it earlier.

#include "core/mupdf/owners.h"

#include <QString>

namespace folvio::mu {

// How many documents one thread keeps open at most (the least recently used goes first).
inline constexpr int THREAD_DOCUMENT_LIMIT = 2;

// The calling thread's open document for path, authenticated with password when the file
// needs one. The reference stays valid until the next call of thread_document or
// drop_thread_documents on the same thread. Throws folvio::Error when the file cannot be
// opened or the password does not open it (nothing is cached then).
const Document& thread_document(const QString& path, const QString& password = {});

// Closes every document the calling thread keeps.
void drop_thread_documents();

// How many documents the calling thread keeps open now (for tests).
int thread_document_count();

}  // namespace folvio::mu
