#include "platform/imagemap/ext_used_blocks.h"

#include <ext2fs/ext2fs.h>

namespace platform::imagemap {

namespace {

std::string Refused(const std::string& what, errcode_t error) {
    return "ext check: " + what + " (" + error_message(error) + ")";
}

// Closes the file system however the reading ends.
struct OpenFileSystem {
    ext2_filsys fs = nullptr;
    ~OpenFileSystem() {
        if (fs != nullptr)
            ext2fs_close_free(&fs);
    }
};

} // namespace

std::string ReadExtUsage(const std::filesystem::path& path, ExtUsage& usage) {
    usage = ExtUsage{};
    OpenFileSystem open;
    // Read-only: the image is never changed. 64-bit bitmaps, for large
    // and bigalloc file systems.
    if (const errcode_t error = ext2fs_open2(path.c_str(), nullptr, EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &open.fs))
        return Refused(path.string() + " holds no ext2/3/4 file system whose superblock can be read", error);
    // The bitmaps of a file system not cleanly unmounted miss the blocks its
    // journal still holds: the card would replay the journal onto what it
    // held there.
    const ext2_super_block& super = *open.fs->super;
    if (ext2fs_has_feature_journal_needs_recovery(open.fs->super) || !(super.s_state & EXT2_VALID_FS) ||
        (super.s_state & EXT2_ERROR_FS))
        return "ext check: the file system in " + path.string() +
               " was not cleanly unmounted or has errors, so its block bitmaps cannot be trusted: run e2fsck -f on "
               "the image first";
    if (const errcode_t error = ext2fs_read_block_bitmap(open.fs))
        return Refused("the block bitmaps of " + path.string() + " cannot be read", error);
    const std::uint64_t blockSize = open.fs->blocksize;
    const blk64_t blocks = ext2fs_blocks_count(open.fs->super);
    const blk64_t firstData = open.fs->super->s_first_data_block;
    usage.fileSystemBytes = blocks * blockSize;
    // Before the first data block lie the boot block and, on 1 KiB blocks,
    // nothing the bitmaps count: written as they are in the image.
    if (firstData > 0)
        usage.used.push_back({0, firstData * blockSize});
    for (blk64_t block = firstData; block < blocks; ++block) {
        if (!ext2fs_test_block_bitmap2(open.fs->block_map, block))
            continue;
        const std::uint64_t offset = block * blockSize;
        if (!usage.used.empty() && usage.used.back().offset + usage.used.back().length == offset)
            usage.used.back().length += blockSize;
        else
            usage.used.push_back({offset, blockSize});
    }
    return {};
}

} // namespace platform::imagemap
