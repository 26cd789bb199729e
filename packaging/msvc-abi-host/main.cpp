// A host as a program built with the MSVC C++ ABI sees the module: no C
// runtime, no host/ headers. The interfaces are declared here afresh in
// interface order, with virtual destructors and a record returned by value,
// so the MSVC layout rules (one deleting-destructor slot, hidden result
// pointer for member functions, thiscall on x86) decide where each call
// lands. It loads tarnpcxrd70.dll from its own folder, drives every
// operation a host can reach on two images it builds in memory, prints one
// line per check and exits with the number of failed checks.
#include <stddef.h>
#include <stdint.h>

// ---- the few kernel32 calls it needs

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, uint32_t count, uint32_t* written,
                                              void* overlapped);
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
// noreturn is what lets _purecall, declared to give an int, end without a return statement.
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);
}

// ---- what the compiler may call without a C runtime

extern "C" {
// Volatile stores keep the compiler from turning these loops into calls to themselves.
void* memset(void* target, int value, size_t count) {
    volatile unsigned char* out = static_cast<unsigned char*>(target);
    while (count-- > 0) *out++ = static_cast<unsigned char>(value);
    return target;
}
void* memcpy(void* target, const void* source, size_t count) {
    volatile unsigned char* out = static_cast<unsigned char*>(target);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    while (count-- > 0) *out++ = *in++;
    return target;
}
// Runs when a pure virtual slot is called; exit code 100 sets this apart from the 101 of operator
// delete.
int _purecall() { ExitProcess(100); }
}
// The deleting destructors of the host's own stream classes refer to these;
// the streams live on the stack, so they are never called.
void operator delete(void*) noexcept { ExitProcess(101); }
// The sized form, for compilers that pass the object's size along with the pointer.
void operator delete(void*, size_t) noexcept { ExitProcess(101); }

// ---- the interfaces, in interface order

class TarnStream {
public:
    virtual ~TarnStream() {}                             // 1
    virtual int32_t hostOperation2() { return 0; }       // 2-6: never called by the module
    virtual int32_t hostOperation3() { return 0; }
    virtual int32_t hostOperation4() { return 0; }
    virtual int32_t hostOperation5() { return 0; }
    virtual int32_t hostOperation6() { return 0; }
    virtual int32_t open(int32_t mode) = 0;              // 7
    virtual int32_t query() = 0;                         // 8
    virtual int32_t read(void* buffer, int32_t count) = 0;  // 9
    virtual int32_t hostOperation10() { return 0; }      // 10
    virtual int32_t seek(int32_t offset, int32_t origin) = 0;  // 11
    virtual void notify() = 0;                           // 12
    virtual void close() = 0;                            // 13
};

// Eight bytes would fit in registers, but the MSVC ABI returns a record from a member function
// through a hidden pointer. That makes reserved16 a test of the calling convention as well as of
// the values.
struct TarnWordPair {
    int32_t first;
    int32_t second;
};

// A call finds its target by counting slots from the top, so inserting, removing or moving one
// method sends every later call to the wrong operation.
class TarnFileReader {
public:
    virtual ~TarnFileReader() {}                                    // 1
    virtual int32_t open(int32_t mode) = 0;                         // 2
    virtual void close() = 0;                                       // 3
    virtual int32_t hostQuery() = 0;                                // 4
    virtual void hostNotify() = 0;                                  // 5
    virtual int32_t reserved6() = 0;                                // 6
    virtual int32_t reserved7() = 0;                                // 7
    virtual int32_t reserved8(int32_t) = 0;                         // 8
    virtual int32_t readRow(int32_t rowIndex, uint8_t* buffer) = 0;     // 9
    virtual int32_t readStrip(int32_t stripIndex, uint8_t* buffer) = 0;  // 10
    // One cell carries either a number or a pointer, depending on the tag: 256 gives the width
    // itself, 279 the address of an int32_t.
    virtual int32_t getTag(int32_t tag, intptr_t* value) = 0;       // 11
    virtual int32_t reserved12(int32_t, int32_t) = 0;               // 12
    virtual int32_t reserved13(int32_t, int32_t, int32_t) = 0;      // 13
    virtual int32_t reserved14(int32_t, int32_t) = 0;               // 14
    virtual int32_t reserved15(int32_t) = 0;                        // 15
    virtual TarnWordPair reserved16() = 0;                          // 16
};

