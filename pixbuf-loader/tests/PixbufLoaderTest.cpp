// The loader as GTK applications meet it: through the real GdkPixbuf, with
// a loaders cache of the built loader alone, compared with the tool.

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include "FixtureKinds.h"
#include "PixbufHarness.h"
#include "PcxWriter.h"
#include "SyntheticImages.h"

namespace fs = std::filesystem;
using namespace pixbuftest;

namespace {

// Collects or builds PCX and DCX files, loads them through GdkPixbuf whole and in pieces, and
// checks pixels, options, format names and errors. For good pictures the reference is the tool's
// own conversion, compared in expectLikeTheTool; hostile and truncated files are checked for a
// missing pixbuf and, when pushed in pieces, for the GError as well. The signature test applies
// the registered patterns by hand, and the last tests run outside programs on generated files.
// main has to set the environment before the tests run, because GdkPixbuf reads its module list
// once per process.
std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // With the error_code overload a folder that cannot be opened yields an empty range, so the
    // result is an empty list and not an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".pcx" || extension == ".PCX" || extension == ".dcx")) {
            paths.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting gives the same order on each run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every way of loading gives the tool's pixels and the header's dots per inch.
void expectLikeTheTool(const std::string& path, int page = 0) {
    SCOPED_TRACE(path);
    RgbPicture expected;
    std::string error;
    // A failed ASSERT returns from this helper alone, so a caller's loop still goes on to its next
    // file.
    ASSERT_TRUE(toolPicture(path, expected, error, page)) << error;
    int xDpi = 0, yDpi = 0;
    // Dots per inch count when both values are above 0; a header with 0 in either is expected to
    // give no x-dpi option.
    const bool hasDpi = toolDpi(path, xDpi, yDpi) && xDpi > 0 && yDpi > 0;
    for (const std::size_t way : everyWay()) {
        SCOPED_TRACE(wayName(way));
        // The page is passed to the tool but not to the loader, which has no way to be asked for
        // one.
        const Loaded loaded = load(path, way);
        ASSERT_NE(loaded.pixbuf, nullptr) << loaded.message;
        EXPECT_EQ(loaded.format, "pcx");
        EXPECT_EQ(describeDifference(pixelsOf(loaded.pixbuf.get()), expected), "");
        const gchar* x = gdk_pixbuf_get_option(loaded.pixbuf.get(), "x-dpi");
        const gchar* y = gdk_pixbuf_get_option(loaded.pixbuf.get(), "y-dpi");
        if (hasDpi) {
            ASSERT_NE(x, nullptr);
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(std::string(x), std::to_string(xDpi));
            EXPECT_EQ(std::string(y), std::to_string(yDpi));
        } else {
            EXPECT_EQ(x, nullptr);
        }
    }
}

TEST(PixbufLoader, SamplesLoadAsTheToolShowsThem) {
    const std::vector<std::string> samples = picturesIn(TARNPCX_SAMPLES_DIR);
    // A missing folder looks like an empty one, and without this check the loop would pass having
    // tested nothing.
    ASSERT_FALSE(samples.empty());
    for (const std::string& path : samples) {
        expectLikeTheTool(path);
    }
}

TEST(PixbufLoader, CorpusFilesLoadAsTheToolShowsThem) {
    const std::vector<std::string> files = picturesIn(TARNPCX_CORPUS_DIR);
    // Unlike the samples, the corpus may be absent, which skips the test and does not fail it.
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << TARNPCX_CORPUS_DIR;
    }
    int compared = 0;
    for (const std::string& path : files) {
        RgbPicture picture;
        std::string error;
        if (!toolPicture(path, picture, error)) {
            // What the tool refuses the loader refuses too, with a GError.
            const Loaded loaded = loadFile(path);
            EXPECT_EQ(loaded.pixbuf, nullptr) << path;
            continue;
        }
        expectLikeTheTool(path);
        ++compared;
    }
    // If the tool refused all the files, nothing would have been compared; this makes that a
    // failure.
    EXPECT_GT(compared, 0);
}

