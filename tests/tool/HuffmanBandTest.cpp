// The literal-only deflate coder: bands it writes, alone or joined with
// others, inflate with zlib to their bytes, its size is the one it said,
// and its code is no worse than zlib's Huffman-only strategy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/png/HuffmanBand.h"

namespace {

using tarnpcx::HuffmanBand;
using Bytes = std::vector<uint8_t>;

Bytes noise(std::size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Byte k occurs fib(k + 1) times: an unlimited Huffman code would give the
// rarest bytes codes of 20-odd bits, past deflate's 15.
Bytes fibonacci(int symbols) {
    Bytes bytes;
    uint32_t a = 1;
    uint32_t b = 1;
    for (int k = 0; k < symbols; ++k) {
        bytes.insert(bytes.end(), a, static_cast<uint8_t>(k * 7));
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    return bytes;
}

// Small residues around 0, as filtered rows of a photograph give.
Bytes residues(std::size_t size) {
    Bytes bytes = noise(size, 99);
    for (auto& b : bytes) {
        const int spread = (b & 0x0F) - 8 + ((b >> 4) & 0x03) - 1;
        b = static_cast<uint8_t>(spread);
    }
    return bytes;
}

Bytes coded(const Bytes& bytes, bool last) {
    const HuffmanBand band(tarnpcx::countBytes(bytes.data(), bytes.size()));
    Bytes out(band.bytes(last) + HuffmanBand::kSlack, 0xAA);
    const std::size_t written = band.write(bytes.data(), bytes.size(), last, out.data());
    EXPECT_EQ(written, band.bytes(last));
    out.resize(written);
    return out;
}

// Inflates a raw deflate stream: its bytes, and whether it ended.
std::pair<Bytes, bool> inflated(const Bytes& stream, std::size_t expected) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(expected + 64);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_SYNC_FLUSH);
    EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END) << "inflate: " << status << " " << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return {out, status == Z_STREAM_END};
}

std::size_t zlibHuffmanOnly(const Bytes& bytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY), Z_OK);
    Bytes out(bytes.size() * 2 + 64);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    const std::size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

struct Case {
    std::string name;
    Bytes bytes;
};

std::vector<Case> cases() {
    return {{"empty", {}},
            {"one byte", {0x42}},
            {"one value", Bytes(5000, 0x00)},
            {"two values", {7, 7, 7, 200}},
            {"noise", noise(300000, 1)},
            {"residues", residues(258069)},
            {"length-limited", fibonacci(27)},
            {"every value once", [] {
                 Bytes b(256);
                 for (int i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(i);
                 return b;
             }()}};
}

TEST(HuffmanBand, EachBandInflatesToItsBytesAsLastOrFollowed) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes last = coded(c.bytes, true);
        const auto [alone, ended] = inflated(last, c.bytes.size());
        EXPECT_TRUE(ended);
        EXPECT_EQ(alone, c.bytes);

        // A band that others follow ends on a sync flush's empty stored block.
        const Bytes open = coded(c.bytes, false);
        ASSERT_GE(open.size(), 4u);
        EXPECT_EQ(Bytes(open.end() - 4, open.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        const auto [front, closed] = inflated(open, c.bytes.size());
        EXPECT_FALSE(closed);
        EXPECT_EQ(front, c.bytes);
    }
}

TEST(HuffmanBand, BandsJoinIntoOneStream) {
    const std::vector<Case> all = cases();
    Bytes stream;
    Bytes expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Bytes band = coded(all[i].bytes, i + 1 == all.size());
        stream.insert(stream.end(), band.begin(), band.end());
        expected.insert(expected.end(), all[i].bytes.begin(), all[i].bytes.end());
    }
    const auto [out, ended] = inflated(stream, expected.size());
    EXPECT_TRUE(ended);
    EXPECT_EQ(out, expected);
}

// On compressible bytes alike from start to end, where zlib's blocks gain
// nothing by adapting, one optimal code is at least as small. (zlib stores
// incompressible noise; the deflater keeps whichever engine's band is
// smaller, so this coder need not.)
TEST(HuffmanBand, NoLargerThanZlibHuffmanOnly) {
    Bytes geometric = noise(200000, 5);
    for (auto& b : geometric) {
        int zeros = 0;
        while (zeros < 8 && (b >> zeros & 1) == 0) ++zeros;
        b = static_cast<uint8_t>(zeros * 3);  // half 0, a quarter 3, ...
    }
    for (const Bytes& bytes : {residues(258069), geometric}) {
        EXPECT_LE(coded(bytes, true).size(), zlibHuffmanOnly(bytes));
    }
}

}  // namespace
