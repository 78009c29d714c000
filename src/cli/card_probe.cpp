#include "cli/card_probe.h"

#include "cli/probe_places.h"
#include "device/disk_sectors.h"
#include "device/probe_marker.h"
#include "device/probe_put_back.h"
#include "device/probe_undo.h"
#include "engine/transfer_buffers.h"
#include "platform/storage/storage.h"
#include "platform/storage/write_targets.h"
#include "platform/text/wide_format.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace cli {

namespace {

using engine::kSectorSize;

// The card the probe reaches: disk `number`, through the run's session.
struct ProbedCard {
    platform::storage::CardSession& session;
    int number;
};

// The transfer buffers are aligned for unbuffered transfers: what is
// written is staged in the write buffer and what is read lands in the verify
// buffer.
bool WriteSectors(const ProbedCard& disk, DWORD first, DWORD count, const BYTE* bytes, DWORD* error = nullptr) {
    std::memcpy(g_WriteBuffer, bytes, std::size_t{count} * kSectorSize);
    const device::SectorWrite write = device::WriteDiskSectors(disk.session, disk.number, first, count, g_WriteBuffer);
    if (error != nullptr)
        *error = write.error;
    return write.done && write.sectorsWritten == count;
}

bool ReadSectors(const ProbedCard& disk, DWORD first, DWORD count, BYTE* bytes) {
    if (!device::ReadDiskSectors(disk.session, disk.number, first, count, g_VerifyBuffer))
        return false;
    std::memcpy(bytes, g_VerifyBuffer, std::size_t{count} * kSectorSize);
    return true;
}

std::string SectorText(const char* what, DWORD sector) { return std::string(what) + " sector " + std::to_string(sector); }

// What the probe overwrites: the band, then each place; their bytes as the
// card held them, in that order.
struct Overwritten {
    std::vector<device::SectorSpan> spans;
    std::vector<BYTE> bytes;

