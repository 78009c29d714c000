/*
 * Builds and checks 512-byte probe markers: a 16-byte head, the sector number at byte 16, the tag
 * at byte 24, and from byte 32 on words generated from a seed made of both. Checking rebuilds the
 * marker for the number found and compares all 512 bytes.
 */
#include "device/probe_marker.h"

#include <cstring>

namespace device {

namespace {

// Fifteen characters plus the terminating zero fill all 16 bytes, so the zero is part of the head.
constexpr char kHead[16] = "capacity marker";
constexpr std::size_t kSectorAt = 16, kTagAt = 24, kFillAt = 32;

// Little-endian: the value 0x0102 is stored as 02 01 followed by six zero bytes.
void Put64(BYTE* at, std::uint64_t value) {
    for (int byte = 0; byte < 8; ++byte)
        at[byte] = static_cast<BYTE>(value >> (8 * byte));
}

std::uint64_t Get64(const BYTE* at) {
    std::uint64_t value = 0;
    for (int byte = 0; byte < 8; ++byte)
        value |= std::uint64_t{at[byte]} << (8 * byte);
    return value;
}

// SplitMix64: each step gives 8 well-mixed bytes from a 64-bit seed.
std::uint64_t NextMixed(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

void MakeProbeMarker(DWORD sector, std::uint64_t tag, BYTE* out) {
    std::memcpy(out, kHead, sizeof kHead);
    Put64(out + kSectorAt, sector);
    Put64(out + kTagAt, tag);
    // The sector fills both halves of the seed, so within one tag each sector gets different fill
    // bytes.
    std::uint64_t state = tag ^ (std::uint64_t{sector} << 32 | sector);
    for (std::size_t at = kFillAt; at < engine::kSectorSize; at += 8)
        Put64(out + at, NextMixed(state));
}

std::optional<DWORD> ProbeMarkerSector(const BYTE* sectorBytes, std::uint64_t tag) {
    // The head and tag are tested first, so only a likely marker pays for the full rebuild.
    if (std::memcmp(sectorBytes, kHead, sizeof kHead) != 0 || Get64(sectorBytes + kTagAt) != tag)
        return std::nullopt;
    const std::uint64_t sector = Get64(sectorBytes + kSectorAt);
    // A number wider than 32 bits cannot come from MakeProbeMarker, and the cast below would drop
    // its high bits.
    if (sector > 0xFFFFFFFFull)
        return std::nullopt;
    BYTE expected[engine::kSectorSize];
    MakeProbeMarker(static_cast<DWORD>(sector), tag, expected);
    if (std::memcmp(sectorBytes, expected, engine::kSectorSize) != 0)
        return std::nullopt;
    return static_cast<DWORD>(sector);
}

} // namespace device
