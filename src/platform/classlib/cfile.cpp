// CFile on both systems: what the file object hands out, the file's own
// bytes or, for a file in a compressed form, the image it holds. The system
// side (linux/, win32/) opens, measures, reads and positions the file itself.
#include "platform/classlib/cfile.h"

#include "platform/compression/compressed_image.h"
#include "platform/compression/counted_lengths.h"
#include "platform/compression/image_feeds.h"

#include <algorithm>
#include <vector>

using platform::compression::CompressedImage;
using platform::compression::DamagedData;

// The compressed file's bytes by position, for the decoders.
class CFile::SystemFileSource final : public platform::compression::CompressedSource {
public:
    // Reads go through the file's positioned system reads, so they leave m_position alone.
    explicit SystemFileSource(CFile& file) : m_file(file) {}

    std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        std::size_t total = 0;
        while (total < count) {
            // Each system read asks for at most 2^30 bytes so the count fits a UINT. A short read
            // means the end of the file and stops the loop.
            const UINT piece = static_cast<UINT>(std::min<std::size_t>(count - total, UINT{1} << 30));
            const UINT got = m_file.SystemReadAt(position + total, bytes + total, piece);
            total += got;
            if (got < piece)
                break;
        }
        return total;
    }
    std::uint64_t Size() override { return m_file.SystemLength(); }

private:
    CFile& m_file;
};

CFile::CFile() = default;
CFile::~CFile() { Abort(); }

// Any previous file and image are closed first. A failed open leaves the object closed, with
// *error filled by OpenSystemFile.
BOOL CFile::Open(const char16_t* fileName, UINT /*openFlags: always read-only*/, CFileException* error) {
    Abort();
    const CString name(fileName != nullptr ? fileName : u"");
    if (!OpenSystemFile(name, error))
        return FALSE;
    m_position = 0;
    RecogniseImage();
    return TRUE;
}

void CFile::RecogniseImage() {
    // Bytes past a short file's end stay zero, and got tells RecogniseFormat how many were really
    // read.
    std::uint8_t head[platform::compression::kSignatureBytes] = {};
    UINT got = 0;
    try {
        got = SystemReadAt(0, head, sizeof head);
    } catch (const CFileException&) {
        return;  // opening reads nothing: the first read reports the error
    }
    const auto format = platform::compression::RecogniseFormat(head, got);
    if (!format)
        return;
    // The image is built over a source that reads this object's own file, which is why Close and
    // Abort drop the image before closing the descriptor.
    m_source = std::make_unique<SystemFileSource>(*this);
    const std::filesystem::path path(m_strFileName.Str());
    m_image = std::make_unique<CompressedImage>(*format, *m_source,
                                                platform::compression::DecoderFor(path, *format, *m_source));
    if (const auto counted = platform::compression::CountOf(path))
        m_image->TakeCountedLength(counted->length);
}

void CFile::ForgetImage() {
    // The image goes before the source it was built on.
    m_image.reset();
    m_source.reset();
}

const char16_t* CFile::CompressedFormat() const {
    return m_image ? platform::compression::FormatName(m_image->GetFormat()) : nullptr;
}

void CFile::ThrowDamaged(const std::u16string& detail) const {
    throw CFileException(CFileException::damagedData, 0, m_strFileName, CString(detail));
}

ULONGLONG CFile::GetLength() const {
    if (!m_image)
        return SystemLength();
    // Damaged data surfaces as the same CFileException a system error raises, with cause
    // damagedData and the decoder's detail.
    try {
        return m_image->Length(m_countProgress);
    } catch (const DamagedData& damage) {
        ThrowDamaged(damage.detail);
    }
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!m_image) {
        // m_position serves only a file read as it is; a compressed image is read through m_image.
        const UINT got = SystemReadAt(m_position, buffer, count);
        m_position += got;
        return got;
    }
    try {
        return static_cast<UINT>(m_image->Read(static_cast<std::uint8_t*>(buffer), count));
    } catch (const DamagedData& damage) {
        ThrowDamaged(damage.detail);
    }
}

void CFile::Skip(ULONGLONG count) {
    if (!m_image) {
        // A plain file just moves its position, even past the end, where the next read returns 0.
        m_position += count;
        return;
    }
    // The scratch buffer holds at most 1 MiB, so skipping 3 MiB takes three reads, and skipping 0
    // allocates and reads nothing. A read of 0 bytes means the image ended early and ends the skip
    // without an error.
    std::vector<std::uint8_t> scratch(std::min<ULONGLONG>(count, ULONGLONG{1} << 20));
    while (count > 0) {
        const UINT got = Read(scratch.data(), static_cast<UINT>(std::min<ULONGLONG>(count, scratch.size())));
        if (got == 0)
            return;
        count -= got;
    }
}

void CFile::SeekToBegin() {
    // A compressed image is restarted rather than positioned.
    if (m_image)
        m_image->Restart();
    m_position = 0;
}
