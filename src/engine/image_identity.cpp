#include "engine/image_identity.h"

#include "engine/step_reporting.h"

#include <filesystem>

namespace engine {

FileIdentity IdentityOf(const std::u16string& path) {
    const std::filesystem::path file(path);
    FileIdentity identity;
    // Something that is no regular file (a device) has no size here; its
    // modification time still tells a change.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    identity.size = error ? 0 : size;
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
    identity.modified = error ? 0 : static_cast<std::int64_t>(modified.time_since_epoch().count());
    return identity;
}

int CheckImageUnchanged(RunObserver& observer, const StepPlan& plan, const ImageFile& image) {
    return CheckImageUnchanged(observer, plan.identity, image.Path());
}

int CheckImageUnchanged(RunObserver& observer, const FileIdentity& planned, const std::u16string& path) {
    if (IdentityOf(path) == planned)
        return 1;
    return ShowStepError(observer, u"Image file changed during the run: " + path);
}

} // namespace engine