TEST(PixbufLoader, SyntheticKindsWithOddWidthsLoadAsTheToolShowsThem) {
    for (int k = 0; k < pcxwriter::kSyntheticKinds; ++k) {
        const auto kind = static_cast<pcxwriter::SyntheticKind>(k);
        // The size is 203 x 61. At one bit per pixel a line of 203 pixels fills 25 bytes and 3
        // bits of the next, so a reader that mishandles the partial byte would differ from the
        // tool.
        const std::string path = writeTemp(std::string(pcxwriter::syntheticKindName(kind)) + ".pcx",
                                           pcxwriter::syntheticPcx(kind, 203, 61, 7));
        expectLikeTheTool(path);
    }
}

TEST(PixbufLoader, FixtureKindsLoadAsTheToolShowsThem) {
    for (const fixturekinds::FixtureKind& kind : fixturekinds::fixtureKinds()) {
        if (kind.planes == 0) {
            continue;  // no pixels: refused below
        }
        const std::string path = writeTemp(std::string(kind.name) + ".pcx", fixturekinds::buildFixture(kind));
        expectLikeTheTool(path);
    }
}

// A scan line whose data is longer than the reader reads ahead (thousands
// of zero-length runs) makes it read past what has arrived; its rows are
// then decoded again once the file is whole, and come out the same.
TEST(PixbufLoader, LinesLongerThanTheReadAheadComeOutTheSame) {
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, 16, 4);
    std::vector<uint8_t> file = pcxwriter::writeHeader(spec);
    // A byte with its top two bits set is a run whose count is the low six bits, so 0xC0 means
    // zero copies of the byte after it. The 6000 pairs put 12000 bytes ahead of the first line's
    // data without producing a pixel.
    for (int i = 0; i < 6000; ++i) file.insert(file.end(), {0xC0, 0x00});
    for (int line = 0; line < 4; ++line) file.insert(file.end(), {static_cast<uint8_t>(0x35 * (line + 1)), 0x0F});
    expectLikeTheTool(writeTemp("long-line.pcx", file));
}

// A DCX container's first page, with the page count as an option.
TEST(PixbufLoader, DcxShowsItsFirstPageAndCountsItsPages) {
    // The pages differ in size as well as in kind, so showing the wrong one could not pass for the
    // first.
    const std::vector<uint8_t> first = pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Photo24, 77, 40, 3);
    const std::vector<uint8_t> second = pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Photo8, 50, 20, 4);
    const std::vector<uint8_t> third = pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Dithered1, 9, 9, 5);
    for (const auto& [name, pages] :
         std::vector<std::pair<std::string, std::vector<std::vector<uint8_t>>>>{
             {"three.dcx", {first, second, third}}, {"one.dcx", {second}}}) {
        const std::string path = writeTemp(name, pcxwriter::writeDcx(pages));
        // The tool numbers pages from 1 here, since 0 in toolPicture means that no page option is
        // given.
        expectLikeTheTool(path, 1);
        for (const std::size_t way : everyWay()) {
            const Loaded loaded = load(path, way);
            ASSERT_NE(loaded.pixbuf, nullptr) << loaded.message;
            const gchar* count = gdk_pixbuf_get_option(loaded.pixbuf.get(), "page-count");
            ASSERT_NE(count, nullptr);
            // The container with one page is expected to carry the option too, with the value "1".
            EXPECT_EQ(std::string(count), std::to_string(pages.size()));
        }
    }
}

// One malformed file with the error code expected for it; words need only be a part of the
// message.
struct Hostile {
    const char* name;
    std::vector<uint8_t> bytes;
    GdkPixbufError code;
    const char* words;  // what the message says
};

// Gives the header alone, with no scan lines, so a test that needs data appends its own.
std::vector<uint8_t> header(pcxwriter::PcxSpec spec) { return pcxwriter::writeHeader(spec); }

