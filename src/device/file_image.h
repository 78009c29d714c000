// An image file of a run on the class library's file object, which reads a
// compressed image as the image it holds and raises its own file error.
#pragma once

#include "engine/image_file.h"
#include "platform/classlib/cfile.h"

namespace device {

class FileImage : public engine::ImageFile {
public:
    explicit FileImage(CFile& file) : m_file(file) {}

    bool Open(const std::u16string& path, std::u16string& error) override;
    bool IsOpen() const override { return m_file.IsOpen(); }
    std::u16string Path() const override { return m_file.GetFilePath().Str(); }
    std::uint64_t Length() override { return m_file.GetLength(); }
    std::uint32_t Read(void* buffer, std::uint32_t bytes) override { return m_file.Read(buffer, bytes); }
    void SeekToBegin() override { m_file.SeekToBegin(); }
    void Skip(std::uint64_t bytes) override { m_file.Skip(bytes); }
    void Close() override { m_file.Close(); }
    void Abort() override { m_file.Abort(); }
    void WatchCount(CountProgress progress) override;

private:
    CFile& m_file;
};

} // namespace device
