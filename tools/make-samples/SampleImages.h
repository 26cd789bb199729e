#ifndef TARNPCX_TOOLS_SAMPLE_IMAGES_H
#define TARNPCX_TOOLS_SAMPLE_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "PcxWriter.h"

// The project's own sample PCX files, one of each layout the reader takes,
// as the pixels they hold and the layout they are stored in.
namespace samples {

struct SampleImage {
    std::string name;         // file name without ".pcx"
    std::string description;  // one line for people
    pcxwriter::PcxSpec spec;
    // Colour indices, or red-green-blue triples for 24-bit.
    std::vector<uint8_t> pixels;
    // The colours the indices select, red-green-blue; empty for
    // monochrome and 24-bit.
    std::vector<uint8_t> palette;

    std::vector<uint8_t> fileBytes() const { return pcxwriter::writePcx(spec, pixels); }
};

const std::vector<SampleImage>& sampleImages();

}  // namespace samples

#endif
