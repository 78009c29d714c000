// The Windows program is built without libext2fs: --sparse is refused there
// with its reason, and a bmap made beside the image does the same work.
#include "platform/imagemap/ext_used_blocks.h"

namespace platform::imagemap {

std::string ReadExtUsage(const std::filesystem::path&, ExtUsage& usage) {
    usage = ExtUsage{};
    return "ext check: this Windows build does not read ext2/3/4 block bitmaps; make a bmap of the image "
           "(bmaptool create) and fuse with it instead";
}

} // namespace platform::imagemap
