#include "render/deflate_runs.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace koyomira {

namespace {

constexpr std::size_t kBlockSymbols = 16 * 1024;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 258;
constexpr int kLiteralCodes = 286; // literals, end of block, lengths
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;

// RFC 1951's length codes 257..285: the first length of each and its extra
// bits.
constexpr std::array<int, 29> kLengthBase{3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51,
    59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra{
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order the code length code's lengths are sent in.
constexpr std::array<int, 19> kCodeLengthOrder{
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// For each run length, its length code less 257.
const std::array<std::uint8_t, kMaxRun + 1> &lengthCodes()
{
    static const std::array<std::uint8_t, kMaxRun + 1> codes = [] {
        std::array<std::uint8_t, kMaxRun + 1> table{};
        int code = 0;
        for (int length = kMinRun; length <= kMaxRun; ++length) {
            while (code + 1 < int(kLengthBase.size()) && kLengthBase[size_t(code) + 1] <= length)
                ++code;
            table[size_t(length)] = std::uint8_t(code);
        }
        return table;
    }();
    return codes;
}

std::uint32_t reversed(std::uint32_t code, int bits)
{
    std::uint32_t out = 0;
    for (int i = 0; i < bits; ++i, code >>= 1)
        out = (out << 1) | (code & 1);
    return out;
}

// Canonical codes for the lengths (RFC 1951 3.2.2), bit-reversed for
// sending low bit first.
std::vector<std::uint32_t> canonicalCodes(const std::vector<std::uint8_t> &lengths)
{
    std::array<std::uint32_t, 16> count{};
    for (const std::uint8_t length : lengths)
        ++count[length];
    count[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[size_t(bits) - 1]) << 1;
        next[size_t(bits)] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (const int length = lengths[symbol]; length > 0)
            codes[symbol] = reversed(next[size_t(length)]++, length);
    }
    return codes;
}

} // namespace

std::vector<std::uint8_t> LimitedCodeLengths(const std::vector<std::uint32_t> &frequencies, int maxBits)
{
    std::vector<std::uint32_t> weights = frequencies;
    auto used = size_t(std::count_if(weights.begin(), weights.end(), [](std::uint32_t w) { return w > 0; }));
    for (size_t symbol = 0; used < 2 && symbol < weights.size(); ++symbol) {
        if (weights[symbol] == 0) {
            weights[symbol] = 1;
            ++used;
        }
    }
    std::vector<std::uint8_t> lengths(weights.size(), 0);
    std::vector<int> symbolOf;
    std::vector<int> parent;
    std::vector<std::uint64_t> nodeWeight;
    for (;;) {
        // A Huffman tree: leaves first, then each merge of the two lightest
        // (ties to the older node), so the same weights give the same tree.
        symbolOf.clear();
        nodeWeight.clear();
        for (size_t symbol = 0; symbol < weights.size(); ++symbol) {
            if (weights[symbol] > 0) {
                symbolOf.push_back(int(symbol));
                nodeWeight.push_back(weights[symbol]);
            }
        }
        const size_t leaves = symbolOf.size();
        parent.assign(2 * leaves, -1);
        using Node = std::pair<std::uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> lightest;
        for (size_t node = 0; node < leaves; ++node)
            lightest.emplace(nodeWeight[node], int(node));
        while (lightest.size() > 1) {
            const Node a = lightest.top();
            lightest.pop();
            const Node b = lightest.top();
            lightest.pop();
            const int merged = int(nodeWeight.size());
            nodeWeight.push_back(a.first + b.first);
            parent[size_t(a.second)] = merged;
            parent[size_t(b.second)] = merged;
            lightest.emplace(a.first + b.first, merged);
        }
        // Every parent comes after its children, so depths go root first.
        const size_t nodes = nodeWeight.size();
        std::vector<int> depth(nodes, 0);
        int deepest = 0;
        for (size_t node = nodes - 1; node-- > 0;) {
            depth[node] = depth[size_t(parent[node])] + 1;
            if (node < leaves)
                deepest = std::max(deepest, depth[node]);
        }
        if (deepest <= maxBits) {
            for (size_t node = 0; node < leaves; ++node)
                lengths[size_t(symbolOf[node])] = std::uint8_t(depth[node]);
            return lengths;
        }
        // Too deep: flatten the weights and build again.
        for (std::uint32_t &w : weights) {
            if (w > 0)
                w = (w + 1) / 2;
        }
    }
}

RunsDeflater::RunsDeflater(Sink sink, std::size_t outputChunk)
    : sink_(std::move(sink))
    , outputChunk_(std::max<std::size_t>(outputChunk, 64))
    , symbols_(kBlockSymbols)
    , out_(outputChunk_ + 8)
{
    out_[0] = 0x78; // deflate with a 32 KiB window
    out_[1] = 0x01; // no dictionary, the check bits
    used_ = 2;
}

void RunsDeflater::addRuns(const uchar *data, std::size_t length)
{
    // Each byte makes at most one symbol; sixteen more may be stored ahead.
    if (symbols_.size() < symbolCount_ + length + 16)
        symbols_.resize(symbolCount_ + length + 16);
    std::uint16_t *to = symbols_.data() + symbolCount_;
    int previous = previous_;
    size_t i = 0;
    while (i < length) {
#ifdef __SSE2__
        // Where no run starts among the next fourteen bytes (a byte equal to
        // the one before it, three times over), they are literals, stored
        // sixteen at once; the first run's start is found the same way.
        if (i > 0 && i + 16 <= length) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i - 1));
            const auto same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
            const unsigned starts = same & (same >> 1) & (same >> 2) & 0x3fffu;
            const int literals = starts == 0 ? 14 : __builtin_ctz(starts);
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(here, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 8), _mm_unpackhi_epi8(here, zero));
            to += literals;
            i += size_t(literals);
            previous = data[i - 1];
            if (starts == 0)
                continue;
        }
