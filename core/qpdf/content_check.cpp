#include "core/qpdf/content_check.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Discard.hh>

#include <zlib.h>

#include <exception>
#include <new>
#include <system_error>

namespace folvio::qpdf {

namespace {

// Below this many streams a thread of their own costs more than it saves.
constexpr size_t BACKGROUND_FROM = 64;

bool flate_name(QPDFObjectHandle name)
{
    return name.isName() && (name.getName() == "/FlateDecode" || name.getName() == "/Fl");
}

// Flate without parameters: the streams zlib decodes as they are.
bool plain_flate(QPDFObjectHandle dict)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    if (!flate_name(filter))
        return false;
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1)
        parms = parms.getArrayItem(0);
    return parms.isNull();
}

// Whether zlib decodes the data to its end or to where it stops. A stream cut short passes,
// as qpdf's own decoder lets it pass.
bool inflates(z_stream& z, const Buffer& data, unsigned char* scratch, size_t scratch_size)
{
    if (inflateReset(&z) != Z_OK)
        return false;
    z.next_in = const_cast<unsigned char*>(data.getBuffer());
    z.avail_in = uInt(data.getSize());
    for (;;) {
        z.next_out = scratch;
        z.avail_out = uInt(scratch_size);
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            return true;
        if (status == Z_BUF_ERROR)
            return z.avail_in == 0;
        if (status != Z_OK)
            return false;
        if (z.avail_in == 0 && z.avail_out != 0)
            return true;
    }
}

}  // namespace

struct ContentCheck::Decoder {
    z_stream z{};
    unsigned char scratch[1 << 14];
    ~Decoder();
};

ContentCheck::ContentCheck(const std::vector<QPDFObjectHandle>& pages)
{
    try {
        for (QPDFObjectHandle page : pages) {
            QPDFObjectHandle contents = page.getKey("/Contents");
            if (contents.isStream())
                add(contents);
            else if (contents.isArray())
                for (QPDFObjectHandle item : contents.getArrayAsVector())
                    if (item.isStream())
                        add(item);
            if (damaged_)
                break;
        }
    } catch (const std::exception&) {
        damaged_ = true;
    }
    if (damaged_ || flate_.empty()) {
        flate_.clear();
        return;
    }
    // The decoder's state and buffer come from this thread's memory (zlib adds its window in
    // the thread).
    decoder_.reset(new (std::nothrow) Decoder);
    if (!decoder_ || inflateInit(&decoder_->z) != Z_OK) {
        // Without memory for the decoder the check says nothing.
        decoder_.reset();
        flate_.clear();
        return;
    }
    if (flate_.size() >= BACKGROUND_FROM) {
        try {
            worker_ = std::thread([this] { decode(); });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: decoded here.
        }
    }
    decode();
}

ContentCheck::Decoder::~Decoder()
{
    inflateEnd(&z);
}

ContentCheck::~ContentCheck()
{
    if (worker_.joinable())
        worker_.join();
}

void ContentCheck::add(QPDFObjectHandle stream)
{
    if (plain_flate(stream.getDict())) {
        try {
            flate_.push_back(stream.getRawStreamData());
        } catch (const std::exception&) {
            damaged_ = true;
        }
        return;
    }
    // Anything else through qpdf's own decoders, at once.
    Pl_Discard discard;
    bool decoded = false;
    try {
        decoded = stream.pipeStreamData(&discard, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
        decoded = false;
    }
    if (!decoded)
        damaged_ = true;
}

void ContentCheck::decode()
{
    bool broken = false;
    if (decoder_)
        for (std::shared_ptr<Buffer>& data : flate_) {
            if (!broken && !inflates(decoder_->z, *data, decoder_->scratch, sizeof decoder_->scratch))
                broken = true;
            // Each stream's memory goes back as soon as it is decoded, for the writer to use.
            data.reset();
        }
    flate_.clear();
    damaged_ = damaged_ || broken;
}

bool ContentCheck::damaged()
{
    if (worker_.joinable())
        worker_.join();
    return damaged_;
}

}  // namespace folvio::qpdf