std::vector<Hostile> hostileFiles() {
    using pcxwriter::makeSpec;
    std::vector<Hostile> files;
    pcxwriter::PcxSpec huge = makeSpec(8, 3, 65535, 65535);
    // At three bytes a pixel this would take 65535 x 65535 x 3 = 12,884,508,675 bytes. The file
    // has no image data, so the refusal has to come from the header's dimensions.
    files.push_back({"huge24", header(huge), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "image too large: 65535 x 65535"});
    pcxwriter::PcxSpec tall = makeSpec(1, 1, 8, 30000);
    std::vector<uint8_t> tallFile = header(tall);
    // Zero bytes are literals in the run-length coding, and a line of 8 one-bit pixels needs one
    // byte, so 100 bytes make the 100 lines named in the message.
    tallFile.resize(tallFile.size() + 100, 0x00);
    files.push_back({"short", tallFile, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "damaged: short: the image data ends after 100 of 30000 scan lines"});
    std::vector<uint8_t> threeBits = header(makeSpec(8, 1, 4, 4));
    // Byte 3 of a PCX header holds the bits per pixel. It is changed after writing, so the rest of
    // the header still describes a 4 x 4 picture at 8 bits.
    threeBits[3] = 3;
    files.push_back({"three-bits", threeBits, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "unsupported layout: 3 bits x 1 plane"});
    pcxwriter::PcxSpec noTrailer = makeSpec(8, 1, 40, 30);
    noTrailer.trailer = false;
    std::vector<uint8_t> grain(40 * 30);
    // The step of 37 is odd, so the values run through all 256 before repeating: 0, 37, 74 and so
    // on, with 7 x 37 = 259 stored as 3. The image data is complete, which leaves the palette as
    // the thing missing.
    for (std::size_t i = 0; i < grain.size(); ++i) grain[i] = static_cast<uint8_t>(i * 37);
    files.push_back({"no-trailer", pcxwriter::writePcx(noTrailer, grain),
                     GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "256-colour palette missing"});
    std::vector<uint8_t> backwards = header(makeSpec(4, 1, 8, 8));
    backwards[4] = 9;  // Xmin 9, above Xmax 7
    files.push_back({"xmax-below-xmin", backwards, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "header invalid: Xmax"});
    // At 8 bits and one plane, 100 pixels need 100 bytes, while the last argument declares 50.
    files.push_back({"short-lines", header(makeSpec(8, 1, 100, 2, 50)), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "bytes per line 50 is short for the width (100 needed)"});
    std::vector<uint8_t> zeroPlanes = header(makeSpec(1, 0, 8, 8, 2));
    // The 64 bytes of data keep the file from ending right after the header, so the error is about
    // the planes and not about a short file.
    zeroPlanes.resize(zeroPlanes.size() + 64, 0);
    files.push_back({"zero-planes", zeroPlanes, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "holds no pixels"});
    // After the four magic bytes comes a little-endian page offset, 00 10 00 00, which is 4096,
    // and then the zero that ends the list. The file is 12 bytes long, so that page starts beyond
    // its end.
    std::vector<uint8_t> outside = {0xB1, 0x68, 0xDE, 0x3A, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0};
    files.push_back({"dcx-page-outside", outside, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "lies outside the file"});
    // The list's closing zero comes directly after the magic, so there is no first page.
    std::vector<uint8_t> empty = {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0};
    files.push_back({"dcx-no-pages", empty, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "DCX container holds no pages"});
    // A newline is 0x0A, the first byte of a PCX file. The third byte, where PCX keeps its
    // encoding, is 'e', which is 101 as in the message.
    std::vector<uint8_t> text = {'\n', 'h', 'e', 'l', 'l', 'o', '\n'};
    files.push_back({"text", text, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "header invalid: encoding 101"});
    return files;
}

TEST(PixbufLoader, HostileFilesGiveAGErrorInCheckWords) {
    for (const Hostile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{0}}) {
            SCOPED_TRACE(wayName(piece));
            // Naming the type skips GdkPixbuf's detection. Otherwise a file such as the text one
            // could be turned away before the loader had a chance to report its own error.
            const Loaded loaded = loadInPieces(file.bytes, piece, "pcx");
            EXPECT_EQ(loaded.pixbuf, nullptr);
            EXPECT_EQ(loaded.domain, GDK_PIXBUF_ERROR);
            EXPECT_EQ(loaded.code, file.code);
            EXPECT_NE(loaded.message.find(file.words), std::string::npos) << loaded.message;
        }
    }
}

