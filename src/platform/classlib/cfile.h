// CFile: an image file opened for reading (a file descriptor on Linux, a
// file handle of the system on Windows), and the exception a system error on
// it raises. Files are read-only here; the settings file goes through the
// storage services instead.
//
// A file in a compressed form (gzip, xz, zstd, bzip2, told by its first
// bytes) is read as the image it holds: its length is the image's length
// and its bytes are the image's, unpacked as they are read, with no
// temporary file. Data that is damaged or cut short raises the file
// exception like a system error does, naming the file.
#pragma once

#include "platform/classlib/cstring.h"
#include "platform/wintypes.h"

#include <functional>
#include <memory>

namespace platform::compression {
class CompressedImage;
}

// A system error on a file object. Thrown by value; the dialog's command
// handling catches it and shows the standard file-error box naming the file.
class CFileException {
public:
    enum Cause { none, genericException, fileNotFound, badPath, accessDenied, invalidFile, hardIO, endOfFile, damagedData };

    CFileException() = default;
    CFileException(Cause cause, LONG osError, const CString& fileName, const CString& detail = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName), m_strDetail(detail) {}

    // The text of the standard file-error box, naming the file and the error.
    CString GetErrorMessage() const;
    // Shows that text in a message box (stop icon, OK button).
    int ReportError() const;

    Cause m_cause = none;
    LONG m_lOsError = 0;  // the system's error number
    CString m_strFileName;
    CString m_strDetail;  // what is wrong with the data, where there is no system error
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyNone = 0x0040,
    };

    CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();  // closes the file if it is still open

    // Opens an existing regular file (or block device) for reading. Fails,
    // without throwing, for an empty path, a missing file, a directory or
    // anything else that cannot be read as an image; fills *error when given.
    virtual BOOL Open(const char16_t* fileName, UINT openFlags, CFileException* error = nullptr);
    // The image's length. Of a compressed image that does not record it, the
    // first call counts it, unpacking the whole file once. Throws
    // CFileException on a system error and on damaged data.
    virtual ULONGLONG GetLength() const;
    virtual UINT Read(void* buffer, UINT count);  // bytes delivered; fewer at the end; throws on error
    void SeekToBegin();                            // throws on error
    // Passes over the next count bytes of the image: a file read as it is
    // moves on, a compressed one is unpacked through them. Throws on error.
    void Skip(ULONGLONG count);
    virtual void Close();                          // throws on a system error while closing
    void Abort();                                  // closes, never throws
    CString GetFilePath() const { return m_strFileName; }

    // The compressed form of the open file ("gzip", "xz", "zstd", "bzip2"),
    // or nullptr for a file read as it is.
    const char16_t* CompressedFormat() const;
    // Told how a count of the image's length gets on: the compressed bytes
    // read so far, and the file's size.
    using CountProgress = std::function<void(ULONGLONG done, ULONGLONG total)>;
    void SetCountProgress(CountProgress progress) { m_countProgress = std::move(progress); }

#ifdef _WIN32
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

protected:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
#else
    bool IsOpen() const { return m_fd >= 0; }

protected:
    int m_fd = -1;
#endif
    CString m_strFileName;

private:
    class SystemFileSource;
    // The file as the system holds it, byte for byte. Reads name their
    // position, so that they may come from more than one thread.
    BOOL OpenSystemFile(const CString& name, CFileException* error);
    ULONGLONG SystemLength() const;
    UINT SystemReadAt(ULONGLONG position, void* buffer, UINT count) const;
    // Recognises a compressed form from the file's first bytes.
    void RecogniseImage();
    void ForgetImage();
    [[noreturn]] void ThrowDamaged(const std::u16string& detail) const;

    ULONGLONG m_position = 0;  // of the next read of a file read as it is
    std::unique_ptr<SystemFileSource> m_source;
    std::unique_ptr<platform::compression::CompressedImage> m_image;  // only for a compressed file
    CountProgress m_countProgress;
};
