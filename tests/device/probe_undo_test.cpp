// The probe's undo file: what is saved reads back whole, and a file that is
// not whole (cut short, a byte changed, spans that disagree with its bytes,
// another file altogether) is refused with the reason, never put back.
#include "device/probe_undo.h"
#include "platform/hash/sha256.h"
#include "support/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Spans {0,4}, {32768,1} and {65535,1} add up to 6 sectors, which is exactly the 6 × 512 = 3072
// bytes filled below. The `i / 512` term shifts the byte pattern from one sector to the next, so
// the sectors do not repeat one another.
device::ProbeUndo Example() {
    device::ProbeUndo undo;
    undo.card = "E:  /dev/loop3  disk 2  65536 sectors  loop device of /tmp/card.img";
    undo.medium = "/dev/loop3#41@5d2c9c1e-5f4a-4c43-9d1e-0c5d1a7e2b11";
    undo.cardSectors = 65536;
    undo.tag = 0x0123456789abcdefull;
    undo.spans = {{0, 4}, {32768, 1}, {65535, 1}};
    for (std::size_t i = 0; i < 6 * 512; ++i)
        undo.bytes.push_back(static_cast<BYTE>(i * 31 + i / 512));
    return undo;
}

// Truncates first, so each damaged text fully replaces what the file held before.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The file's text with its last line made anew over the rest, as a file
// written whole with other contents would be.
std::string Resealed(std::string text) {
    // 72 is the length of the last line: "sha256 " (7) plus 64 hex digits plus the newline (1).
    // Cutting it and hashing the rest gives a file whose digest matches again, so only the damage
    // under test remains.
    text.resize(text.size() - 72);
    platform::hash::Sha256 digest;
    digest.Add(text.data(), text.size());
    return text + "sha256 " + digest.Finish() + "\n";
}

TEST(ProbeUndo, ReadsBackWhatWasSavedAndRefusesAFileThatIsNotWhole) {
    const fs::path folder = fs::path(::testing::TempDir()) / "probe_undo";
    // Clears files left by an earlier run, so the folder holds only the file saved here.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string why;
    const fs::path file = device::SaveProbeUndo(folder, Example(), &why);
    ASSERT_FALSE(file.empty()) << why;
    // The saved file is the only one the folder lists.
    EXPECT_EQ(device::ProbeUndoFiles(folder), std::vector<fs::path>{file});

    const std::optional<device::ProbeUndo> loaded = device::LoadProbeUndo(file, &why);
    ASSERT_TRUE(loaded) << why;
    const device::ProbeUndo example = Example();
    EXPECT_EQ(loaded->card, example.card);
    EXPECT_EQ(loaded->medium, example.medium);
    EXPECT_EQ(loaded->cardSectors, example.cardSectors);
    EXPECT_EQ(loaded->tag, example.tag);
    ASSERT_EQ(loaded->spans.size(), example.spans.size());
    for (std::size_t i = 0; i < example.spans.size(); ++i) {
        EXPECT_EQ(loaded->spans[i].first, example.spans[i].first);
        EXPECT_EQ(loaded->spans[i].count, example.spans[i].count);
    }
    EXPECT_EQ(loaded->bytes, example.bytes);

    // The saved file's exact text, which each damaged case below alters.
    const std::string whole = test_support::WholeFile<std::string>(file.string());
    const struct {
        const char* name;
        std::function<std::string()> text;
        const char* why;
    } kDamaged[] = {
        {"cut short", [&] { return whole.substr(0, whole.size() / 2); }, "its SHA-256 does not match its contents"},
        {"cut before its digest", [&] { return whole.substr(0, 30); }, "not an undo file of a probe, or cut short"},
        {"a saved byte changed",
         [&] {
             std::string text = whole;
             // 600 bytes from the end lies before the 72-byte digest line, so the digest no longer
             // matches.
             text[text.size() - 600] ^= 1;
             return text;
         },
         "its SHA-256 does not match its contents"},
        {"a sector fewer than its spans say",
         [&] {
             std::string text = whole;
             // Removes the 512 bytes just before the digest line and reseals. The digest then
             // matches, but only 5 of the 6 sectors the spans name remain.
             text.erase(text.size() - 72 - 512, 512);
             return Resealed(text);
         },
         "its spans do not add up to the bytes it holds"},
        {"a header that is not JSON",
         [&] {
             std::string text = whole;
             // Turning the header's first '{' into '[' breaks its JSON, and resealing leaves that
             // break as the only fault.
             text.replace(text.find('{'), 1, "[");
             return Resealed(text);
         },
         "its header does not read: "},
        {"another file", [] { return std::string(200, 'x'); }, "not an undo file of a probe, or cut short"},
    };
    // Every case overwrites the same file. Clearing `why` keeps a reason left from the case before
    // from passing the check.
    for (const auto& damaged : kDamaged) {
        SCOPED_TRACE(damaged.name);
        WriteText(file, damaged.text());
        why.clear();
        EXPECT_FALSE(device::LoadProbeUndo(file, &why));
        // A prefix check, since a reason such as the header's carries the parser's detail after
        // it.
        EXPECT_TRUE(why.starts_with(damaged.why)) << why;
    }
    fs::remove_all(folder);
}

} // namespace
