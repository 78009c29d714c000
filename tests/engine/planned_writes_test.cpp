// The writes a run plans at START (what the card's desktop mounts are
// checked against before anything is written) are the writes it makes: for
// each mix of images, the runs of sectors the card received equal the
// planned ranges.
#include "card_fixture.h"
#include "engine/planned_writes.h"

#include <algorithm>

using namespace enginetest;

namespace {

struct Range {
    std::uint64_t begin, end;  // bytes, [begin, end)
    bool operator==(const Range&) const = default;
};

// Sorted, with touching and overlapping ranges joined.
std::vector<Range> Joined(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> joined;
    for (const Range& range : ranges) {
        if (!joined.empty() && range.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    return joined;
}

struct Mix {
    const char* name;
    std::size_t bootloader, kernel, rootfs;  // image lengths; 0: no such image
    int sramItem;                            // BL1 size: 4K, 8K, 16K, 32K, 64K
};

constexpr Mix kMixes[] = {
    {"worked example", 300000, 2000000, 1048576, 1},
    {"bootloader only, 64K BL1", 300000, 0, 0, 4},
    {"kernel only", 0, 100000, 0, 1},
    {"rootfs of two chunks, the last one short", 0, 0, 9 * 1048576 + 1, 1},
};

class PlannedWritesTest : public CardTest, public ::testing::WithParamInterface<Mix> {};

TEST_P(PlannedWritesTest, ThePlanIsWhatTheRunWrites) {
    const Mix& mix = GetParam();
    InsertCard(131072);
    UseTestCard();
    auto image = [&](const char* name, std::size_t length) {
        return length == 0 ? std::u16string() : U16(WriteImage(name, ImageBytes(length)));
    };
    dlg->m_strBootloaderPath = image("u-boot.bin", mix.bootloader).c_str();
    dlg->m_strKernelPath = image("zImage", mix.kernel).c_str();
    dlg->m_strRootfsPath = image("rootfs.img", mix.rootfs).c_str();
    dlg->m_cbSramSize.SetCurSel(mix.sramItem);
    dlg->OnCbnSelchangeSramSize();
    dlg->m_nRootfsStartSector = 2048;
    dlg->UpdateData(FALSE);

    std::vector<Range> planned;
    for (const platform::storage::WriteRange& write : engine::PlannedWrites(*dlg))
        planned.push_back({write.offset, write.offset + write.length});
    testing::internal::CaptureStdout();
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(Boxes(), std::vector<std::u16string>{u"Fusing image done|NOTICE"});
    std::vector<Range> written;
    for (const Transfer& write : Writes())
        written.push_back({write.offset, write.offset + write.length});
    EXPECT_EQ(Joined(planned), Joined(written));
}

INSTANTIATE_TEST_SUITE_P(Mixes, PlannedWritesTest, ::testing::ValuesIn(kMixes),
                         [](const ::testing::TestParamInfo<Mix>& param) {
                             std::string name = param.param.name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

} // namespace
