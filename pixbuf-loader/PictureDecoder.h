#ifndef TARNPCX_PIXBUF_LOADER_PICTURE_DECODER_H
#define TARNPCX_PIXBUF_LOADER_PICTURE_DECODER_H

// A PCX picture, or a DCX container's first page, decoded to RGB rows from
// bytes that arrive in pieces of any size, through the reader module as
// any host reads it. Knows nothing of GdkPixbuf: its target gives the rows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImageSession.h"
#include "PcxFileFacts.h"
#include "PcxHeader.h"
#include "ScanLineWalk.h"
#include "TarnFileAnalyzer.h"

namespace pixbufloader {

enum class Failure {
    None,
    UnknownType,  // not PCX or DCX
    Corrupt,      // refused or damaged, in check's words
    NoMemory,     // too large to hold, or an allocation failed
    Stopped,      // the target asked for no picture
};

struct PictureFacts {
    int32_t width = 0;
    int32_t height = 0;
    int32_t xDpi = 0;  // the header's, 0 when not set
    int32_t yDpi = 0;
    int32_t pages = 0;  // of a DCX container; 0 for a PCX file
};

// Where the decoded rows go: RGB, three bytes a pixel.
class PictureTarget {
public:
    virtual ~PictureTarget() = default;
    // The header is read: false, with `failure` and `error` set, for a
    // picture the target cannot hold, before any of its data.
    virtual bool fits(const PictureFacts& facts, Failure& failure, std::string& error) = 0;
    // The rows can start: the rows to fill, `rowStride` bytes apart, or null
    // with `failure` and `error` set.
    virtual uint8_t* prepare(const PictureFacts& facts, std::size_t& rowStride, Failure& failure,
                             std::string& error) = 0;
    // Rows first .. first + count - 1 are final.
    virtual void rowsDone(int32_t first, int32_t count) = 0;
};

class PageStream;

class PictureDecoder {
public:
    PictureDecoder(TarnFileAnalyzer& analyzer, PictureTarget& target);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Room for a file of this many bytes, when its size is known.
    void reserve(std::size_t bytes);
    // The next bytes of the file; false once it has failed.
    bool feed(const uint8_t* data, std::size_t count);
    // The file has ended: false unless the whole picture was delivered.
    bool finish();

    Failure failure() const { return failure_; }
    const std::string& error() const { return error_; }

private:
    enum class Stage { Container, Header, Rows, Done, Failed };

    bool advance(bool final);
    bool readContainer(bool final);
    bool readHeader(bool final);
    bool startRows(bool exact);
    bool decodeRows(bool final);
    bool finishRows();
    bool restartExact();
    bool fail(Failure failure, std::string error);
    void walkData();
    std::string checkData(bool final) const;
    int64_t pageAvailable() const;
    int64_t pageLength() const;
    hostkit::FileFacts pageFacts() const;
    void convertRow(const uint8_t* row, uint8_t* out) const;
    void buildTables();

    TarnFileAnalyzer& analyzer_;
    PictureTarget& target_;
    Stage stage_ = Stage::Container;
    Failure failure_ = Failure::None;
    std::string error_;
    std::vector<uint8_t> bytes_;  // the file so far

    int64_t pageOffset_ = 0;
    int64_t pageEnd_ = -1;  // -1: the end of the file
    PictureFacts facts_;
    PcxHeader header_{};
    bool eightBit_ = false;

    std::unique_ptr<PageStream> stream_;
    hostkit::ImageSession session_;  // after the stream: the reader closes it
    bool exact_ = false;             // the reader sees the page's true size
    enum class Colours { Mono, Indexed, Rgb } colours_ = Colours::Rgb;
    const uint8_t* palette_ = nullptr;  // 256 entries, for Indexed
    uint8_t paletteCopy_[768] = {};
    uint32_t palette32_[256] = {};      // each entry's red, green, blue in its first three bytes
    uint8_t monoTable_[256][24] = {};   // a byte's eight pixels as RGB
    std::vector<uint8_t> row_;
    uint8_t* pixels_ = nullptr;
    std::size_t rowStride_ = 0;
    int32_t rowsDone_ = 0;
    int64_t lookahead_ = 0;

    hostkit::ScanLineWalk lines_{0, 0};
    hostkit::RunLengthWalk decoded_;
    int64_t walked_ = 0;  // page bytes of image data fed to the walks
};

}  // namespace pixbufloader

#endif
