// Writes the sample PCX files into the folder given: tarnpcx_make_samples samples
#include <cstdio>
#include <fstream>
#include <iostream>

#include "SampleImages.h"

// Returns 2 for wrong usage, 1 when a file cannot be written and 0 otherwise. The folder must
// already exist, because opening a file does not create it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    for (const samples::SampleImage& image : samples::sampleImages()) {
        const std::string path = std::string(argv[1]) + "/" + image.name + ".pcx";
        const std::vector<uint8_t> bytes = image.fileBytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing hands over buffered bytes before the check, and a failed open also shows up
        // here.
        if (!out.flush()) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
        std::cout << path << ": " << bytes.size() << " bytes, " << image.description << "\n";
    }
    return 0;
}