class TarnFileAnalyzer {
public:
    virtual ~TarnFileAnalyzer() {}                                          // 1
    virtual int32_t identify(TarnStream* stream, const char* formatName) = 0;  // 2
    virtual TarnFileReader* newReader(TarnStream* stream) = 0;             // 3
    virtual void* reserved4(int32_t) = 0;                                  // 4
    virtual const char* formatName() = 0;                                  // 5
    virtual int32_t reserved6() = 0;                                       // 6
    virtual const char* description() = 0;                                 // 7
    virtual const char* const* extensions() = 0;                           // 8
    virtual const char* copyright() = 0;                                   // 9
    virtual int32_t reserved10(int32_t, int32_t) = 0;                      // 10
    virtual int32_t reserved11(int32_t, int32_t) = 0;                      // 11
    virtual int32_t reserved12(int32_t, int32_t) = 0;                      // 12
    virtual int32_t reserved13(int32_t) = 0;                               // 13
    virtual int32_t reserved14(int32_t) = 0;                               // 14
};

typedef const char* (*IdentifyFn)(int32_t which);
typedef TarnFileAnalyzer* (*NewAnalyzerFn)();

namespace {

// ---- output and checks

void* out;
// Raised only by check; its final value becomes the exit code.
uint32_t failures;

size_t length(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Text must not be null. The terminator is not written, only the bytes before it.
void say(const char* text) {
    uint32_t written = 0;
    WriteFile(out, text, static_cast<uint32_t>(length(text)), &written, nullptr);
}

// 32 bits: 64-bit division would need a runtime helper on x86.
void sayNumber(uint32_t value) {
    // Ten digits for the largest value, 4294967295, and the terminator need 11 bytes, so 12 are
    // enough.
    char digits[12];
    char* p = digits + sizeof digits;
    *--p = 0;
    // Digits come out lowest first and are stored backwards: 305 writes 5, 0, 3 and p ends on the
    // 3. Testing after the first digit makes 0 print as "0".
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    say(p);
}

// Gives the condition back, so a caller can stop when later steps depend on it.
bool check(bool good, const char* what) {
    say(good ? "ok    " : "FAIL  ");
    say(what);
    say("\n");
    if (!good) ++failures;
    return good;
}

// Null equals only null. The loop stops at the first difference or at the end of a, so the last
// comparison is true only when both texts end together.
bool sameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// Null never matches. A text shorter than the prefix stops the loop at its own terminator, with
// prefix bytes still left, and gives false.
bool startsWith(const char* text, const char* prefix) {
    if (text == nullptr) return false;
    while (*prefix != 0 && *text == *prefix) ++text, ++prefix;
    return *prefix == 0;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// ---- a stream over bytes in memory that records what the module calls

enum Op { kOpen, kQuery, kRead, kSeek, kNotify, kClose, kUnused };
// One recorded call with its arguments; arguments a call lacks are 0. For kUnused, a holds the
// slot number.
struct Call {
    int32_t op, a, b;
};
// A nonzero value of the host's own, so that an answer passed on by the module can be told from
// the plain 0 of a reserved operation.
constexpr int32_t kQueryAnswer = 0x5157;

// Points at the caller's bytes without copying them, so they must outlive the stream. Each
// operation records itself before acting, and the checks then compare the record with the exact
// calls they expect.
class RecordingStream final : public TarnStream {
public:
    RecordingStream(const uint8_t* bytes, int32_t size) : bytes_(bytes), size_(size) {}

    // Operations the module should not call still leave a record, so a call that lands in a wrong
    // slot makes made() fail.
    int32_t hostOperation2() override { return note(kUnused, 2, 0); }
    int32_t hostOperation3() override { return note(kUnused, 3, 0); }
    int32_t hostOperation4() override { return note(kUnused, 4, 0); }
    int32_t hostOperation5() override { return note(kUnused, 5, 0); }
    int32_t hostOperation6() override { return note(kUnused, 6, 0); }
    int32_t open(int32_t mode) override {
        note(kOpen, mode, 0);
        position_ = 0;
        return 1;
    }
    int32_t query() override {
        note(kQuery, 0, 0);
        return kQueryAnswer;
    }
    int32_t read(void* buffer, int32_t count) override {
        note(kRead, count, 0);
        int32_t n = count < 0 ? 0 : count;
        // The position stays between 0 and size_, so the remainder is never negative and a read at
        // the end gives 0.
        if (n > size_ - position_) n = size_ - position_;
        memcpy(buffer, bytes_ + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int32_t hostOperation10() override { return note(kUnused, 10, 0); }
    int32_t seek(int32_t offset, int32_t origin) override {
        note(kSeek, offset, origin);
        int32_t target = (origin == 2 ? size_ : 0) + offset;
        // Clamped to the data, which keeps the remainder computed in read from going negative.
        position_ = target < 0 ? 0 : (target > size_ ? size_ : target);
        return position_;
    }
    void notify() override { note(kNotify, 0, 0); }
    void close() override { note(kClose, 0, 0); }

    int32_t callCount() const { return count_; }
    // Clears the record only; the read position stays where it was.
    void forget() { count_ = 0; }
    int32_t closes() const {
        int32_t n = 0;
        for (int32_t i = 0; i < count_; ++i) n += calls_[i].op == kClose;
        return n;
    }
    // True when the recorded calls are exactly these.
    bool made(const Call* expected, int32_t n) const {
        // Comparing the counts first means that an extra call fails the check even when the
        // expected ones all match.
        if (n != count_) return false;
        for (int32_t i = 0; i < n; ++i)
            if (calls_[i].op != expected[i].op || calls_[i].a != expected[i].a || calls_[i].b != expected[i].b)
                return false;
        return true;
    }

private:
    int32_t note(int32_t op, int32_t a, int32_t b) {
        // Calls beyond the 32nd are counted but not stored, so the total stays right while the
        // array is not overrun.
        if (count_ < kMaxCalls) calls_[count_] = Call{op, a, b};
        ++count_;
        return 0;
    }

    static constexpr int32_t kMaxCalls = 32;
    const uint8_t* bytes_;
    int32_t size_;
    int32_t position_ = 0;
    int32_t count_ = 0;
    Call calls_[kMaxCalls] = {};
};

// ---- two small PCX images, built here, with every pixel known

constexpr int32_t kWidth8 = 9, kHeight8 = 4;    // 8 bits, 1 plane, version 5, trailer
constexpr int32_t kWidth24 = 5, kHeight24 = 3;  // 8 bits, 3 planes, version 3, line 6 bytes
// One byte more than the width, so that each plane line ends in a padding byte the reader has to
// drop.
constexpr int32_t kLine24 = 6;

// The first three pixels of each row are a run of a value that needs a run
// marker even alone; the rest differ from their neighbours.
uint8_t pixel8(int32_t x, int32_t y) {
    // The run value goes from 0xC5 to 0xC8 over the four rows, always at or above 0xC0. Later
    // pixels step by 53 modulo 256, so neighbours differ: row 0 goes on with 159, 212, 9.
    return static_cast<uint8_t>(x < 3 ? 0xC5 + y : (x * 53 + y * 17) & 0xFF);
}
uint8_t plane24(int32_t plane, int32_t x, int32_t y) {
    // A value easy to spot: if padding leaked into a decoded row, the comparison with expect24
    // would fail.
    if (x >= kWidth24) return 0xEE;  // padding beyond the width
    switch (plane) {
        case 0: return static_cast<uint8_t>(x * 40 + y);
        case 1: return static_cast<uint8_t>(200 - x * 10 - y);
        default: return ((x + y) & 1) ? 0xFF : 0x10;
    }
}
// Each part of an entry follows its own rule, so swapped or shifted colours show up: entry 10 is
// 10, 245, 5.
uint8_t paletteByte(int32_t i) {
    const int32_t entry = i / 3;
    switch (i % 3) {
        case 0: return static_cast<uint8_t>(entry);
        case 1: return static_cast<uint8_t>(255 - entry);
        default: return static_cast<uint8_t>(entry / 2);
    }
}

// size is both the length so far and the place where the next byte goes. The larger image takes
// 936 bytes, well within the 2048.
struct Image {
    uint8_t bytes[2048];
    int32_t size;
};
Image image8, image24;

// Low byte first: 300 is stored as 44, 1.
void put16(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Starts an image afresh: clears the 128 header bytes, fills in the fields and sets size so that
// the pixel data follows directly.
void header(Image& image, uint8_t version, int32_t width, int32_t height, int32_t planes, int32_t line) {
    memset(image.bytes, 0, 128);
    image.bytes[0] = 0x0A;
    image.bytes[1] = version;
    image.bytes[2] = 1;
    image.bytes[3] = 8;
    // The header holds the last column and row, not the counts: width 9 is stored as 8. The first
    // column and row stay 0 from the memset.
    put16(image.bytes + 8, width - 1);
    put16(image.bytes + 10, height - 1);
    image.bytes[65] = static_cast<uint8_t>(planes);
    // Bytes in one line of one plane, padding included: 6 for the 24-bit image that is 5 pixels
    // wide.
    put16(image.bytes + 66, line);
    image.size = 128;
}

// Run-length encodes one plane line onto the image.
void encode(Image& image, const uint8_t* line, int32_t count) {
    for (int32_t i = 0; i < count;) {
        // A run is at most 63 because the marker keeps its length in the low six bits, and it
        // never goes past this line.
        int32_t run = 1;
        while (i + run < count && line[i + run] == line[i] && run < 63) ++run;
        // A single byte of 0xC0 or more would read as a marker, so it gets a run of one: 212
        // becomes C1 D4, while 159 is stored bare. Three bytes of C5 become C3 C5.
        if (run > 1 || line[i] >= 0xC0) image.bytes[image.size++] = static_cast<uint8_t>(0xC0 | run);
        image.bytes[image.size++] = line[i];
        i += run;
    }
}

void buildImages() {
    uint8_t line[16];
    header(image8, 5, kWidth8, kHeight8, 1, kWidth8);
    for (int32_t y = 0; y < kHeight8; ++y) {
        for (int32_t x = 0; x < kWidth8; ++x) line[x] = pixel8(x, y);
        encode(image8, line, kWidth8);
    }
    // The marker and 768 table bytes make a trailer of 769 bytes, which is why the reader is
    // expected to seek to -769 from the end.
    image8.bytes[image8.size++] = 0x0C;
    for (int32_t i = 0; i < 768; ++i) image8.bytes[image8.size++] = paletteByte(i);

    // This image ends with its pixel data and has no trailer.
    header(image24, 3, kWidth24, kHeight24, 3, kLine24);
    for (int32_t y = 0; y < kHeight24; ++y)
        for (int32_t plane = 0; plane < 3; ++plane) {
            // Each row holds its three plane lines one after another, each encoded on its own with
            // its padding byte.
            for (int32_t x = 0; x < kLine24; ++x) line[x] = plane24(plane, x, y);
            encode(image24, line, kLine24);
        }
}

// ---- the checks

constexpr uint8_t kUntouched = 0xA5;
// Must hold the longest row plus the 8 marker bytes compared after it: 15 + 8 = 23 for the 24-bit
// image.
uint8_t rowBuffer[64];
uint8_t expectedRow[64];
// Needs room for the compressed data and at least one marker byte after it.
uint8_t stripBuffer[2048];

// Needs no stream, as it only asks for texts and reserved answers.
void checkAnalyzer(TarnFileAnalyzer* analyzer) {
    check(sameText(analyzer->formatName(), "PCX"), "formatName is \"PCX\"");
    check(sameText(analyzer->description(), "ZSoft PC Paintbrush Reader"), "description");
    const char* const* extensions = analyzer->extensions();
    check(extensions != nullptr && sameText(extensions[0], "pcx") && extensions[1] == nullptr,
          "extensions are \"pcx\" alone");
    check(startsWith(analyzer->copyright(), "tarnpcxrd "), "copyright names the module");
    check(analyzer->reserved4(7) == nullptr && analyzer->reserved6() == 0, "reserved 4 and 6");
    // The argument counts matter on x86, where the called function removes its own arguments: a
    // slot with a different count would unbalance the stack.
    check(analyzer->reserved10(1, 2) == 0 && analyzer->reserved11(3, 4) == 0 && analyzer->reserved12(5, 6) == 0 &&
              analyzer->reserved13(7) == 0 && analyzer->reserved14(8) == 0,
          "reserved 10 to 14");
}

void checkIdentify(TarnFileAnalyzer* analyzer) {
    RecordingStream stream(image8.bytes, image8.size);
    const Call fourBytes[] = {{kRead, 4, 0}};
    check(analyzer->identify(&stream, nullptr) == 2 && stream.made(fourBytes, 1),
          "identify(stream, null) is 2 after one 4-byte read");
    stream.forget();
    // The lower-case name must be refused before the stream is touched, since the module compares
    // names case-sensitively.
    check(analyzer->identify(&stream, "pcx") == 0 && stream.callCount() == 0,
          "identify(stream, \"pcx\") is 0 without a stream call");
    // A new stream, because the first one now stands at byte 4 and forget does not rewind it.
    RecordingStream again(image8.bytes, image8.size);
    check(analyzer->identify(&again, "PCX") == 2, "identify(stream, \"PCX\") is 2");
    // The other bytes match a valid header, so only the version can be the reason for the refusal.
    const uint8_t notPcx[4] = {0x0A, 0x04, 0x01, 0x08};
    RecordingStream other(notPcx, 4);
    check(analyzer->identify(&other, nullptr) == 0, "identify of version 4 is 0");
}

// Expects an open reader and empties the stream's record before and after, so that the caller's
// next count starts at 0.
void checkReserved(TarnFileReader* reader, RecordingStream& stream) {
    stream.forget();
    const Call relayed[] = {{kQuery, 0, 0}, {kNotify, 0, 0}};
    const int32_t answer = reader->hostQuery();
    reader->hostNotify();
    check(answer == kQueryAnswer && stream.made(relayed, 2), "hostQuery and hostNotify relay to the stream");
    check(reader->reserved6() == 0 && reader->reserved7() == 0 && reader->reserved8(9) == 0, "reserved 6 to 8");
    check(reader->reserved12(1, 2) == 0 && reader->reserved13(3, 4, 5) == 0 && reader->reserved14(6, 7) == 0 &&
              reader->reserved15(8) == 0,
          "reserved 12 to 15");
    // Primed with -1, so the two zeros can only come from the call.
    TarnWordPair record = {-1, -1};
    record = reader->reserved16();
    check(record.first == 0 && record.second == 0, "reserved 16 gives a record of two zero words");
    stream.forget();
}

// Primes the value first, so the caller can tell a tag that was filled in from one left alone.
int32_t tag(TarnFileReader* reader, int32_t which, intptr_t* value) {
    *value = -12345;
    return reader->getTag(which, value);
}

// Reads every row into a buffer primed with a marker byte and compares it,
// marker bytes after the row included, with what the builder put there.
bool rowsMatch(TarnFileReader* reader, int32_t height, int32_t rowSize, void (*expect)(int32_t y, uint8_t* row)) {
    // Both buffers start with the same marker bytes and expect fills in only the row itself, so
    // the bytes after it match only if the reader left them alone.
    for (int32_t y = 0; y < height; ++y) {
        memset(rowBuffer, kUntouched, sizeof rowBuffer);
        memset(expectedRow, kUntouched, sizeof expectedRow);
        expect(y, expectedRow);
        if (reader->readRow(y, rowBuffer) != 1) return false;
        // Takes in 8 bytes beyond the row: 17 bytes for the 9-byte rows of the 8-bit image.
        if (!sameBytes(rowBuffer, expectedRow, rowSize + 8)) return false;
    }
    return true;
}

void expect8(int32_t y, uint8_t* row) {
    for (int32_t x = 0; x < kWidth8; ++x) row[x] = pixel8(x, y);
}
void expect24(int32_t y, uint8_t* row) {
    // Turns planes into pixels: column 2 fills bytes 6, 7 and 8. Stopping at the width leaves out
    // the padding byte.
    for (int32_t x = 0; x < kWidth24; ++x)
        for (int32_t plane = 0; plane < 3; ++plane) row[3 * x + plane] = plane24(plane, x, y);
}

// Takes the 8-bit image through a reader's whole life: make, open, tags, rows, strip, rows again,
// close, delete. The order counts, because several checks rest on the record or position left by
// the step before.
void checkIndexed(TarnFileAnalyzer* analyzer) {
    RecordingStream stream(image8.bytes, image8.size);
    TarnFileReader* reader = analyzer->newReader(&stream);
    if (!check(reader != nullptr && stream.callCount() == 0, "newReader gives a reader without a stream call"))
        return;
    // Seeking to 0 from the end yields the size. The image has 936 bytes, so -769 from the end is
    // byte 167, where the trailer marker stands.
    const Call opening[] = {{kOpen, 0, 0},    {kRead, 128, 0}, {kSeek, 0, 2},    {kSeek, -769, 2},
                            {kRead, 1, 0},    {kRead, 768, 0}, {kNotify, 0, 0}};
    check(reader->open(0) == 1 && stream.made(opening, 7),
          "8-bit open(0) is 1: open, header, size, trailer marker and table, notify");
    stream.forget();
    check(reader->open(0) == 1 && stream.callCount() == 0, "a second open(0) is 1 without a stream call");
    checkReserved(reader, stream);

    // Takes off the 128-byte header and the 769-byte trailer: 936 - 897 leaves 39 bytes of
    // compressed rows.
    const int32_t dataSize = image8.size - 897;
    intptr_t value;
    check(tag(reader, 256, &value) == 1 && value == kWidth8, "tag 256 width");
    check(tag(reader, 257, &value) == 1 && value == kHeight8, "tag 257 height");
    check(tag(reader, 258, &value) == 1 && value == 8, "tag 258 bits per sample 8");
    check(tag(reader, 259, &value) == 1 && sameText(reinterpret_cast<const char*>(value), "ZSOFT PACKBITS"),
          "tag 259 compression \"ZSOFT PACKBITS\"");
    check(tag(reader, 262, &value) == 1 && value == 3, "tag 262 photometric 3");
    check(tag(reader, 277, &value) == 1 && value == 1, "tag 277 samples per pixel 1");
    // The value is an address here, so it is tested for null before being read through.
    check(tag(reader, 279, &value) == 1 && value != 0 && *reinterpret_cast<const int32_t*>(value) == dataSize,
          "tag 279 points at the data size");
    check(tag(reader, 320, &value) == 1 && value != 0 &&
              sameBytes(reinterpret_cast<const uint8_t*>(value), image8.bytes + image8.size - 768, 768),
          "tag 320 is the trailer's colour table");
    check(tag(reader, 16650, &value) == 1 && value == 1, "tag 16650 palette kind 1");
    // -12345 is what tag() put there, so finding it again shows that the reader wrote nothing.
    check(tag(reader, 278, &value) == 0 && value == -12345, "tag 278 unsupported, value untouched");
    // checkReserved left the record empty, so this count covers the tag calls alone.
    check(stream.callCount() == 0, "getTag makes no stream call");

    check(rowsMatch(reader, kHeight8, kWidth8, expect8), "8-bit rows, nothing written past them");
    memset(stripBuffer, kUntouched, sizeof stripBuffer);
    // The 39 bytes must equal the file from byte 128 on, and the byte after them must still hold
    // the marker.
    check(reader->readStrip(0, stripBuffer) == 1 && sameBytes(stripBuffer, image8.bytes + 128, dataSize) &&
              stripBuffer[dataSize] == kUntouched,
          "readStrip gives the compressed data, and only that");
    // Reading the strip moves the stream, so the reader has to return to the start of the pixel
    // data for row 0.
    check(rowsMatch(reader, kHeight8, kWidth8, expect8), "rows again from row 0 after the strip");

    stream.forget();
    reader->close();
    // The virtual destructor runs the module's own deleting code. The host's operator delete would
    // end the program with 101.
    delete reader;
    check(stream.closes() == 1 && stream.callCount() == 1, "close, then delete: the stream is closed once");
}

void checkRgb(TarnFileAnalyzer* analyzer) {
    RecordingStream stream(image24.bytes, image24.size);
    TarnFileReader* reader = analyzer->newReader(&stream);
    if (!check(reader != nullptr, "newReader for a 24-bit image")) return;
    // No trailer is looked for in this image; after the size comes a seek to byte 16 from the
    // start.
    const Call opening[] = {{kOpen, 0, 0}, {kRead, 128, 0}, {kSeek, 0, 2}, {kSeek, 16, 0}, {kNotify, 0, 0}};
    check(reader->open(0) == 1 && stream.made(opening, 5), "24-bit open(0) is 1: open, header, size, notify");
    intptr_t value;
    check(tag(reader, 258, &value) == 1 && value == 8, "24-bit tag 258 is 8");
    check(tag(reader, 262, &value) == 1 && value == 2, "24-bit tag 262 is 2");
    check(tag(reader, 277, &value) == 1 && value == 3, "24-bit tag 277 is 3");
    check(tag(reader, 279, &value) == 0, "24-bit tag 279 unsupported");
    const uint8_t lightBlue[3] = {0, 0, 255};
    // Entry 9 starts at byte 27 of the table, three bytes to an entry. This file carries no table
    // of its own.
    check(tag(reader, 320, &value) == 1 && value != 0 &&
              sameBytes(reinterpret_cast<const uint8_t*>(value) + 9 * 3, lightBlue, 3),
          "24-bit version 3 gets the built-in table");
    check(rowsMatch(reader, kHeight24, 3 * kWidth24, expect24), "24-bit rows interleaved");
    stream.forget();
    // Deleted without a close first, unlike in checkIndexed, so the destructor has to close the
    // stream itself.
    delete reader;
    check(stream.closes() == 1 && stream.callCount() == 1, "delete of an open reader closes the stream once");
}

}  // namespace

// Leaves only through ExitProcess, as there is no C runtime to turn a return into an exit code.
extern "C" void hostMain() {
    // Has to come first, because check and say write through this handle.
    out = GetStdHandle(static_cast<uint32_t>(-11));
    void* module = LoadLibraryA("tarnpcxrd70.dll");
    if (!check(module != nullptr, "load tarnpcxrd70.dll")) ExitProcess(1);
    IdentifyFn identify = reinterpret_cast<IdentifyFn>(GetProcAddress(module, "moduleIdentify"));
    NewAnalyzerFn newAnalyzer = reinterpret_cast<NewAnalyzerFn>(GetProcAddress(module, "newTarnFileAnalyzer"));
    // GetProcAddress takes a pointer value this small as an ordinal, not as the address of a name.
    check(reinterpret_cast<IdentifyFn>(GetProcAddress(module, reinterpret_cast<const char*>(1))) == identify &&
              reinterpret_cast<NewAnalyzerFn>(GetProcAddress(module, reinterpret_cast<const char*>(2))) ==
                  newAnalyzer,
          "exports at ordinals 1 and 2");
    if (!check(identify != nullptr && newAnalyzer != nullptr, "moduleIdentify and newTarnFileAnalyzer by name"))
        ExitProcess(1);
    check(sameText(identify(0), "TARN Image File Service"), "moduleIdentify(0)");
    check(sameText(identify(1), "TARN Image File Reader"), "moduleIdentify(1)");
    check(identify(2) == nullptr && identify(-1) == nullptr, "moduleIdentify(2) and (-1) are null");

    // Must run before the checks, since the streams point straight at these two images.
    buildImages();
    TarnFileAnalyzer* analyzer = newAnalyzer();
    if (check(analyzer != nullptr, "newTarnFileAnalyzer")) {
        checkAnalyzer(analyzer);
        checkIdentify(analyzer);
        checkIndexed(analyzer);
        checkRgb(analyzer);
        // Must come before FreeLibrary, which takes away the destructor's code.
        delete analyzer;
        // Printed outside check, to show that the delete came back.
        say("analyzer deleted\n");
    }
    FreeLibrary(module);
    say(failures == 0 ? "all checks passed\n" : "checks failed: ");
    if (failures != 0) {
        sayNumber(failures);
        say("\n");
    }
    // 0 means that everything passed.
    ExitProcess(failures);
}
