/*
 * Reads an Android sparse image as the plain image it stands for. ReadHeader checks the file
 * header and puts reading back at the image's start. NextChunk reads each chunk header and checks
 * the size it gives against its type. Expand turns chunks into image bytes for Read and Skip: raw
 * bytes are copied or passed over, fill repeats a 4-byte value, and don't-care is zeros. Scan
 * walks the whole file once, checking each CRC32 chunk and gathering the ranges the image writes,
 * then rereads the header. m_failed stops Expand after any error until a header is read whole
 * again.
 */
#include "device/android_sparse_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace device {

namespace {

constexpr std::uint32_t kMagic = 0xED26FF3A;
constexpr std::uint16_t kMajorVersion = 1;
// A header may give larger sizes than these; its extra bytes are passed over.
constexpr std::uint32_t kFileHeaderBytes = 28;
constexpr std::uint32_t kChunkHeaderBytes = 12;
// Each range of the image goes to whole sectors of the card.
constexpr std::uint32_t kSectorBytes = 512;

// The format's numbers are little-endian whatever the machine.
std::uint16_t Le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
// Each byte is widened to 32 bits before shifting, so a top byte of 0xff shifted by 24 stays
// within range.
std::uint32_t Le32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

std::string Check(const std::string& what) { return "android sparse check: " + what; }

} // namespace

// Rewinds whatever it reads, so the next reader starts at the first byte; a file shorter than four
// bytes is not recognised.
bool AndroidSparseImage::Recognise(engine::ImageFile& file) {
    std::uint8_t head[4] = {};
    const std::uint32_t got = file.Read(head, sizeof head);
    file.SeekToBegin();
    return got == sizeof head && Le32(head) == kMagic;
}

// A short read counts as the file ending.
bool AndroidSparseImage::Take(void* buffer, std::uint32_t count) {
    return m_packed.Read(buffer, count) == count;
}

// Empty on success, otherwise the reason. Fields lie at offsets 0 (magic), 4 (version), 8 and 10
// (header sizes), 12 (block size), 16 (blocks), 20 (chunks).
std::string AndroidSparseImage::ReadHeader() {
    m_failed = true;  // until the header is read whole
    m_packed.SeekToBegin();
    std::uint8_t head[kFileHeaderBytes];
    if (!Take(head, sizeof head))
        return Check("the file ends inside its header");
    if (Le32(head) != kMagic)
        return Check("the file does not begin with the magic number 0xed26ff3a");
    if (Le16(head + 4) != kMajorVersion)
        return Check("format version " + std::to_string(Le16(head + 4)) + " is unknown (1 is known)");
    m_header.fileHeaderSize = Le16(head + 8);
    m_header.chunkHeaderSize = Le16(head + 10);
    m_header.blockSize = Le32(head + 12);
    m_header.totalBlocks = Le32(head + 16);
    m_header.totalChunks = Le32(head + 20);
    if (m_header.fileHeaderSize < kFileHeaderBytes || m_header.chunkHeaderSize < kChunkHeaderBytes)
        return Check("its header gives headers shorter than the format's (" + std::to_string(m_header.fileHeaderSize) +
                     " and " + std::to_string(m_header.chunkHeaderSize) + " bytes)");
    // A 4096-byte block (8 sectors) passes; 1000 bytes fails.
    if (m_header.blockSize == 0 || m_header.blockSize % kSectorBytes != 0)
        return Check("its block size of " + std::to_string(m_header.blockSize) +
                     " bytes is not a whole number of 512-byte sectors");
    // A longer header carries more than the format's fields: passed over.
    std::uint8_t extra[64];
    // The size check above keeps this from wrapping; a 32-byte header leaves 4 bytes, read and
    // dropped in one piece.
    for (std::uint32_t left = m_header.fileHeaderSize - kFileHeaderBytes; left > 0;) {
        const std::uint32_t piece = std::min<std::uint32_t>(left, sizeof extra);
        if (!Take(extra, piece))
            return Check("the file ends inside its header");
        left -= piece;
    }
    // e.g. 1000 blocks of 4096 bytes give an image of 4096000 bytes.
    m_length = std::uint64_t{m_header.totalBlocks} * m_header.blockSize;
    m_chunk = 0;
    m_chunkLeft = 0;
    m_position = 0;
    m_failed = false;
    return {};
}

