/*
 * Notes each area the run wrote and read back equal as parts, each with a SHA-256 digest of its
 * bytes. At the run's end, Check reads the parts again in the order they were noted and gives the
 * first one that cannot be read, cannot be hashed or differs. LostAreaMessage names that part's
 * area and sector.
 */
#include "engine/last_pass.h"

#include "engine/card_layout.h"
#include "platform/hash/sha256.h"
#include "platform/text/wide_format.h"

namespace engine {

void LastPass::Note(const AreaWrite& write, std::uint32_t offset, std::uint32_t sectors, const std::uint8_t* bytes) {
    AreaWrite part = write;
    part.first = write.first + offset;
    part.sectors = sectors;
    // Only the part's own sectors are hashed, starting offset sectors into bytes: the last sector
    // of a 16-sector chunk has offset 15.
    m_parts.push_back({part, platform::hash::Sha256Of(bytes + std::size_t{offset} * kSectorSize, std::size_t{sectors} * kSectorSize)});
}

void LastPass::Written(const AreaWrite& write, const std::uint8_t* bytes) {
    if (write.sectors == 0)
        return;
    // Boot areas and kernel chunks are noted whole; only root file-system chunks are sampled.
    if (write.area != CardArea::rootfs) {
        Note(write, 0, write.sectors, bytes);
        return;
    }
    // A chunk's first and last sector: a wrap or a lost write shows at a
    // chunk's edges as well as anywhere in it, and costs two sectors a chunk.
    Note(write, 0, 1, bytes);
    // A one-sector chunk is noted once, since its first and last sector are the same.
    if (write.sectors > 1)
        Note(write, write.sectors - 1, 1, bytes);
}

std::optional<LastPass::Loss> LastPass::Check(RunCard& card, std::uint8_t* buffer) const {
    for (const Part& part : m_parts) {
        // The part's write covers only its noted sectors, so only those are read again.
        if (!card.ReadAgain(part.write, buffer))
            return Loss{part.write.area, part.write.first, Loss::Kind::unreadable, part.write.piece};
        const std::string read = platform::hash::Sha256Of(buffer, std::size_t{part.write.sectors} * kSectorSize);
        // An empty digest, whether now or at noting, means hashing failed, so the part is reported
        // as unchecked rather than as differing.
        if (read.empty() || part.digest.empty())
            return Loss{part.write.area, part.write.first, Loss::Kind::unchecked, part.write.piece};
        if (read != part.digest)
            return Loss{part.write.area, part.write.first, Loss::Kind::differs, part.write.piece};
    }
    return std::nullopt;
}

std::u16string LostAreaMessage(const LastPass::Loss& loss) {
    const std::u16string area = platform::text::FromUtf8(AreaName(loss.area, loss.piece));
    const std::u16string sector = platform::text::FromUtf8(std::to_string(loss.sector));
    // Unchecked parts get their own message; unreadable and differing parts share one that differs
    // only in its middle clause.
    if (loss.kind == LastPass::Loss::Kind::unchecked)
        return u"The card could not be checked once written: the system's SHA-256 failed for " + area +
               u" at sector " + sector + u"; the card is not known to be fused";
    return u"The card does not keep what was written to it: " + area + u" at sector " + sector +
           (loss.kind == LastPass::Loss::Kind::unreadable ? u" can no longer be read"
                                                           : u" no longer holds what was written and read back") +
           u" (a fake or failing card); the card is not fused";
}

} // namespace engine
