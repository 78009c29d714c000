// One unpacking of a compressed image for all the cards a station runs at
// once: a thread here unpacks it once into a bounded buffer, and each card's
// run is fed from it on a stream of its own (image_feeds.h), each at its own
// pace. A card that falls behind the others by the whole buffer is let go
// and unpacks the image on its own from where it is, so that it never holds
// the others back by more than the buffer; a card whose run ended (pulled
// out, refused) is let go as its stream fails. The unpacking runs only as
// fast as the fastest card takes it.
#pragma once

#include "platform/compression/counted_lengths.h"
#include "platform/process/child_stream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cli {

class SharedUnpacking {
public:
    // The image pieces the buffer holds at most, and their size.
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    static constexpr std::size_t kBufferPieces = 64;

    // file: a compressed image; readers: the card runs it feeds; pieces:
    // the buffer's size. Feeds() is false when there is nothing to share
    // (not a compressed image, or no stream can be passed to a child on
    // this system).
    SharedUnpacking(std::filesystem::path file, std::size_t readers, std::size_t pieces = kBufferPieces);
    ~SharedUnpacking();  // stops the unpacking and ends every stream
    SharedUnpacking(const SharedUnpacking&) = delete;
    SharedUnpacking& operator=(const SharedUnpacking&) = delete;

    bool Feeds() const { return m_feeds; }
    // The stream of the reader-th card's run, passed to it as it starts.
    const platform::process::ChildStream& Stream(std::size_t reader) const { return *m_readers[reader].stream; }
    // The words that tell a card's run its feed, when it is the index-th
    // stream passed to the reader-th run.
    std::vector<std::string> Words(std::size_t reader, std::size_t index) const;
    // Once every card's run has started (or failed to): lets go of this
    // side's copies of the runs' ends and begins to unpack.
    void Start();

private:
    struct Reader {
        std::unique_ptr<platform::process::ChildStream> stream;
        std::uint64_t next = 0;  // the next piece it is sent
        bool letGo = false;
        std::thread writer;
    };
    using Piece = std::shared_ptr<const std::vector<std::uint8_t>>;  // empty: the image ends

    void Unpack();
    void Feed(Reader& reader);
    bool Add(Piece piece);
    void LetGoOfAll();
    void DropTaken();  // needs m_lock

    std::filesystem::path m_file;
    platform::compression::CountedLength m_asItWas;
    bool m_feeds = false;
    std::vector<Reader> m_readers;
    std::size_t m_pieces;
    std::deque<Piece> m_buffer;
    std::uint64_t m_first = 0;  // the number of m_buffer's first piece
    bool m_stop = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_unpacker;
};

// One unpacking for each compressed image among images (a file named for
// two images is unpacked once), for readers card runs started together; a
// dry run reads no image, and one card has no one to share with.
std::vector<std::unique_ptr<SharedUnpacking>> FeedsFor(const std::vector<std::filesystem::path>& images,
                                                       std::size_t readers);

} // namespace cli
