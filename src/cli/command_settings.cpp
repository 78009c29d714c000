/*
 * Moves settings between a settings file, the command options and a run through tables of member
 * pointers. The tables tie each numbered settings-file field to a CommandSettings member, so Load
 * and Saved walk the same tables in opposite directions. Apply overrides only what the options
 * give, and ForRun turns list items into values through ListItemValue. Call Load before Apply, so
 * that the options win over the file.
 */
#include "cli/command_settings.h"

#include "cli/input_files.h"
#include "engine/card_layout.h"
#include "engine/list_item_values.h"

#include <filesystem>
#include <span>

namespace cli {

namespace {

using engine::kEfuseSizes;
using engine::kSramSizes;
using engine::kUnits;

// Drives D through Z give 23 items.
constexpr int kDriveItems = 'Z' - 'D' + 1;

// The item a list selects when asked for `position`: none beyond its items.
int Selected(long long position, std::size_t items) {
    // The comparison runs on the full long long before narrowing, so a large position is not
    // truncated into range. With 3 items, position 2 gives 2, while positions 3 and -1 both give
    // -1.
    return position >= 0 && static_cast<std::size_t>(position) < items ? static_cast<int>(position) : -1;
}

struct ListField {
    settings::NumberField field;
    // The CommandSettings member that holds the list's selected item.
    int CommandSettings::*item;
    std::size_t items;
};

// The lists a settings file keeps, apart from the units.
constexpr ListField kLists[] = {
    {settings::kDriveSelection, &CommandSettings::driveItem, kDriveItems},
    {settings::kSramSizeSelection, &CommandSettings::sramItem, std::size(kSramSizes)},
    {settings::kEfuseSizeSelection, &CommandSettings::efuseItem, std::size(kEfuseSizes)},
};

// This order matches unitItems: Load and Saved both index this table by the unit's position.
constexpr settings::NumberField kUnitFields[] = {settings::kBootloaderUnitSelection, settings::kKernelUnitSelection,
                                                 settings::kRootfsUnitSelection};

struct SizeField {
    settings::NumberField field;
    DWORD CommandSettings::*member;
};

constexpr SizeField kSizes[] = {
    {settings::kBootloaderPartSize, &CommandSettings::bootloaderPartSize},
    {settings::kKernelPartSize, &CommandSettings::kernelPartSize},
    {settings::kRootfsPartSize, &CommandSettings::rootfsPartSize},
    {settings::kRootfsStartSector, &CommandSettings::rootfsStartSector},
};

struct PartitionOption {
    std::optional<PartitionSize> FuseOptions::*size;
    DWORD CommandSettings::*member;
    std::size_t unit;
};

// unit is an index into unitItems, in the same order as kUnitFields.
constexpr PartitionOption kPartitionOptions[] = {
    {&FuseOptions::bootloaderPart, &CommandSettings::bootloaderPartSize, 0},
    {&FuseOptions::kernelPart, &CommandSettings::kernelPartSize, 1},
    {&FuseOptions::rootfsPart, &CommandSettings::rootfsPartSize, 2},
};

struct PathOption {
    std::optional<std::string> FuseOptions::*value;
    std::size_t path;
};

// path is an index into paths, in the settings-file order.
constexpr PathOption kPathOptions[] = {
    {&FuseOptions::bootloader, settings::kBootloaderPath},
    {&FuseOptions::kernel, settings::kKernelPath},
    {&FuseOptions::rootfs, settings::kRootfsPath},
};

// A path given relative to the current directory becomes a full one, so that
// a settings file saved from it loads the same files from anywhere. Empty
// stays empty: no image.
std::u16string FullPath(const std::string& path) {
    if (path.empty())
        return {};
    return std::filesystem::absolute(FilePath(path)).u16string();
}

} // namespace

std::optional<char> CommandSettings::Letter() const {
    if (driveItem < 0)
        return std::nullopt;
    return static_cast<char>('D' + driveItem);
}

void CommandSettings::Load(const settings::FileBytes& bytes) {
    settings::LoadedSettings loaded;
    // The current sizes are preloaded, so a file that lacks a size leaves it unchanged.
    for (const SizeField& size : kSizes)
        loaded.numbers[size.field] = static_cast<std::int32_t>(this->*size.member);
    // Each path starts as "0", the value a path takes when the file does not give it.
    for (auto& slot : loaded.paths)
        slot[0] = u'0';
    // The parser overwrites only the fields the file holds.
    settings::ParseSettingsFile(bytes, loaded);

    for (const SizeField& size : kSizes)
        this->*size.member = static_cast<DWORD>(loaded.numbers[size.field]);
    // A list position the file gives outside its list becomes -1, meaning no selection.
    for (const ListField& list : kLists)
        this->*list.item = Selected(loaded.numbers[list.field], list.items);
    // Each unit list is checked against kUnits, the same bound for all three units.
    for (std::size_t unit = 0; unit < unitItems.size(); ++unit)
        unitItems[unit] = Selected(loaded.numbers[kUnitFields[unit]], std::size(kUnits));
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = loaded.paths[i].data();
}

settings::FileBytes CommandSettings::Saved() const {
    settings::SavedSettings saved;
    // A list with no selection is saved as -1.
    for (const ListField& list : kLists)
        saved.numbers[list.field] = this->*list.item;
    for (std::size_t unit = 0; unit < unitItems.size(); ++unit)
        saved.numbers[kUnitFields[unit]] = unitItems[unit];
    for (const SizeField& size : kSizes)
        saved.numbers[size.field] = static_cast<std::int32_t>(this->*size.member);
    for (std::size_t i = 0; i < paths.size(); ++i)
        saved.paths[i] = paths[i].c_str();
    return settings::FormatSettingsFile(saved);
}

void CommandSettings::Apply(const FuseOptions& options) {
    if (const std::optional<char> card = options.ChosenCard())
        driveItem = Selected(*card - 'D', kDriveItems);
    if (options.sramIndex)
        sramItem = Selected(*options.sramIndex, std::size(kSramSizes));
    if (options.efuseIndex)
        efuseItem = Selected(*options.efuseIndex, std::size(kEfuseSizes));
    for (const PartitionOption& option : kPartitionOptions) {
        const std::optional<PartitionSize>& size = options.*option.size;
        if (!size)
            continue;
        // The count always replaces the size; the unit changes only when the option names one.
        this->*option.member = size->count;
        if (size->unitIndex)
            unitItems[option.unit] = Selected(*size->unitIndex, std::size(kUnits));
    }
    if (options.startSector)
        rootfsStartSector = *options.startSector;
    // sdhc is taken from the options unconditionally, because no settings file keeps it.
    sdhc = options.sdhc;
    for (const PathOption& option : kPathOptions)
        if (options.*option.value)
            paths[option.path] = FullPath(*(options.*option.value));
}

// Each list item becomes its value through ListItemValue. The SDHC reserve is either
// engine::kSdhcReserveSectors or 0, depending on sdhc.
engine::RunSettings CommandSettings::ForRun(int diskNumber, DWORD totalSectors) const {
    return engine::RunSettings{
        .diskNumber = diskNumber,
        .totalSectors = totalSectors,
        .bootloaderPartSize = bootloaderPartSize,
        .kernelPartSize = kernelPartSize,
        .rootfsPartSize = rootfsPartSize,
        .bootloaderUnit = engine::ListItemValue(kUnits, unitItems[0]),
        .kernelUnit = engine::ListItemValue(kUnits, unitItems[1]),
        .bl1Size = engine::ListItemValue(kSramSizes, sramItem),
        .efuseSize = engine::ListItemValue(kEfuseSizes, efuseItem),
        .sdhcReserve = sdhc ? engine::kSdhcReserveSectors : 0,
        .rootfsStartSector = rootfsStartSector,
        .bootloaderPath = paths[settings::kBootloaderPath],
        .kernelPath = paths[settings::kKernelPath],
        .rootfsPath = paths[settings::kRootfsPath],
    };
}

} // namespace cli