#endif
        const uchar byte = data[i];
        if (byte == previous) {
            const size_t most = std::min<size_t>(kMaxRun, length - i);
            size_t run = 1;
            while (run < most && data[i + run] == byte)
                ++run;
            if (run >= kMinRun) {
                *to++ = std::uint16_t(256 + run - kMinRun);
                i += run;
                continue;
            }
        }
        *to++ = byte;
        previous = byte;
        ++i;
    }
    previous_ = previous;
    symbolCount_ = size_t(to - symbols_.data());
}

bool RunsDeflater::add(const uchar *data, std::size_t length)
{
    // zlib's Adler-32 takes at most a few gigabytes at a time.
    for (size_t done = 0; done < length;) {
        const size_t part = std::min<size_t>(length - done, 1u << 30);
        adler_ = quint32(adler32(adler_, data + done, uInt(part)));
        done += part;
    }
    for (size_t done = 0; done < length;) {
        const size_t part = std::min<size_t>(length - done, kBlockSymbols);
        addRuns(data + done, part);
        done += part;
        if (symbolCount_ >= kBlockSymbols && !writeBlock(false))
            return false;
    }
    return true;
}

bool RunsDeflater::putByte(uchar byte)
{
    out_[used_++] = byte;
    return used_ < outputChunk_ || spill();
}

bool RunsDeflater::spill()
{
    const bool taken = sink_(out_.data(), outputChunk_);
    const size_t past = used_ - outputChunk_;
    std::copy(
        out_.begin() + std::ptrdiff_t(outputChunk_), out_.begin() + std::ptrdiff_t(used_), out_.begin());
    used_ = past;
    return taken;
}

bool RunsDeflater::flush()
{
    if (used_ == 0)
        return true;
    const bool taken = sink_(out_.data(), used_);
    used_ = 0;
    return taken;
}

