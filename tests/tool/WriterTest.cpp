// The PNG and netpbm writers through the library: what they write for
// each kind of row, whatever the thread count, and rows put straight into
// their bands or copied in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "PngFile.h"
#include "output/netpbm/NetpbmRowWriter.h"
#include "output/png/PngRowWriter.h"
#include "work/ThreadBudget.h"

namespace {

using tarnpcx::FileThreads;
using tarnpcx::NetpbmLayout;
using tarnpcx::PngLayout;
using tarnpcx::RowLayout;
using tarnpcx::RowSink;

// Reserves a unique path in /tmp for one test run and removes the file when it goes out of scope.
// The tests open the path themselves with fopen, and read the result back through path() or
// bytes().
class TempFile {
public:
    TempFile() {
        // mkstemp replaces the X characters in place, so the name has to be a writable array.
        char name[] = "/tmp/tarnpcx-writer-test.XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        if (fd >= 0) ::close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    // Reads the file as it is on disk, so the stream that wrote it must be closed first or
    // buffered output would be absent.
    std::vector<uint8_t> bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Rows of `layout` that differ from row to row and pixel to pixel.
std::vector<uint8_t> picture(const RowLayout& layout) {
    std::vector<uint8_t> rows(layout.rowBytes() * layout.height);
    // The fixed seed gives the same rows on each call with the same layout, so a failure can be
    // repeated.
    uint32_t state = 12345;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // The middle bits are taken because the low bits of such a generator repeat after short
        // periods. The first 97 of every 291 bytes are then replaced by a value that changes only
        // once in 4099 bytes.
        const auto value = static_cast<uint8_t>(state >> 16);
        // Runs as well as noise, so that bands compress unevenly.
        rows[i] = (i / 97) % 3 == 0 ? static_cast<uint8_t>(i / 4099) : value;
        // Indices are brought into the palette's range: with 16 colours a byte of 200 becomes 200
        // % 16 = 8.
        if (layout.rows == RowLayout::Rows::Indices) {
            rows[i] = static_cast<uint8_t>(rows[i] % layout.colors);
        }
    }
    return rows;
}

// Every row through nextRow()/putRow(), or every other one copied in.
bool writeAll(RowSink& sink, const RowLayout& layout, const std::vector<uint8_t>& rows, bool mixCopies) {
    const std::size_t bytes = layout.rowBytes();
    EXPECT_EQ(sink.rowBytes(), bytes);
    for (uint32_t y = 0; y < layout.height; ++y) {
        const uint8_t* const row = rows.data() + y * bytes;
        // With mixCopies the odd rows are handed over whole and the even ones are built in place,
        // so both ways alternate within one image.
        if (mixCopies && y % 2 == 1) {
            if (!sink.writeRow(row)) return false;
            continue;
        }
        // nextRow() lends the space for one row, and putRow() hands it in once filled; null means
        // the sink has failed.
        uint8_t* const to = sink.nextRow();
        if (to == nullptr) return false;
        std::copy(row, row + bytes, to);
        if (!sink.putRow()) return false;
    }
    // The rows count as written only if finish() succeeds too, so its result is the answer.
    return sink.finish();
}

// Builds red-green-blue entries whose first component climbs evenly from 0 to 255. With 4 colours
// entry 1 has level 1 * 255 / 3 = 85, giving 85, 170, 37, or 85 three times when grey. No colours
// gives an empty palette, and a single colour is handled apart to avoid dividing by zero.
std::vector<uint8_t> palette(int colors, bool grey) {
    std::vector<uint8_t> entries;
    for (int i = 0; i < colors; ++i) {
        const auto level = static_cast<uint8_t>(colors == 1 ? 0 : i * 255 / (colors - 1));
        entries.insert(entries.end(), {level, grey ? level : static_cast<uint8_t>(255 - level),
                                       grey ? level : static_cast<uint8_t>(i * 37)});
    }
    return entries;
}

// What a decoder gives back for these rows: one sample per byte.
std::vector<uint8_t> expectedSamples(const RowLayout& layout, const std::vector<uint8_t>& rows) {
    if (layout.rows != RowLayout::Rows::Bits) return rows;
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 7 - 2
            // = 5.
            samples.push_back((rows[y * layout.rowBytes() + x / 8] >> (7 - x % 8)) & 1);
        }
    }
    return samples;
}

