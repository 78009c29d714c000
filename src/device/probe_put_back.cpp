/*
 * Finds the undo files left by probes that were cut off and gives back the card sectors that still
 * carry each probe's marker. PutBackInterruptedProbes goes through the undo folder's files in
 * sorted order and skips any made for a card of another size. For each span it uses MarkedSectors
 * to learn which sectors hold the file's tag, then passes the spans that hold markers to Mend.
 * Mend plans and prepares the writes on the session, merges the saved bytes into the card's
 * current sectors, writes them, reads them back and flushes. A file is removed only after Mend
 * returns empty. MarkedSectors and Mend both overwrite the shared g_VerifyBuffer and
 * g_WriteBuffer, so these steps must run one after another.
 */
#include "device/probe_put_back.h"

#include "device/disk_sectors.h"
#include "device/probe_marker.h"
#include "device/probe_undo.h"
#include "engine/card_layout.h"
#include "engine/transfer_buffers.h"
#include "platform/storage/card_facts.h"
#include "platform/text/wide_format.h"

#include <cstring>

namespace device {

namespace {

using engine::kSectorSize;

// A span's sectors that hold a marker of the tag, read into the verify
// buffer: their offsets in the span. Nothing when the span cannot be read.
std::optional<std::vector<DWORD>> MarkedSectors(platform::storage::CardSession& session, int disk,
                                                const SectorSpan& span, std::uint64_t tag) {
    // The whole span is read in one call, so it must fit the transfer buffer; the caller refuses
    // any span longer than kTransferBufferSize / kSectorSize before it gets here.
    if (!ReadDiskSectors(session, disk, span.first, span.count, g_VerifyBuffer))
        return std::nullopt;
    // Offsets are counted from span.first. For example, a span with first 1000 and count 4, with
    // markers on sectors 1001 and 1003, yields {1, 3}.
    std::vector<DWORD> marked;
    for (DWORD i = 0; i < span.count; ++i)
        if (ProbeMarkerSector(g_VerifyBuffer + std::size_t{i} * kSectorSize, tag))
            marked.push_back(i);
    return marked;
}

struct SpanToMend {
    SectorSpan span;
    // An offset into undo.bytes. It counts every earlier span of the file, whether that span held
    // markers or not.
    std::size_t savedAt;  // where its bytes begin in the undo file's
    std::vector<DWORD> marked;
};

// Puts back one undo file's marked sectors; empty when done, else why not.
std::string Mend(platform::storage::CardSession& session, int disk, const ProbeUndo& undo,
                 const std::vector<SpanToMend>& spans) {
    // The plan covers each span whole, not only its marked sectors, because the span is written
    // back in one piece.
    std::vector<platform::storage::WriteRange> writes;
    for (const SpanToMend& mend : spans)
        writes.push_back(mend.span.Bytes());
    // The plan must be set before PrepareWrites checks it. A reason returned from PrepareWrites
    // stops Mend before it writes anything.
    session.Plan(writes);
    if (const std::u16string why = session.PrepareWrites(disk, writes); !why.empty())
        return platform::text::ToUtf8(why);
    for (const SpanToMend& mend : spans) {
        // The span as the card holds it now, its marked sectors as they were.
        if (!ReadDiskSectors(session, disk, mend.span.first, mend.span.count, g_WriteBuffer))
            return "can not read sector " + std::to_string(mend.span.first);
        // Only marked sectors take their saved bytes; the span's other sectors keep what the card
        // holds now. Sector i of a span is copied from undo.bytes at savedAt + i × kSectorSize.
        for (const DWORD i : mend.marked)
            std::memcpy(g_WriteBuffer + std::size_t{i} * kSectorSize,
                        undo.bytes.data() + mend.savedAt + std::size_t{i} * kSectorSize, kSectorSize);
        const SectorWrite written = WriteDiskSectors(session, disk, mend.span.first, mend.span.count, g_WriteBuffer);
        // A write that reports fewer sectors than the span is treated as a failure, just as a
        // failed call is.
        if (!written.done || written.sectorsWritten != mend.span.count)
            return "can not write sector " + std::to_string(mend.span.first);
        // The read-back into the verify buffer must match the write buffer byte for byte, so the
        // card is known to hold what was put back.
        if (!ReadDiskSectors(session, disk, mend.span.first, mend.span.count, g_VerifyBuffer) ||
            std::memcmp(g_VerifyBuffer, g_WriteBuffer, std::size_t{mend.span.count} * kSectorSize) != 0)
            return "sector " + std::to_string(mend.span.first) + " does not read back as put back";
    }
    // The undo file goes only once the card holds its bytes durably.
    if (session.Flush() != 0)
        return "the card did not make the writes durable";
    // An empty string tells the caller that every span is back and flushed.
    return "";
}

} // namespace

// An empty result means DescribeCard gave nothing, and PutBackInterruptedProbes treats an empty
// medium as unknown.
std::string MediumOf(char letter) {
    const std::optional<platform::storage::CardFacts> facts = platform::storage::DescribeCard(letter);
    return facts ? facts->medium : std::string();
}

PutBack PutBackInterruptedProbes(platform::storage::CardSession& session, int diskNumber, std::uint64_t cardSectors,
                                 const std::string& medium) {
    PutBack result;
    std::string why;
    // If the folder cannot be made, the reason in why is not reported, and the result is empty and
    // not failed.
    const std::filesystem::path folder = ProbeUndoFolder(&why);
    if (folder.empty())
        return result;  // no folder, so no probe of this user left a file
    for (const std::filesystem::path& file : ProbeUndoFiles(folder)) {
        const std::optional<ProbeUndo> undo = LoadProbeUndo(file, &why);
        // A file that does not load is reported but does not set failed, so the remaining files
        // are still looked at.
        if (!undo) {
            result.lines.push_back("the probe undo file " + file.string() + " can not be used (" + why +
                                   "); it is left as it is");
            continue;
        }
        // A file made for a card of another size is skipped without a line and kept for that card.
        if (undo->cardSectors != cardSectors)
            continue;
        std::vector<SpanToMend> spans;
        // savedAt moves on by every span's full length, matching the layout of undo.bytes. For
        // spans of 8 and then 4 sectors, the second span's bytes start at 8 × kSectorSize.
        std::size_t savedAt = 0, marked = 0;
        bool foreign = false;  // it names sectors this card does not have
        for (const SectorSpan& span : undo->spans) {
            // The sum is taken in 64 bits so that a first near the top of DWORD plus a count
            // cannot wrap around and pass the end-of-card check.
            if (span.count == 0 || span.count > kTransferBufferSize / kSectorSize ||
                std::uint64_t{span.first} + span.count > cardSectors) {
                result.lines.push_back("the probe undo file " + file.string() +
                                       " names sectors this card does not have; it is left as it is");
                // Spans already gathered are dropped, and foreign is set, so nothing from this
                // file is written and it is neither mended nor removed.
                spans.clear();
                marked = 0;
                foreign = true;
                break;
            }
            const std::optional<std::vector<DWORD>> found = MarkedSectors(session, diskNumber, span, undo->tag);
            // A span that cannot be read may still hold markers, so the whole walk stops with
            // failed set rather than moving on.
            if (!found) {
                result.lines.push_back("can not read sector " + std::to_string(span.first) +
                                       " to look for an interrupted probe's markers");
                result.failed = true;
                return result;
            }
            if (!found->empty())
                spans.push_back({span, savedAt, *found});
            marked += found->size();
            savedAt += std::size_t{span.count} * kSectorSize;
        }
        // No markers, with the medium known and matching, means this card already holds the file's
        // bytes again, so only the file is removed. With an unknown or different medium, the file
        // stays for the card it was made for.
        if (!foreign && marked == 0 && !medium.empty() && undo->medium == medium) {
            std::error_code gone;
            std::filesystem::remove(file, gone);
            result.lines.push_back("removed the undo file " + file.string() +
                                   " of an earlier probe of this card, which had put back its sectors already");
            continue;
        }
        // Reached for a foreign file, or for one with no markers whose medium does not match;
        // either way the file is kept.
        if (spans.empty())
            continue;
        // A failure stops the walk with failed set and keeps the file, so a later run can try
        // again from the same saved bytes.
        if (const std::string problem = Mend(session, diskNumber, *undo, spans); !problem.empty()) {
            result.lines.push_back("could not put back the " + std::to_string(marked) +
                                   " sectors an interrupted probe left marked: " + problem + "; its undo file " +
                                   file.string() + " is kept");
            result.failed = true;
            return result;
        }
        // The file is removed only here, after Mend has verified and flushed every span.
        std::error_code gone;
        std::filesystem::remove(file, gone);
        result.lines.push_back("put back " + std::to_string(marked) +
                               " sectors that an interrupted probe had left marked (saved in " + file.string() +
                               ", now removed)");
    }
    return result;
}

} // namespace device
