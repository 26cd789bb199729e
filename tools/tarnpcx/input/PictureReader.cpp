// Which picture a file holds, and the reader that opens it: PNG through
// libspng (PngPictureReader.cpp), netpbm through libnetpbm
// (NetpbmPictureReader.cpp).

#include "input/PictureReader.h"

#include <cstring>

#include "input/InputFile.h"
#include "input/PictureInput.h"

namespace tarnpcx {

// Tells a picture's kind from its first bytes and hands the input to the matching reader.
// PictureReader::open reads up to 8 bytes at offset 0, pictureFormatOf classifies them, and the
// chosen opening returns the reader or null with `error` set. A short input leaves zeros in the
// head, and the byte count keeps those from being compared.
PictureFormat pictureFormatOf(const uint8_t* head, std::size_t count) {
    if (count >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
        return PictureFormat::Png;
    }
    if (count >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') {
        return PictureFormat::Netpbm;
    }
    return PictureFormat::None;
}

int samplesPerPixel(PictureSamples samples) {
    switch (samples) {
        case PictureSamples::Indexed:
        case PictureSamples::Grey: return 1;
        case PictureSamples::GreyAlpha: return 2;
        case PictureSamples::Rgb: return 3;
        case PictureSamples::RgbAlpha: return 4;
    }
    // Reached only by a value outside the enum, as the switch covers each named one.
    return 1;
}

std::unique_ptr<PictureReader> PictureReader::open(const InputFile& input, std::string& error) {
    uint8_t head[8] = {};
    const std::size_t got = input.readAt(0, head, sizeof head, &error);
#if !TARNPCX_HAVE_PICTURES
    if (pictureFormatOf(head, got) != PictureFormat::None) {
        error = "this build of tarnpcx reads no PNG or netpbm pictures (it was built without libspng and libnetpbm)";
        return nullptr;
    }
#else
    switch (pictureFormatOf(head, got)) {
        case PictureFormat::Png: return openPngPicture(input, error);
        case PictureFormat::Netpbm: return openNetpbmPicture(input, error);
        case PictureFormat::None: break;
    }
#endif
    // Text already in `error` is kept, so a caller must pass it in empty to get this message.
    if (error.empty()) error = "not a PNG or netpbm picture";
    return nullptr;
}

}  // namespace tarnpcx
