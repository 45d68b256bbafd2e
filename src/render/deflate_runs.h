#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace koyomira {

// A zlib stream (RFC 1950 around RFC 1951's deflate) that codes each byte as
// a literal, or, where the byte before it repeats three times or more, as a
// run: a match at distance 1, as zlib finds them with its "runs only"
// strategy. Each block of about 16 Ki symbols gets Huffman codes made for
// it. For PNG rows filtered with Paeth's predictor this is what zlib's runs
// strategy makes, within a per cent or so, several times faster: the bits go
// out 64 at a time and nothing is searched for but runs.
class RunsDeflater {
public:
    // Takes the compressed bytes as they are made; false stops the stream.
    using Sink = std::function<bool(const uchar *, std::size_t)>;

    RunsDeflater(Sink sink, std::size_t outputChunk);

    // More of the data; false if the sink refused some.
    bool add(const uchar *data, std::size_t length);
    // Ends the stream: the last block and the Adler-32 checksum; false if
    // the sink refused some.
    bool finish();

private:
    void addRuns(const uchar *data, std::size_t length);
    bool writeBlock(bool last);

    // Sends count bits (at most 24), low bit first. The hot path, here to be
    // inlined.
    bool putBits(std::uint32_t bits, int count)
    {
        bitBuffer_ |= std::uint64_t(bits) << bitCount_;
        bitCount_ += count;
        if (bitCount_ < 32)
            return true;
        const auto word = std::uint32_t(bitBuffer_);
        uchar *to = out_.data() + used_;
        to[0] = uchar(word);
        to[1] = uchar(word >> 8);
        to[2] = uchar(word >> 16);
        to[3] = uchar(word >> 24);
        used_ += 4;
        bitBuffer_ >>= 32;
        bitCount_ -= 32;
        return used_ < outputChunk_ || spill();
    }
    bool putByte(uchar byte);
    bool spill(); // hands a full chunk to the sink, keeps the bytes past it
    bool flush(); // hands what there is to the sink

    Sink sink_;
    std::size_t outputChunk_;
    std::vector<std::uint16_t> symbols_; // literals 0..255, runs 256 + (length - 3)
    std::size_t symbolCount_ = 0;
    int previous_ = -1; // the last byte added, for runs; -1 before the first
    quint32 adler_ = 1;
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    std::vector<uchar> out_; // outputChunk_ bytes and room for a word past them
    std::size_t used_ = 0;
};

// Huffman code lengths of at most maxBits for the frequencies, 0 for an
// unused symbol; at least two symbols get a code, as deflate's decoders
// want. The same frequencies give the same lengths. For tests too.
std::vector<std::uint8_t> LimitedCodeLengths(const std::vector<std::uint32_t> &frequencies, int maxBits);

} // namespace koyomira