bool RunsDeflater::writeBlock(bool last)
{
    std::vector<std::uint32_t> literalCounts(kLiteralCodes, 0);
    std::vector<std::uint32_t> distanceCounts(kDistanceCodes, 0);
    const auto &codeOfLength = lengthCodes();
    for (size_t i = 0; i < symbolCount_; ++i) {
        const std::uint16_t symbol = symbols_[i];
        if (symbol < 256) {
            ++literalCounts[symbol];
        } else {
            ++literalCounts[257 + size_t(codeOfLength[size_t(symbol - 256 + kMinRun)])];
            ++distanceCounts[0];
        }
    }
    literalCounts[kEndOfBlock] = 1;
    const std::vector<std::uint8_t> literalLengths = LimitedCodeLengths(literalCounts, 15);
    const std::vector<std::uint8_t> distanceLengths = LimitedCodeLengths(distanceCounts, 15);
    int literals = kLiteralCodes;
    while (literals > 257 && literalLengths[size_t(literals) - 1] == 0)
        --literals;
    int distances = kDistanceCodes;
    while (distances > 1 && distanceLengths[size_t(distances) - 1] == 0)
        --distances;

    // The code lengths, run-length coded with 16 (repeat the last 3-6
    // times), 17 (3-10 zeros) and 18 (11-138 zeros).
    std::vector<std::uint8_t> all(literalLengths.begin(), literalLengths.begin() + literals);
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.begin() + distances);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> sent; // symbol, extra bits' value
    for (size_t i = 0; i < all.size();) {
        const std::uint8_t value = all[i];
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == value)
            ++run;
        i += run;
        size_t left = run;
        if (value == 0) {
            for (; left >= 11; left -= std::min<size_t>(left, 138))
                sent.emplace_back(18, std::uint8_t(std::min<size_t>(left, 138) - 11));
            if (left >= 3) {
                sent.emplace_back(17, std::uint8_t(left - 3));
                left = 0;
            }
        } else {
            sent.emplace_back(value, 0);
            --left;
            for (; left >= 3; left -= std::min<size_t>(left, 6))
                sent.emplace_back(16, std::uint8_t(std::min<size_t>(left, 6) - 3));
        }
        for (; left > 0; --left)
            sent.emplace_back(value, 0);
    }
    std::vector<std::uint32_t> lengthCounts(19, 0);
    for (const auto &[symbol, extra] : sent)
        ++lengthCounts[symbol];
    const std::vector<std::uint8_t> lengthLengths = LimitedCodeLengths(lengthCounts, 7);
    int lengthsSent = 19;
    while (lengthsSent > 4 && lengthLengths[size_t(kCodeLengthOrder[size_t(lengthsSent) - 1])] == 0)
        --lengthsSent;

    bool ok = putBits(last ? 1 : 0, 1) && putBits(2, 2) // a block with codes of its own
        && putBits(std::uint32_t(literals - 257), 5) && putBits(std::uint32_t(distances - 1), 5)
        && putBits(std::uint32_t(lengthsSent - 4), 4);
    for (int i = 0; ok && i < lengthsSent; ++i)
        ok = putBits(lengthLengths[size_t(kCodeLengthOrder[size_t(i)])], 3);
    const std::vector<std::uint32_t> lengthCodesSent = canonicalCodes(lengthLengths);
    static constexpr std::array<int, 3> kRepeatBits{2, 3, 7};
    for (size_t i = 0; ok && i < sent.size(); ++i) {
        const auto [symbol, extra] = sent[i];
        ok = putBits(lengthCodesSent[symbol], lengthLengths[symbol])
            && (symbol < 16 || putBits(extra, kRepeatBits[size_t(symbol) - 16]));
    }

    // Each symbol as the bits it is sent as and their count: a literal's
    // code, or a run's length code, extra bits and the code of distance 1
    // (at most 35 bits in all).
    const std::vector<std::uint32_t> literalCodes = canonicalCodes(literalLengths);
    const std::vector<std::uint32_t> distanceCodes = canonicalCodes(distanceLengths);
    std::array<std::uint64_t, 256 + kMaxRun - kMinRun + 1> bitsOf{};
    std::array<std::uint8_t, 256 + kMaxRun - kMinRun + 1> countOf{};
    for (int symbol = 0; symbol < 256; ++symbol) {
        bitsOf[size_t(symbol)] = literalCodes[size_t(symbol)];
        countOf[size_t(symbol)] = literalLengths[size_t(symbol)];
    }
    for (int length = kMinRun; length <= kMaxRun; ++length) {
        const size_t code = codeOfLength[size_t(length)];
        const int codeBits = literalLengths[257 + code];
        const int extraBits = kLengthExtra[code];
        const auto extra = std::uint64_t(length - kLengthBase[code]);
        const size_t symbol = size_t(256 + length - kMinRun);
        bitsOf[symbol] = literalCodes[257 + code] | extra << codeBits
            | std::uint64_t(distanceCodes[0]) << (codeBits + extraBits);
        countOf[symbol] = std::uint8_t(codeBits + extraBits + distanceLengths[0]);
    }
    for (size_t i = 0; ok && i < symbolCount_; ++i) {
        const std::uint16_t symbol = symbols_[i];
        const std::uint64_t bits = bitsOf[symbol];
        const int count = countOf[symbol];
        ok = count <= 24
            ? putBits(std::uint32_t(bits), count)
            : putBits(std::uint32_t(bits & 0xffffff), 24) && putBits(std::uint32_t(bits >> 24), count - 24);
    }
    symbolCount_ = 0;
    return ok && putBits(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
}

bool RunsDeflater::finish()
{
    bool ok = true;
    if (symbolCount_ > 0)
        ok = writeBlock(true);
    else // an empty last block with the fixed codes: end of block alone
        ok = putBits(1, 1) && putBits(1, 2) && putBits(0, 7);
    // The last bits filled up to a byte, then the checksum, high byte first.
    for (; ok && bitCount_ > 0; bitCount_ = std::max(bitCount_ - 8, 0)) {
        ok = putByte(uchar(bitBuffer_));
        bitBuffer_ >>= 8;
    }
    for (int shift = 24; ok && shift >= 0; shift -= 8)
        ok = putByte(uchar(adler_ >> shift));
    return ok && flush();
}

} // namespace koyomira