// Reads the next chunk header and sets m_type, m_fill or m_crc, and m_chunkLeft. Extra chunk
// header bytes are read one at a time and dropped.
std::string AndroidSparseImage::NextChunk() {
    const std::string which = "chunk " + std::to_string(m_chunk + 1) + " of " + std::to_string(m_header.totalChunks);
    // Called with every chunk read, so the chunks ended before the image did.
    if (m_chunk == m_header.totalChunks)
        return Check("the header's " + std::to_string(m_header.totalChunks) + " chunks stand for " +
                     std::to_string(m_position / m_header.blockSize) + " blocks; it gives " +
                     std::to_string(m_header.totalBlocks));
    std::uint8_t head[kChunkHeaderBytes];
    if (!Take(head, sizeof head))
        return Check("the file ends before " + which);
    for (std::uint32_t left = m_header.chunkHeaderSize - kChunkHeaderBytes; left > 0; --left)
        if (std::uint8_t byte; !Take(&byte, 1))
            return Check("the file ends inside " + which);
    ++m_chunk;
    m_type = Le16(head);
    const std::uint32_t blocks = Le32(head + 4);
    // The chunk's whole size in the file, its header included.
    const std::uint64_t total = Le32(head + 8);
    const std::uint64_t bytes = std::uint64_t{blocks} * m_header.blockSize;
    // The bytes each type of chunk takes in the file after its header.
    std::uint64_t body = 0;
    switch (m_type) {
    case raw:
        body = bytes;
        break;
    case fill:
    case crc32:
        body = 4;
        break;
    case dontCare:
        break;
    default:
        return Check(which + " is of unknown type 0x" + [](unsigned type) {
            char text[8];
            std::snprintf(text, sizeof text, "%04x", type);
            return std::string(text);
        }(m_type));
    }
    // e.g. a raw chunk of 2 blocks of 4096 bytes with a 12-byte header must give 8204; a fill or
    // CRC32 chunk gives 16.
    if (total != m_header.chunkHeaderSize + body)
        return Check(which + " takes " + std::to_string(total) + " bytes of the file; its type and " +
                     std::to_string(blocks) + " blocks take " + std::to_string(m_header.chunkHeaderSize + body));
    // Written as a subtraction, which cannot wrap because m_position never passes m_length.
    if (bytes > m_length - m_position)
        return Check(which + " goes past the " + std::to_string(m_header.totalBlocks) + " blocks the header gives");
    std::uint8_t value[4];
    if ((m_type == fill || m_type == crc32) && !Take(value, sizeof value))
        return Check("the file ends inside " + which);
    if (m_type == fill)
        std::memcpy(&m_fill, value, sizeof value);  // repeated as the bytes lie in the file
    if (m_type == crc32)
        m_crc = Le32(value);
    // A CRC32 chunk stands for no image bytes, so Expand moves straight on to the next chunk.
    m_chunkLeft = m_type == crc32 ? 0 : bytes;
    return {};
}

