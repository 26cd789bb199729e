#ifndef TARNPCX_PLANTED_FAULT_H
#define TARNPCX_PLANTED_FAULT_H

// A known fault for the fuzzer to find, compiled into one kernel set's
// decoder only when a build asks for it (TARNPCX_PLANT_FAULT in CMake, which
// defines TARNPCX_PLANTED_FAULT for that set's source alone): a zero-length
// run whose value byte is 0x80 or more flips the lowest bit of the byte made
// just before it. Encoders that write zero-length runs value them 0, so it
// strikes only on input the fuzzer made; it shows that the fuzz stage
// notices a decoder that goes wrong only there, whichever set it is in.

#include <cstdint>

inline bool plantedFaultStrikes(uint8_t marker, uint8_t value) noexcept { return marker == 0xC0 && value >= 0x80; }

#endif
