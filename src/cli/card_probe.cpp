#include "cli/card_probe.h"

#include "cli/probe_marker.h"
#include "cli/probe_places.h"
#include "device/disk_sectors.h"
#include "engine/transfer_buffers.h"
#include "platform/storage/storage.h"
#include "platform/storage/write_targets.h"
#include "platform/text/wide_format.h"

#include <cstring>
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

// The transfer buffers are aligned for unbuffered transfers: the sector
// written is staged in the write buffer and each sector read lands in the
// verify buffer.
device::SectorWrite WriteOne(const ProbedCard& disk, DWORD sector, const BYTE* bytes) {
    std::memcpy(g_WriteBuffer, bytes, kSectorSize);
    return device::WriteDiskSectors(disk.session, disk.number, sector, 1, g_WriteBuffer);
}

bool Written(const device::SectorWrite& write) { return write.done && write.sectorsWritten == 1; }

bool ReadOne(const ProbedCard& disk, DWORD sector, BYTE* bytes) {
    if (!device::ReadDiskSectors(disk.session, disk.number, sector, 1, g_VerifyBuffer))
        return false;
    std::memcpy(bytes, g_VerifyBuffer, kSectorSize);
    return true;
}

std::string SectorText(const char* what, DWORD sector) { return std::string(what) + " sector " + std::to_string(sector); }

// Writes back what the first `count` places held; the first failure is
// the problem.
std::string Restore(const ProbedCard& disk, const std::vector<DWORD>& places, const std::vector<BYTE>& saved,
                    std::size_t count) {
    std::string problem;
    for (std::size_t i = 0; i < count; ++i)
        if (!Written(WriteOne(disk, places[i], &saved[i * kSectorSize])) && problem.empty())
            problem = SectorText("could not restore", places[i]);
    return problem;
}

// The markers read back: the first place, counted from sector 0, that shows
// the card holds less than it reports. A sector that gives back another
// place's marker shares its flash with it, and the higher of the two lies
// beyond what the card holds; a sector that gives back no marker of this
// run did not keep what was written to it.
void CheckMarkers(const ProbedCard& disk, const std::vector<DWORD>& places, std::uint64_t tag, ProbeResult& result) {
    BYTE expected[kSectorSize];
    BYTE got[kSectorSize];
    std::optional<DWORD> lowestBad;
    for (const DWORD sector : places) {
        if (!ReadOne(disk, sector, got)) {
            result.outcome = ProbeResult::Outcome::failed;
            result.problem = SectorText("can not read back", sector);
            return;
        }
        MakeProbeMarker(sector, tag, expected);
        if (std::memcmp(got, expected, kSectorSize) == 0)
            continue;
        const std::optional<DWORD> dataOf = ProbeMarkerSector(got, tag);
        const DWORD bad = dataOf ? std::max(sector, *dataOf) : sector;
        if (lowestBad && *lowestBad <= bad)
            continue;
        lowestBad = bad;
        result.outcome = ProbeResult::Outcome::fake;
        result.readSector = sector;
        result.dataOf = dataOf;
        result.holdsAtMost = bad;
    }
}

// Saves the places, writes a marker into each, reads them back and writes
// the saved contents back; the outcome, with the details in result.
ProbeResult::Outcome Probe(const ProbedCard& disk, const std::vector<DWORD>& places, std::uint64_t tag, ProbeResult& result) {
    std::vector<BYTE> saved(places.size() * kSectorSize);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (!ReadOne(disk, places[i], &saved[i * kSectorSize])) {
            result.problem = SectorText("can not read", places[i]);
            return ProbeResult::Outcome::failed;
        }
    }

    BYTE marker[kSectorSize];
    for (std::size_t i = 0; i < places.size(); ++i) {
        MakeProbeMarker(places[i], tag, marker);
        const device::SectorWrite write = WriteOne(disk, places[i], marker);
        if (Written(write))
            continue;
        // A card whose lock switch or system keeps it read-only refuses the
        // very first write, so nothing has changed on it.
        if (i == 0 && write.error == ERROR_WRITE_PROTECT)
            return ProbeResult::Outcome::readOnly;
        result.problem = SectorText("can not write", places[i]);
        if (const std::string problem = Restore(disk, places, saved, i); !problem.empty())
            result.problem += "; " + problem;
        return ProbeResult::Outcome::failed;
    }

    result.outcome = ProbeResult::Outcome::ok;
    CheckMarkers(disk, places, tag, result);
    if (const std::string problem = Restore(disk, places, saved, places.size()); !problem.empty()) {
        result.problem = problem;
        return ProbeResult::Outcome::failed;
    }
    return result.outcome;
}

} // namespace

ProbeResult ProbeCard(const ProbeTarget& target, platform::storage::CardSession& session, std::uint64_t tag,
                      std::uint64_t seed, const std::vector<platform::storage::WriteRange>* runPlan) {
    ProbeResult result;
    result.letter = target.letter;
    result.sectors = target.layout.totalSectors;
    const int disk = target.diskNumber;

    std::mt19937_64 random(seed);
    const std::vector<DWORD> places = ProbePlaces(target.layout, random);
    // The probe's plan, made before anything is unmounted or written: a
    // locked card, or a place that lands on something the system uses and
    // the probe would leave in place, refuses the probe with the card as it was.
    if (platform::storage::CardIsReadOnly(disk)) {
        result.outcome = ProbeResult::Outcome::readOnly;
        return result;
    }
    for (const DWORD sector : places) {
        if (!device::AreaMayBeWritten(session, disk, sector, 1)) {
            result.outcome = ProbeResult::Outcome::refused;
            result.readSector = sector;
            return result;
        }
    }
    std::vector<platform::storage::WriteRange> writes;
    for (const DWORD sector : places)
        writes.push_back({ULONGLONG{sector} * kSectorSize, kSectorSize});
    session.Plan(writes);
    if (const std::u16string why = session.PrepareWrites(disk, writes); !why.empty()) {
        result.outcome = ProbeResult::Outcome::failed;
        result.problem = platform::text::ToUtf8(why) + "; nothing was written";
        return result;
    }
    // The card just checked is the one probed, held until the probe ends
    // (or, under a run, until the run ends).
    if (runPlan == nullptr)
        session.Hold(disk);
    result.outcome = Probe(ProbedCard{session, disk}, places, tag, result);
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