    const BYTE* SavedOf(std::size_t span) const {
        std::size_t at = 0;
        for (std::size_t i = 0; i < span; ++i)
            at += std::size_t{spans[i].count} * kSectorSize;
        return bytes.data() + at;
    }
};

// Writes back what the first `count` spans held; the first failure is the
// problem. The band goes back last: on a fake, a place that shares its
// flash with a band sector then ends holding that sector's saved bytes,
// which were also the place's.
std::string Restore(const ProbedCard& disk, const Overwritten& saved, std::size_t count) {
    std::string problem;
    for (std::size_t i = count; i-- > 0;) {
        const device::SectorSpan& span = saved.spans[i];
        if (!WriteSectors(disk, span.first, span.count, saved.SavedOf(i)) && problem.empty())
            problem = SectorText("could not restore", span.first);
    }
    return problem;
}

// Notes what a sector read back: a fake shows at the lowest sector, counted
// from 0, that proves the card holds less than it reports. A sector that
// gives back another sector's marker shares its flash with it, and the
// higher of the two lies beyond what the card holds; a written sector that
// gives back no marker of this run did not keep what was written to it.
void Judge(DWORD sector, const BYTE* got, std::uint64_t tag, bool written, ProbeResult& result,
           std::optional<DWORD>& lowestBad) {
    const std::optional<DWORD> dataOf = device::ProbeMarkerSector(got, tag);
    if (dataOf == sector || (!written && !dataOf))
        return;
    const DWORD bad = dataOf ? std::max(sector, *dataOf) : sector;
    if (lowestBad && *lowestBad <= bad)
        return;
    lowestBad = bad;
    result.outcome = ProbeResult::Outcome::fake;
    result.readSector = sector;
    result.dataOf = dataOf;
    result.holdsAtMost = bad;
}

// Reads back the band and the places, then the samples; a read that fails
// ends the check.
void CheckMarkers(const ProbedCard& disk, const Overwritten& saved, const std::vector<DWORD>& samples,
                  std::uint64_t tag, ProbeResult& result) {
    std::optional<DWORD> lowestBad;
    std::vector<BYTE> got;
    for (const device::SectorSpan& span : saved.spans) {
        got.resize(std::size_t{span.count} * kSectorSize);
        if (!ReadSectors(disk, span.first, span.count, got.data())) {
            result.outcome = ProbeResult::Outcome::failed;
            result.problem = SectorText("can not read back", span.first);
            return;
        }
        for (DWORD i = 0; i < span.count; ++i)
            Judge(span.first + i, got.data() + std::size_t{i} * kSectorSize, tag, true, result, lowestBad);
    }
    BYTE sample[kSectorSize];
    for (const DWORD sector : samples) {
        if (!ReadSectors(disk, sector, 1, sample)) {
            result.outcome = ProbeResult::Outcome::failed;
            result.problem = SectorText("can not read", sector);
            return;
        }
        Judge(sector, sample, tag, false, result, lowestBad);
    }
}

// Saves what the probe overwrites, on the machine too, then writes the
// markers, reads them back and writes the saved contents back; the outcome,
// with the details in result.
ProbeResult::Outcome Probe(const ProbedCard& disk, const ProbeTarget& target, Overwritten& saved,
                           const std::vector<DWORD>& samples, std::uint64_t tag, ProbeResult& result) {
    for (const device::SectorSpan& span : saved.spans) {
        const std::size_t at = saved.bytes.size();
        saved.bytes.resize(at + std::size_t{span.count} * kSectorSize);
        if (!ReadSectors(disk, span.first, span.count, saved.bytes.data() + at)) {
            result.problem = SectorText("can not read", span.first);
            return ProbeResult::Outcome::failed;
        }
    }
    // On the machine before the first marker: a probe killed while its
    // markers are on the card loses none of the card's data (probe_put_back.h).
    std::string why;
    const std::filesystem::path folder = device::ProbeUndoFolder(&why);
    const std::filesystem::path undo =
        folder.empty() ? folder
                       : device::SaveProbeUndo(folder, {target.card, target.medium, target.layout.totalSectors, tag,
                                                        saved.spans, saved.bytes},
                                               &why);
    if (undo.empty()) {
        result.problem = "can not keep what it would overwrite in an undo file: " + why + "; nothing was written";
        return ProbeResult::Outcome::failed;
    }

    std::vector<BYTE> markers;
    for (std::size_t i = 0; i < saved.spans.size(); ++i) {
        const device::SectorSpan& span = saved.spans[i];
        markers.resize(std::size_t{span.count} * kSectorSize);
        for (DWORD s = 0; s < span.count; ++s)
            device::MakeProbeMarker(span.first + s, tag, markers.data() + std::size_t{s} * kSectorSize);
        DWORD error = 0;
        if (WriteSectors(disk, span.first, span.count, markers.data(), &error))
            continue;
        std::error_code gone;
        // A card whose lock switch or system keeps it read-only refuses the
        // very first write, so nothing has changed on it.
        if (i == 0 && error == ERROR_WRITE_PROTECT) {
            std::filesystem::remove(undo, gone);
            return ProbeResult::Outcome::readOnly;
        }
        result.problem = SectorText("can not write", span.first);
        if (const std::string problem = Restore(disk, saved, i + 1); !problem.empty())
            result.problem += "; " + problem + "; what the probe overwrote is kept in " + undo.string();
        else
            std::filesystem::remove(undo, gone);
        return ProbeResult::Outcome::failed;
    }

    result.outcome = ProbeResult::Outcome::ok;
    CheckMarkers(disk, saved, samples, tag, result);
    if (const std::string problem = Restore(disk, saved, saved.spans.size()); !problem.empty()) {
        result.problem = problem + "; what the probe overwrote is kept in " + undo.string();
        return ProbeResult::Outcome::failed;
    }
    if (disk.session.Flush() != 0) {
        result.problem = "the card did not make the restored sectors durable; what the probe overwrote is kept in " +
                         undo.string();
        return ProbeResult::Outcome::failed;
    }
    std::error_code gone;
    std::filesystem::remove(undo, gone);
    return result.outcome;
}

} // namespace