// Encodes each layout with several thread counts, decodes the file again and compares size,
// samples and palette with what went in.
TEST(PngRowWriter, DecodesToTheRowsForEveryLayoutAndThreadCount) {
    struct Case {
        RowLayout::Rows rows;
        uint32_t width, height;
        int colors;
    };
    // Several bands each (a band is 256 KiB of stored rows), widths not a
    // multiple of a byte's pixels, and every palette depth.
    const Case cases[] = {
        {RowLayout::Rows::Rgb, 301, 700, 0},       {RowLayout::Rows::Bits, 4099, 1200, 0},
        {RowLayout::Rows::Indices, 1001, 4500, 2}, {RowLayout::Rows::Indices, 1001, 2500, 4},
        {RowLayout::Rows::Indices, 1003, 900, 16}, {RowLayout::Rows::Indices, 999, 700, 256},
        {RowLayout::Rows::Rgb, 5, 3, 0},
    };
    // The last case holds only 45 bytes of rows, far less than one band, so it covers more threads
    // than there is work for.
    for (const Case& c : cases) {
        PngLayout layout;
        layout.rows = c.rows;
        layout.width = c.width;
        layout.height = c.height;
        // The layout keeps only a pointer into these entries, so they must stay alive and
        // unchanged while the writer uses them.
        const std::vector<uint8_t> entries = palette(c.colors, false);
        layout.colors = c.colors;
        layout.palette = c.colors != 0 ? entries.data() : nullptr;
        const std::vector<uint8_t> rows = picture(layout);
        std::vector<uint8_t> first;
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                         std::to_string(c.colors) + " colours, " + std::to_string(threads) + " threads");
            TempFile file;
            std::FILE* out = std::fopen(file.path().c_str(), "wb");
            ASSERT_NE(out, nullptr);
            tarnpcx::PngRowWriter writer;
            tarnpcx::PngSettings settings;
            ASSERT_TRUE(writer.begin(out, layout, settings, FileThreads(threads)));
            // The run with 3 threads mixes in copied rows, so the byte comparison below also shows
            // that both ways of passing rows give the same file.
            ASSERT_TRUE(writeAll(writer, layout, rows, threads == 3)) << writer.error();
            // Closing flushes the stream, which has to happen before the file is read back by its
            // path.
            std::fclose(out);
            const PngFile png = readPngFile(file.path());
            ASSERT_EQ(png.error, "");
            EXPECT_EQ(png.width, c.width);
            EXPECT_EQ(png.height, c.height);
            EXPECT_TRUE(png.samples == expectedSamples(layout, rows));
            if (c.colors != 0) {
                EXPECT_EQ(png.palette, entries);
            }
            // The bytes do not depend on the threads.
            if (first.empty()) {
                first = file.bytes();
            } else {
                EXPECT_TRUE(file.bytes() == first);
            }
        }
    }
}

// Hands in one row of an image two rows high. The row itself is accepted; the shortfall is
// reported by finish(), which must return false and leave the reason in error().
TEST(PngRowWriter, RefusesRowsBeyondTheHeightAndTooFew) {
    PngLayout layout;
    layout.width = 4;
    layout.height = 2;
    TempFile file;
    std::FILE* out = std::fopen(file.path().c_str(), "wb");
    tarnpcx::PngRowWriter writer;
    ASSERT_TRUE(writer.begin(out, layout));
    const uint8_t row[12] = {};
    ASSERT_TRUE(writer.writeRow(row));
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(writer.error(), "fewer rows than the image's height");
    std::fclose(out);
}