// Each fixture kind cut at every eighth of its length: a GError, never a picture.
TEST(PixbufLoader, TruncatedFilesGiveAGError) {
    std::vector<std::vector<uint8_t>> files;
    for (const fixturekinds::FixtureKind& kind : fixturekinds::fixtureKinds()) {
        // Kinds without planes are included as well; they hold no pixels, so their cut forms must
        // fail like the others.
        files.push_back(fixturekinds::buildFixture(kind));
    }
    // A DCX container cut anywhere cuts its only page.
    files.push_back(pcxwriter::writeDcx({*std::max_element(
        files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); })}));
    for (const std::vector<uint8_t>& whole : files) {
        for (int eighth = 1; eighth < 8; ++eighth) {
            // The division rounds down, so 100 bytes cut at one eighth leave 12. With at most
            // seven eighths kept, the cut is shorter than any whole file that is not empty.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * eighth / 8));
            SCOPED_TRACE(std::to_string(eighth) + "/8 of " + std::to_string(whole.size()) + " bytes");
            for (const std::size_t piece : {std::size_t{7}, std::size_t{0}}) {
                const Loaded loaded = loadInPieces(cut, piece, "pcx");
                EXPECT_EQ(loaded.pixbuf, nullptr);
                EXPECT_EQ(loaded.domain, GDK_PIXBUF_ERROR);
                EXPECT_TRUE(loaded.code == GDK_PIXBUF_ERROR_CORRUPT_IMAGE ||
                            loaded.code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE)
                    << loaded.message;
            }
            // Here GdkPixbuf detects the format itself and may refuse the file before a loader
            // sees it, so the test asks just for a missing pixbuf and not for a particular code.
            const Loaded fromFile = loadFile(writeTemp("cut.pcx", cut));
            EXPECT_EQ(fromFile.pixbuf, nullptr);
        }
    }
}

// GdkPixbuf's own matching rules for a signature pattern.
bool matches(const GdkPixbufModulePattern& pattern, const std::vector<uint8_t>& bytes) {
    // The prefix is a C string, so its length stops at the first zero byte. A pattern that wants a
    // zero in the file needs the mask 'z' over some non-zero prefix byte.
    const std::size_t length = std::strlen(pattern.prefix);
    if (bytes.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // Without a mask each byte has to equal the prefix.
        const char m = pattern.mask != nullptr ? pattern.mask[i] : ' ';
        const uint8_t b = bytes[i];
        // A space asks for the same byte, '!' for a different one, 'z' for zero and 'n' for
        // anything but zero. Another mask character, such as 'x', meets none of these conditions
        // and lets any byte through.
        if ((m == ' ' && b != static_cast<uint8_t>(pattern.prefix[i])) ||
            (m == '!' && b == static_cast<uint8_t>(pattern.prefix[i])) || (m == 'z' && b != 0) ||
            (m == 'n' && b == 0)) {
            return false;
        }
    }
    return true;
}

// Returns null if no format of that name is registered. Freeing the list leaves the formats alone,
// as GdkPixbuf owns them, so the pointer stays usable after this returns.
GdkPixbufFormat* pcxFormat() {
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* found = nullptr;
    for (GSList* f = formats; f != nullptr; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::string(name) == "pcx") {
            found = format;
        }
        g_free(name);
    }
    g_slist_free(formats);
    return found;
}

bool anyPatternMatches(const std::vector<uint8_t>& bytes) {
    GdkPixbufFormat* format = pcxFormat();
    // The signature array has no length; an entry with a null prefix ends it. The format is used
    // without a null check, so callers first make sure that pcxFormat finds one.
    for (const GdkPixbufModulePattern* p = format->signature; p->prefix != nullptr; ++p) {
        if (matches(*p, bytes)) {
            return true;
        }
    }
    return false;
}

