#pragma once
// Whether pages carry a content stream whose data cannot be decoded (a broken compression):
// qpdf copies such a stream as it is, and the tools say so of the input it came from.
//
// The check decodes the content of every page it is given, which costs about as much as the
// rest of a page tool's work together: the streams are read on the caller's thread (qpdf's
// objects belong to one thread) and, where there are many, decoded on a thread of their own
// while the caller goes on, such as writing the output on the other core.

#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <thread>
#include <vector>

class Buffer;

namespace folvio::qpdf {

class ContentCheck {
public:
    // Reads the content streams of pages (page dictionaries of one document) and starts
    // decoding them. Never throws for the pages' sake: a stream that cannot be read counts as
    // damaged.
    explicit ContentCheck(const std::vector<QPDFObjectHandle>& pages);
    ~ContentCheck();
    ContentCheck(const ContentCheck&) = delete;
    ContentCheck& operator=(const ContentCheck&) = delete;

    // Waits for the decoding; true when some stream could not be decoded.
    bool damaged();

private:
    void add(QPDFObjectHandle stream);
    void decode();

    // Streams compressed with Flate alone, read raw: the common case, decoded by zlib.
    std::vector<std::shared_ptr<Buffer>> flate_;
    bool damaged_ = false;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::thread worker_;
};

}  // namespace folvio::qpdf
