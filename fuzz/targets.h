#pragma once
// The readers that take files from outside, each as one function over a byte buffer: the
// fuzzers (scripts/fuzz) call them with generated inputs, and the core tests run the inputs
// that once broke them (tests/data/fuzz/<target>/) through the same functions.

#include <cstddef>
#include <cstdint>
#include <span>

namespace folvio::fuzz {

struct Target {
    const char* name;
    void (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target, by name: pdf, import_text, import_markdown, import_html, import_docx,
// import_pptx, import_xlsx, import_epub, import_images, release_feed, update_archive.
std::span<const Target> targets();

// Once per process before the first input: a settings folder of its own (HOME) and a
// scratch folder for the files the readers open.
void initialize();

}  // namespace folvio::fuzz
