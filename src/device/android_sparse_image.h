// An Android sparse image read as the image it stands for. The file is a
// header and a list of chunks, each standing for a number of the image's
// blocks: raw (the blocks' bytes follow), fill (one 4-byte value repeated),
// don't care (nothing: the card keeps what it holds there) and CRC32 (the
// checksum of the image's bytes so far). Recognised by its magic number,
// whatever the file is called, plain or compressed (the file below unpacks
// it). Scan() reads the whole file once before anything is written: it
// checks every chunk, adds up their blocks and checks each CRC32, and gives
// the ranges that hold data; the run then reads it expanded, a don't-care
// chunk as zeros, and passes over what it does not write.
#pragma once

#include "engine/image_file.h"
#include "engine/image_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace device {

class AndroidSparseImage : public engine::ImageFile {
public:
    // Whether the open file's first bytes carry the magic number; the file
    // is left at its first byte.
    static bool Recognise(engine::ImageFile& file);

    // packed: the open sparse file, at its first byte.
    explicit AndroidSparseImage(engine::ImageFile& packed) : m_packed(packed) {}

    // Reads the file's header from its first byte, which gives Length();
    // returns why it is not one, or empty.
    std::string ReadHeader();
    // Reads and checks the whole file, gives the ranges that hold data in
    // ranges, and returns to the image's first byte. Returns why the file
    // is not a sound sparse image, or empty.
    std::string Scan(std::vector<engine::ImageRange>& ranges);

    bool Open(const std::u16string& path, std::u16string& error) override { return m_packed.Open(path, error); }
    bool IsOpen() const override { return m_packed.IsOpen(); }
    std::u16string Path() const override { return m_packed.Path(); }
    std::uint64_t Length() override { return m_length; }
    std::uint32_t Read(void* buffer, std::uint32_t bytes) override;
    void SeekToBegin() override;
    void Skip(std::uint64_t bytes) override;
    void Close() override { m_packed.Close(); }
    void Abort() override { m_packed.Abort(); }
    void WatchCount(CountProgress progress) override { m_packed.WatchCount(std::move(progress)); }

private:
    struct Header {
        std::uint32_t blockSize = 0, totalBlocks = 0, totalChunks = 0;
        std::uint16_t fileHeaderSize = 0, chunkHeaderSize = 0;
    };
    enum ChunkType : std::uint16_t { raw = 0xCAC1, fill = 0xCAC2, dontCare = 0xCAC3, crc32 = 0xCAC4 };

    // Reads the next chunk's header and, for fill and CRC32, its value;
    // returns why it is not a sound chunk, or empty.
    std::string NextChunk();
    // Takes count bytes of the packed file; false when it ends first.
    bool Take(void* buffer, std::uint32_t count);
    // Delivers (buffer) or passes over (null) up to count bytes of the image.
    std::uint64_t Expand(std::uint8_t* buffer, std::uint64_t count);

    engine::ImageFile& m_packed;
    Header m_header;
    std::uint64_t m_length = 0;
    // The chunk being expanded.
    std::uint32_t m_chunk = 0;           // chunks begun
    std::uint16_t m_type = dontCare;
    std::uint32_t m_fill = 0;
    std::uint32_t m_crc = 0;             // a CRC32 chunk's value
    std::uint64_t m_chunkLeft = 0;       // image bytes of the chunk not yet expanded
    std::uint64_t m_position = 0;        // image bytes expanded so far
    // The file no longer reads as it was scanned: the run gets no more of it.
    bool m_failed = false;
};

} // namespace device