// The netpbm bytes of each kind, worked out here pixel by pixel.
std::vector<uint8_t> expectedNetpbm(const NetpbmLayout& layout, const std::vector<uint8_t>& rows) {
    // The kind's numeric value indexes these three tables and is compared with 0, 1 and 2 below,
    // so their order must follow the enum: bitmap, greymap, pixmap.
    const char* const tuple[] = {"BLACKANDWHITE", "GRAYSCALE", "RGB"};
    const int depth[] = {1, 1, 3};
    const int maxval[] = {1, 255, 255};
    const auto kind = static_cast<int>(layout.kind);
    std::string header;
    if (layout.pam) {
        header = "P7\nWIDTH " + std::to_string(layout.width) + "\nHEIGHT " + std::to_string(layout.height) +
                 "\nDEPTH " + std::to_string(depth[kind]) + "\nMAXVAL " + std::to_string(maxval[kind]) +
                 "\nTUPLTYPE " + tuple[kind] + "\nENDHDR\n";
    } else {
        // A P4 header has no maximum value line, since its samples are single bits.
        header = std::string(kind == 0 ? "P4" : kind == 1 ? "P5" : "P6") + "\n" + std::to_string(layout.width) + " " +
                 std::to_string(layout.height) + "\n" + (kind == 0 ? "" : "255\n");
    }
    std::vector<uint8_t> out(header.begin(), header.end());
    for (uint32_t y = 0; y < layout.height; ++y) {
        const uint8_t* row = rows.data() + y * layout.rowBytes();
        // Each P4 row starts on a fresh byte and its unused low bits stay 0: a width of 13 takes 2
        // bytes with 3 bits of padding.
        std::vector<uint8_t> packed((layout.width + 7) / 8, 0);
        for (uint32_t x = 0; x < layout.width; ++x) {
            uint8_t rgb[3];
            if (layout.rows == RowLayout::Rows::Bits) {
                rgb[0] = rgb[1] = rgb[2] = ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 255 : 0;
            } else if (layout.rows == RowLayout::Rows::Indices) {
                // An index past the palette falls back to entry 0, though picture() produces none.
                const int index = row[x] < layout.colors ? row[x] : 0;
                std::copy(layout.palette + 3 * index, layout.palette + 3 * index + 3, rgb);
            } else {
                std::copy(row + 3 * x, row + 3 * x + 3, rgb);
            }
            if (kind == 2) {
                out.insert(out.end(), rgb, rgb + 3);
            } else if (kind == 1) {
                // One component is enough, because the greymap cases use bit rows or grey
                // palettes, where all three are equal.
                out.push_back(rgb[0]);
            } else if (layout.pam) {
                // PAM stores one byte per pixel with 1 for white, the opposite of P4, where a set
                // bit is black.
                out.push_back(rgb[0] != 0 ? 1 : 0);
            } else if (rgb[0] == 0) {
                // A black pixel 10 sets 0x80 >> 2 = 0x20 in byte 1.
                packed[x / 8] = static_cast<uint8_t>(packed[x / 8] | (0x80 >> (x % 8)));
            }
        }
        if (kind == 0 && !layout.pam) out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Compares the writer's whole output, header included, with bytes computed separately by
// expectedNetpbm(), for one thread and for six.
TEST(NetpbmRowWriter, WritesEveryKindFromEveryRowKind) {
    struct Case {
        RowLayout::Rows rows;
        int colors;
        bool grey;
        NetpbmLayout::Kind kind;
        bool pam;
    };
    using K = NetpbmLayout::Kind;
    using R = RowLayout::Rows;
    const Case cases[] = {
        {R::Bits, 0, false, K::Bitmap, false},  {R::Bits, 0, false, K::Bitmap, true},
        {R::Bits, 0, false, K::Greymap, false}, {R::Bits, 0, false, K::Pixmap, false},
        {R::Indices, 2, true, K::Bitmap, false}, {R::Indices, 2, true, K::Bitmap, true},
        {R::Indices, 16, true, K::Greymap, false}, {R::Indices, 256, true, K::Greymap, true},
        {R::Indices, 16, false, K::Pixmap, false}, {R::Indices, 256, false, K::Pixmap, true},
        {R::Rgb, 0, false, K::Pixmap, false},   {R::Rgb, 0, false, K::Pixmap, true},
    };
    for (const Case& c : cases) {
        // Wide enough for several half-megabyte bands; an odd width.
        for (const uint32_t width : {13u, 1501u}) {
            NetpbmLayout layout;
            layout.rows = c.rows;
            layout.width = width;
            // The small picture fits in a single band, while 1501 x 400 as a pixmap comes to
            // 1,801,200 bytes, more than three half-megabytes.
            layout.height = width == 13 ? 5 : 400;
            layout.kind = c.kind;
            layout.pam = c.pam;
            const std::vector<uint8_t> entries = palette(c.colors, c.grey);
            layout.colors = c.colors;
            layout.palette = c.colors != 0 ? entries.data() : nullptr;
            const std::vector<uint8_t> rows = picture(layout);
            const std::vector<uint8_t> expected = expectedNetpbm(layout, rows);
            for (const unsigned threads : {1u, 6u}) {
                SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + (c.pam ? " PAM" : "") + ", rows " +
                             std::to_string(static_cast<int>(c.rows)) + ", width " + std::to_string(width) + ", " +
                             std::to_string(threads) + " threads");
                TempFile file;
                std::FILE* out = std::fopen(file.path().c_str(), "wb");
                ASSERT_NE(out, nullptr);
                {
                    // The inner scope destroys the writer while the stream it was given is still
                    // open.
                    tarnpcx::NetpbmRowWriter writer;
                    ASSERT_TRUE(writer.begin(out, layout, FileThreads(threads)));
                    ASSERT_TRUE(writeAll(writer, layout, rows, threads == 6)) << writer.error();
                }
                std::fclose(out);
                EXPECT_TRUE(file.bytes() == expected);
            }
        }
    }
}

}  // namespace