ProbeResult ProbeCard(const ProbeTarget& target, platform::storage::CardSession& session, std::uint64_t tag,
                      std::uint64_t seed, const std::vector<platform::storage::WriteRange>* runPlan) {
    ProbeResult result;
    result.letter = target.letter;
    const DWORD total = target.layout.totalSectors;
    result.sectors = total;
    const int disk = target.diskNumber;
    if (total == 0) {
        result.outcome = ProbeResult::Outcome::ok;
        return result;
    }

    std::mt19937_64 random(seed);
    const std::vector<DWORD> places = ProbePlaces(target.layout, random, runPlan);
    const std::vector<DWORD> samples = ProbeSamples(total, places);
    Overwritten saved;
    saved.spans.push_back({0, ProbeBandSectors(total)});
    for (const DWORD sector : places)
        saved.spans.push_back({sector, 1});
    // The probe's plan, made before anything is unmounted or written: a
    // locked card, or a place that lands on something the system uses and
    // the probe would leave in place, refuses the probe with the card as it was.
    if (platform::storage::CardIsReadOnly(disk)) {
        result.outcome = ProbeResult::Outcome::readOnly;
        return result;
    }
    std::vector<platform::storage::WriteRange> writes;
    for (const device::SectorSpan& span : saved.spans) {
        if (!device::AreaMayBeWritten(session, disk, span.first, span.count)) {
            result.outcome = ProbeResult::Outcome::refused;
            result.readSector = span.first;
            return result;
        }
        writes.push_back(span.Bytes());
    }
    session.Plan(writes);
    if (const std::u16string why = session.PrepareWrites(disk, writes); !why.empty()) {
        result.outcome = ProbeResult::Outcome::failed;
        result.problem = platform::text::ToUtf8(why) + "; nothing was written";
        return result;
    }
    // The card just checked is the one probed, held until the probe ends
    // (or, under a run, until the run ends, which has put back what an
    // interrupted probe left already).
    if (runPlan == nullptr) {
        session.Hold(disk);
        const device::PutBack putBack = device::PutBackInterruptedProbes(session, disk, total, target.medium);
        result.notes = putBack.lines;
        session.Plan(writes);
        if (putBack.failed) {
            result.outcome = ProbeResult::Outcome::failed;
            result.problem = "an interrupted probe's markers are still on the card; the probe wrote nothing";
            session.Release();
            return result;
        }
    }
    result.outcome = Probe(ProbedCard{session, disk}, target, saved, samples, tag, result);
    if (runPlan != nullptr) {
        session.Plan(*runPlan);
        return result;
    }
    // The saved contents are back, the partition table among them: what
    // the session has to say of re-reading it changes nothing.
    session.Release();
    return result;
}

std::string ProbeLine(const ProbeResult& result) {
    const std::string head = std::string(1, result.letter) + ": ";
    switch (result.outcome) {
    case ProbeResult::Outcome::notChecked:
        return "";
    case ProbeResult::Outcome::ok:
        return head + "capacity ok (" + std::to_string(result.sectors) + " sectors)";
    case ProbeResult::Outcome::fake: {
        const std::string about = "; the card holds at most about " +
                                  std::to_string(ULONGLONG{result.holdsAtMost} * kSectorSize / 1048576) + " MiB";
        if (result.dataOf)
            return head + "fake capacity: sector " + std::to_string(result.readSector) + " reads back sector " +
                   std::to_string(*result.dataOf) + "'s data" + about;
        return head + "fake capacity: sector " + std::to_string(result.readSector) +
               " does not keep what is written to it" + about;
    }
    case ProbeResult::Outcome::readOnly:
        return head + "read-only: the card refuses writes (is its lock switch on?); nothing was written";
    case ProbeResult::Outcome::refused:
        return head + "probe refused: sector " + std::to_string(result.readSector) +
               " lies in a part of the card that is in use; nothing was written";
    case ProbeResult::Outcome::failed:
        return head + "probe failed: " + result.problem;
    }
    return "";
}

} // namespace cli
