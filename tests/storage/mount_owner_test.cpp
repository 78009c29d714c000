// Whose a mounted file system is, by where it is mounted (desktop_mounts.h):
// what the desktop mounted a run unmounts; what an administrator mounted by
// hand under /mnt stays mounted and in use; anything else is the system's.
#include "platform/storage/linux/desktop_mounts.h"

#include <gtest/gtest.h>

namespace {

using platform::storage::MountOwner;
using platform::storage::MountOwnerOf;

TEST(MountOwner, ThePlaceOfAMountTellsWhoseItIs) {
    struct Case {
        const char* mountPoint;
        MountOwner owner;
    };
    const Case cases[] = {
        {"/media/alice/BOOT", MountOwner::desktop},
        {"/media/rootfs", MountOwner::desktop},
        {"/run/media/alice/rootfs", MountOwner::desktop},
        {"/media/alice/with space", MountOwner::desktop},
        {"/mnt", MountOwner::byHand},
        {"/mnt/card", MountOwner::byHand},
        {"/mnt/media/alice/BOOT", MountOwner::byHand},
        {"/media", MountOwner::byHand},
        {"/run/media", MountOwner::byHand},
        {"/", MountOwner::system},
        {"/home", MountOwner::system},
        {"/snap/core/1", MountOwner::system},
        {"/mediafiles/card", MountOwner::system},
        {"/mntx", MountOwner::system},
        {"/run/mediax/card", MountOwner::system},
        {"/run/user/1000/doc", MountOwner::system},
        {"/srv/media/card", MountOwner::system},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MountOwnerOf(c.mountPoint), c.owner) << c.mountPoint;
}

} // namespace
