/*
 * Forwards each image-file call to a CFile the caller owns. Open shares the file with other
 * readers and writers and turns a failure into its message.
 */
#include "device/file_image.h"

namespace device {

bool FileImage::Open(const std::u16string& path, std::u16string& error) {
    CFileException failure;
    if (m_file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &failure))
        return true;
    error = failure.GetErrorMessage().Str();
    return false;
}

void FileImage::WatchCount(CountProgress progress) { m_file.SetCountProgress(std::move(progress)); }

} // namespace device
