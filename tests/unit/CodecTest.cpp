#include <gtest/gtest.h>

#include <vector>

#include "codec/PcxPackbitsCodec.h"

namespace {

struct Decoded {
    std::vector<uint8_t> row;
    int32_t result;
};

Decoded decodeOne(PcxPackbitsCodec& codec, int32_t rowBytes) {
    Decoded d{std::vector<uint8_t>(static_cast<size_t>(rowBytes), 0xEE), 0};
    d.result = codec.decodeRow(d.row.data());
    return d;
}

TEST(PcxPackbitsCodec, CarriesARunIntoTheNextRow) {
    PcxPackbitsCodec codec;
    codec.setup(32, 1);
    const uint8_t first[] = {0x01, 0x02, 0xC3, 0x05};
    codec.setInput(first, 4);
    Decoded a = decodeOne(codec, 4);
    EXPECT_EQ(a.row, (std::vector<uint8_t>{1, 2, 5, 5}));
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(codec.runCount(), 1);
    EXPECT_EQ(codec.runValue(), 5);
    EXPECT_EQ(codec.available(), 0);

    const uint8_t second[] = {0x07, 0x08, 0x09};
    codec.setInput(second, 3);
    Decoded b = decodeOne(codec, 4);
    EXPECT_EQ(b.row, (std::vector<uint8_t>{5, 7, 8, 9}));
}

}  // namespace
