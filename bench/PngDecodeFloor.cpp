// The floor of writing PCX from a PNG: libspng alone decoding the file row
// by row, as tarnpcx reads it, into one reused row. Prints the best of N
// runs in milliseconds.
#include <spng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(argv[1], "rb");
        if (file == nullptr) return 1;
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_file(ctx, file);
        spng_ihdr ihdr{};
        std::size_t bytes = 0;
        if (spng_get_ihdr(ctx, &ihdr) != 0 || spng_decoded_image_size(ctx, SPNG_FMT_PNG, &bytes) != 0) return 1;
        std::vector<unsigned char> row(bytes / ihdr.height);
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
        while (spng_decode_row(ctx, row.data(), row.size()) == 0) {
        }
        spng_ctx_free(ctx);
        std::fclose(file);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = ms < best ? ms : best;
    }
    std::printf("%.1f\n", best);
    return 0;
}
