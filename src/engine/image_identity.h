// An image file as the file system shows it (its size on disk and its
// modification time), taken when the run's plan is made and again before
// each area is written: an image that changed meanwhile is not the one the
// plan counted, and the run stops rather than write a mix of two versions.
#pragma once

#include "engine/image_file.h"
#include "engine/run_observer.h"
#include "engine/run_plan.h"

#include <string>

namespace engine {

FileIdentity IdentityOf(const std::u16string& path);

// The image of a step still is what its plan counted; else shows
// "Image file changed during the run: PATH" and gives 0.
int CheckImageUnchanged(RunObserver& observer, const StepPlan& plan, const ImageFile& image);
// The same for the file at path, counted as planned.
int CheckImageUnchanged(RunObserver& observer, const FileIdentity& planned, const std::u16string& path);

} // namespace engine
