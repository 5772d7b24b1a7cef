#pragma once
// The benchmark's document: a long PDF whose every page holds text, a vector drawing and
// an image of its own, written directly (no PDF library), so that making 4,000 pages takes
// a moment.

#include <QString>

namespace folvio::bench {

// The word that every page contains once, in its first line.
inline constexpr const char* EVERY_PAGE_WORD = "quokka";

// Writes an A4 document of `pages` pages to path. Throws std::runtime_error on failure.
void write_bench_pdf(const QString& path, int pages);

}  // namespace folvio::bench