// Produces up to count image bytes into buffer, or passes over them when buffer is null, and
// returns how many. It stops at count, at the image's end, or on a failure.
std::uint64_t AndroidSparseImage::Expand(std::uint8_t* buffer, std::uint64_t count) {
    std::uint64_t done = 0;
    while (!m_failed && done < count && m_position < m_length) {
        if (m_chunkLeft == 0) {
            // A file that changed since it was scanned: the run sees a
            // short image, and no more of it.
            m_failed = !NextChunk().empty();
            continue;
        }
        const std::uint64_t piece = std::min(count - done, m_chunkLeft);
        std::uint8_t* at = buffer == nullptr ? nullptr : buffer + done;
        switch (m_type) {
        case raw:
            if (at == nullptr) {
                // Passing over raw bytes moves along the file without reading them into memory.
                m_packed.Skip(piece);
            } else if (!Take(at, static_cast<std::uint32_t>(piece))) {
                m_failed = true;
                return done;
            }
            break;
        case fill:
            if (at != nullptr) {
                // Chunks start on a block, so on a whole 4-byte value: the
                // value's bytes repeat by the image's position.
                const auto* pattern = reinterpret_cast<const std::uint8_t*>(&m_fill);
                // e.g. at image position 4098 the first byte written is the pattern's third (4098
                // % 4 = 2).
                for (std::uint64_t i = 0; i < piece; ++i)
                    at[i] = pattern[(m_position + i) % 4];
            }
            break;
        default:  // don't care: nothing on the card is written there
            if (at != nullptr)
                std::memset(at, 0, piece);
            break;
        }
        done += piece;
        m_position += piece;
        m_chunkLeft -= piece;
    }
    return done;
}

// The result fits, as Expand never gives more than the bytes asked for.
std::uint32_t AndroidSparseImage::Read(void* buffer, std::uint32_t bytes) {
    return static_cast<std::uint32_t>(Expand(static_cast<std::uint8_t*>(buffer), bytes));
}

void AndroidSparseImage::Skip(std::uint64_t bytes) { Expand(nullptr, bytes); }

// The header's failure text is dropped here; m_failed still stops later reads.
void AndroidSparseImage::SeekToBegin() { ReadHeader(); }

// Must run before the image is read: it checks every chunk and fills ranges with the parts that
// are not don't-care. Returns empty when the whole file checks out.
std::string AndroidSparseImage::Scan(std::vector<engine::ImageRange>& ranges) {
    ranges.clear();
    if (std::string why = ReadHeader(); !why.empty())
        return why;
    std::vector<std::uint8_t> scratch(std::size_t{1} << 20);
    uLong crc = ::crc32(0, nullptr, 0);
    // Runs on while chunks remain even once all bytes are out, so a trailing CRC32 chunk is still
    // checked.
    while (m_position < m_length || m_chunk < m_header.totalChunks) {
        if (std::string why = NextChunk(); !why.empty())
            return why;
        if (m_type == crc32) {
            // crc covers every image byte expanded so far, don't-care bytes as zeros.
            if (m_crc != crc)
                return Check("chunk " + std::to_string(m_chunk) + " of " + std::to_string(m_header.totalChunks) +
                             ": the CRC32 of the image up to sector " + std::to_string(m_position / kSectorBytes) +
                             " does not match the one the chunk holds");
            continue;
        }
        if (m_type != dontCare && m_chunkLeft > 0) {
            // Touching ranges merge: raw at 0 for 8192 bytes then fill at 8192 for 4096 make one
            // range of 12288.
            if (!ranges.empty() && ranges.back().End() == m_position)
                ranges.back().length += m_chunkLeft;
            else
                ranges.push_back({m_position, m_chunkLeft});
        }
        while (m_chunkLeft > 0) {
            const std::uint64_t want = std::min<std::uint64_t>(m_chunkLeft, scratch.size());
            // Less than asked means the file ended inside the chunk.
            if (Expand(scratch.data(), want) != want)
                return Check("the file ends inside chunk " + std::to_string(m_chunk) + " of " +
                             std::to_string(m_header.totalChunks) + " (cut short)");
            crc = ::crc32_z(crc, scratch.data(), want);
        }
    }
    if (m_position != m_length)
        return Check("the header's " + std::to_string(m_header.totalChunks) + " chunks stand for " +
                     std::to_string(m_position / m_header.blockSize) + " blocks; it gives " +
                     std::to_string(m_header.totalBlocks));
    // Puts reading back at the image's first byte for the run that follows.
    return ReadHeader();
}

} // namespace device
