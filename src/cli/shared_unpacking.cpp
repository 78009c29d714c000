#include "cli/shared_unpacking.h"

#include "platform/classlib/cfile.h"
#include "platform/compression/image_decoder.h"
#include "platform/compression/image_feeds.h"

#include <algorithm>

namespace cli {

namespace compression = platform::compression;

SharedUnpacking::SharedUnpacking(std::filesystem::path file, std::size_t readers, std::size_t pieces)
    : m_file(std::move(file)), m_pieces(pieces) {
    const std::optional<compression::CountedLength> asItIs = compression::FileAsItIs(m_file);
    if (!asItIs || !compression::IsCompressedFile(m_file))
        return;
    m_asItWas = *asItIs;
    m_readers.resize(readers);
    for (Reader& reader : m_readers) {
        reader.stream = std::make_unique<platform::process::ChildStream>();
        if (!reader.stream->IsOpen())
            return;
    }
    m_feeds = readers > 0;
}

SharedUnpacking::~SharedUnpacking() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    // Every card's run has ended by now, so no writer is held by its stream.
    if (m_unpacker.joinable())
        m_unpacker.join();
    for (Reader& reader : m_readers)
        if (reader.writer.joinable())
            reader.writer.join();
}

std::vector<std::string> SharedUnpacking::Words(std::size_t reader, std::size_t index) const {
    return {"--image-feed", compression::ImageFeedWords(m_file, m_asItWas, Stream(reader).NumberInChild(index))};
}

void SharedUnpacking::Start() {
    if (!m_feeds)
        return;
    for (Reader& reader : m_readers) {
        reader.stream->CloseChildEnd();
        reader.writer = std::thread(&SharedUnpacking::Feed, this, std::ref(reader));
    }
    m_unpacker = std::thread(&SharedUnpacking::Unpack, this);
}

void SharedUnpacking::Unpack() {
    CFile image;
    if (!image.Open(m_file.u16string().c_str(), CFile::modeRead | CFile::shareDenyNone))
        return LetGoOfAll();
    // The runs were told the file as it was; one replaced since is theirs
    // to read on their own.
    if (!compression::StillAsItWas(m_file, m_asItWas))
        return LetGoOfAll();
    try {
        for (;;) {
            auto piece = std::make_shared<std::vector<std::uint8_t>>(kPieceBytes);
            piece->resize(image.Read(piece->data(), static_cast<UINT>(piece->size())));
            const bool last = piece->empty();
            if (!Add(std::move(piece)) || last)
                return;
        }
    } catch (const CFileException&) {
        // Each card's run unpacks on its own and reports the damage itself.
        LetGoOfAll();
    }
}

// Waits for room in the buffer; when the fastest card has taken everything
// and the buffer is full, the cards still at its first piece are the ones
// holding the others back, and are let go. False when no card is fed any more.
bool SharedUnpacking::Add(Piece piece) {
    std::unique_lock<std::mutex> hold(m_lock);
    const auto fed = [&](const Reader& r) { return !r.letGo; };
    for (;;) {
        if (m_stop || std::none_of(m_readers.begin(), m_readers.end(), fed))
            return false;
        if (m_buffer.size() < m_pieces)
            break;
        const std::uint64_t end = m_first + m_buffer.size();
        if (std::any_of(m_readers.begin(), m_readers.end(), [&](const Reader& r) { return fed(r) && r.next == end; })) {
            for (Reader& reader : m_readers)
                if (fed(reader) && reader.next == m_first)
                    reader.letGo = true;
            DropTaken();
            m_changed.notify_all();
            continue;
        }
        m_changed.wait(hold);
    }
    m_buffer.push_back(std::move(piece));
    m_changed.notify_all();
    return true;
}

void SharedUnpacking::Feed(Reader& reader) {
    for (;;) {
        Piece piece;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [&] { return m_stop || reader.letGo || reader.next < m_first + m_buffer.size(); });
            if (m_stop || reader.letGo)
                break;
            piece = m_buffer[reader.next - m_first];
        }
        const compression::FeedHeader header = compression::FeedHeaderOf(static_cast<std::uint32_t>(piece->size()));
        const bool sent =
            reader.stream->Write(header.data(), header.size()) && reader.stream->Write(piece->data(), piece->size());
        const std::lock_guard<std::mutex> hold(m_lock);
        if (!sent || piece->empty()) {
            reader.letGo = true;  // its run ended, or has the whole image
        } else {
            ++reader.next;
        }
        DropTaken();
        m_changed.notify_all();
        if (reader.letGo)
            break;
    }
    // The run sees its feed end: after the image's last piece, or early,
    // and then unpacks on its own.
    reader.stream->Close();
}

void SharedUnpacking::LetGoOfAll() {
    const std::lock_guard<std::mutex> hold(m_lock);
    for (Reader& reader : m_readers)
        reader.letGo = true;
    m_changed.notify_all();
}

void SharedUnpacking::DropTaken() {
    while (!m_buffer.empty() && std::all_of(m_readers.begin(), m_readers.end(), [&](const Reader& r) {
               return r.letGo || r.next > m_first;
           })) {
        m_buffer.pop_front();
        ++m_first;
    }
}

std::vector<std::unique_ptr<SharedUnpacking>> FeedsFor(const std::vector<std::filesystem::path>& images,
                                                       std::size_t readers) {
    std::vector<std::unique_ptr<SharedUnpacking>> feeds;
    std::vector<std::filesystem::path> fed;
    for (const std::filesystem::path& file : images) {
        if (file.empty() || readers < 2 || std::find(fed.begin(), fed.end(), compression::FileKey(file)) != fed.end())
            continue;
        fed.push_back(compression::FileKey(file));
        if (auto feed = std::make_unique<SharedUnpacking>(file, readers); feed->Feeds())
            feeds.push_back(std::move(feed));
    }
    return feeds;
}

} // namespace cli