TEST(PixbufLoader, SignatureTakesEveryFileTheModuleOpensAndNoText) {
    GdkPixbufFormat* format = pcxFormat();
    ASSERT_NE(format, nullptr);
    gchar** mimeTypes = gdk_pixbuf_format_get_mime_types(format);
    // The strings are copied into the vector before the array that owns them is freed.
    std::vector<std::string> mimes(mimeTypes, mimeTypes + g_strv_length(mimeTypes));
    g_strfreev(mimeTypes);
    EXPECT_EQ(mimes, (std::vector<std::string>{"image/vnd.zbrush.pcx", "image/x-pcx", "image/x-dcx"}));

    std::vector<std::vector<uint8_t>> files;
    for (const fixturekinds::FixtureKind& kind : fixturekinds::fixtureKinds()) {
        files.push_back(fixturekinds::buildFixture(kind));
    }
    for (const std::string& path : picturesIn(TARNPCX_SAMPLES_DIR)) files.push_back(fileBytes(path));
    for (const std::string& path : picturesIn(TARNPCX_CORPUS_DIR)) {
        RgbPicture picture;
        std::string error;
        // Corpus files the tool cannot read are left out, since the signature is not required to
        // accept them.
        if (toolPicture(path, picture, error)) {
            files.push_back(fileBytes(path));
        }
    }
    // Wrapping one file as DCX adds a container even when the samples and corpus have none.
    files.push_back(pcxwriter::writeDcx({files.front()}));
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(anyPatternMatches(files[i])) << "file " << i;
    }
    // These all begin with the newline that is also PCX's first byte. The last goes on with
    // version 5, encoding 1 and 8 bits, as a real header would, so only the spaces after them can
    // give it away. Its length of 4 is passed explicitly.
    const std::vector<std::string> texts = {"\nhello\n", "\n\n\n\n", "\n\t- item\n", "\n\x01\x01\x01 not really\n",
                                            std::string("\n\x05\x01\x08", 4) + std::string(100, ' ')};
    for (const std::string& text : texts) {
        EXPECT_FALSE(anyPatternMatches(std::vector<uint8_t>(text.begin(), text.end()))) << text;
    }
    // Through GdkPixbuf's own sniffing, a text file is not taken as PCX.
    const Loaded loaded = loadInPieces(std::vector<uint8_t>(texts[0].begin(), texts[0].end()), 0);
    EXPECT_EQ(loaded.pixbuf, nullptr);
    EXPECT_NE(loaded.format, "pcx");
}

// The size request of gdk_pixbuf_loader_set_size, and progressive rows.
TEST(PixbufLoader, HonoursTheSizeRequestAndUpdatesRowsAsTheyArrive) {
    const std::vector<uint8_t> photo = pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Photo24, 301, 400, 2);
    // 301 x 400 does not halve evenly, so 150 x 200 changes the proportions slightly. The loader
    // is expected to return exactly the requested size and not one fitted to the aspect.
    const Loaded halved = loadInPieces(photo, 4096, "", 150, 200);
    ASSERT_NE(halved.pixbuf, nullptr) << halved.message;
    EXPECT_EQ(gdk_pixbuf_get_width(halved.pixbuf.get()), 150);
    EXPECT_EQ(gdk_pixbuf_get_height(halved.pixbuf.get()), 200);
    EXPECT_TRUE(halved.prepared);
    // A 24-bit picture shows its rows as they come (GdkPixbufLoader reports
    // them only when it does not scale)...
    const Loaded whole = loadInPieces(photo, 4096, "");
    ASSERT_NE(whole.pixbuf, nullptr) << whole.message;
    // More than 100 rows shows that decoding keeps pace with the 4096-byte pieces; fewer than 400
    // shows that some rows were still waiting when the loader was closed.
    EXPECT_GT(whole.rowsUpdatedBeforeClose, 100);
    EXPECT_LT(whole.rowsUpdatedBeforeClose, 400);
    // ...an 8-bit one only with its colours, which end the file.
    const Loaded eight =
        loadInPieces(pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Photo8, 301, 400, 2), 4096, "");
    ASSERT_NE(eight.pixbuf, nullptr) << eight.message;
    EXPECT_EQ(eight.rowsUpdatedBeforeClose, 0);

    int width = 0, height = 0;
    const std::string path = writeTemp("photo.pcx", photo);
    // This asks for the size without loading a pixbuf, so the dimensions must also come out right
    // from the information path.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(width, 301);
    EXPECT_EQ(height, 400);
}

TEST(PixbufLoader, ThumbnailerWritesThumbnailsOfTheRightAspect) {
    const std::string thumbnailer = "gdk-pixbuf-thumbnailer";
    // command -v exits with a non-zero status when the program is not on the path.
    if (std::system(("command -v " + thumbnailer + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "gdk-pixbuf-thumbnailer is not installed (Debian: libgdk-pixbuf2.0-bin)";
    }
    const std::vector<uint8_t> wide = pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Screenshot8, 400, 200, 1);
    const std::vector<uint8_t> tall = pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Planar4, 100, 300, 1);
    // Both are fitted into 128 x 128. 400 x 200 scales by 0.32 to 128 x 64, and 100 x 300 by about
    // 0.427 to 42.7 x 128. The DCX holds the tall picture first, so a thumbnail of its second page
    // would come out 128 x 64 and fail.
    for (const auto& [name, bytes, w, h] : std::vector<std::tuple<std::string, std::vector<uint8_t>, int, int>>{
             {"wide.pcx", wide, 128, 64}, {"tall.dcx", pcxwriter::writeDcx({tall, wide}), 43, 128}}) {
        SCOPED_TRACE(name);
        const std::string in = writeTemp(name, bytes);
        const std::string out = tempDir() + "/" + name + ".png";
        // The environment macro is a string literal joined to "env " by the compiler, so its
        // settings apply to the thumbnailer's process and not to this one.
        ASSERT_EQ(std::system(("env " TARNPCX_PIXBUF_CHILD_ENV " " + thumbnailer + " -s 128 '" + in + "' '" + out + "'")
                                  .c_str()),
                  0);
        const Loaded thumbnail = loadFile(out);
        ASSERT_NE(thumbnail.pixbuf, nullptr) << thumbnail.message;
        EXPECT_EQ(thumbnail.format, "png");
        // One pixel of tolerance allows for a different rounding of 42.7.
        EXPECT_NEAR(gdk_pixbuf_get_width(thumbnail.pixbuf.get()), w, 1);
        EXPECT_NEAR(gdk_pixbuf_get_height(thumbnail.pixbuf.get()), h, 1);
    }
}

// An image viewer on a virtual screen shows the picture's colours.
TEST(PixbufLoader, ImageViewerShowsThePicture) {
    if (std::string(TARNPCX_PIXBUF_CHILD_ENV).find("LD_PRELOAD") != std::string::npos) {
        GTEST_SKIP() << "eog shows no window with the AddressSanitizer runtime preloaded; the loader's own "
                        "tests run under it in this process";
    }
    for (const char* program : {"xvfb-run", "eog", "import"}) {
        if (std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << program << " is not installed (Debian: xvfb, eog, imagemagick)";
        }
    }
    // One colour no desktop draws, over most of a window of 320 x 240.
    const uint8_t colour[3] = {0x2A, 0x9D, 0x5B};
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 320 * 240; ++i) pixels.insert(pixels.end(), colour, colour + 3);
    const std::string path = writeTemp("viewer.pcx", pcxwriter::writePcx(pcxwriter::makeSpec(8, 3, 320, 240), pixels));
    std::string output;
    // The script receives 320 x 240 / 2 = 38400 as its count, half of the picture's 76800 pixels.
    const std::string command = std::string("bash '") + TARNPCX_EOG_SCRIPT + "' '" + path + "' 2A9D5B " +
                                std::to_string(320 * 240 / 2) + " '" + tempDir() + "/eog' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // pclose gives the raw wait status, which is 0 only when the shell exited normally with status
    // 0. The output has been read to its end by then, so it can be shown on failure.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
}

}  // namespace

int main(int argc, char** argv) {
    // Before GdkPixbuf reads any cache: the built loader's, and the DCX type.
    setenv("GDK_PIXBUF_MODULE_FILE", TARNPCX_PIXBUF_LOADER_CACHE, 1);
    // An unset or empty variable stands for the standard directories. They have to be spelled out
    // once a directory is put in front, or the system's own MIME data would no longer be found.
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    setenv("XDG_DATA_DIRS",
           (std::string(TARNPCX_PIXBUF_DATA_DIR) + ":" +
            (dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share"))
               .c_str(),
           1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(tempDir(), ec);
    return result;
}
