/*
 * Turns a Windows error code into readable text for error messages and into an errno value, so
 * that file-operation failures can be reported and classified in errno terms.
 */
#include "platform/win32/WindowsError.h"

#include <cerrno>
#include <memory>

#include "platform/win32/WideText.h"

namespace iqo {

std::string WindowsErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // LocalFree releases the buffer FormatMessageW allocated on every return; when the call fails
    // the pointer stays null and the deleter is not called.
    const std::unique_ptr<wchar_t, HLOCAL (*)(HLOCAL)> owned(buffer, LocalFree);
    // The fallback names the code in decimal, so error 5 gives "System error 5".
    if (length == 0) return "System error " + std::to_string(error);
    // The trailing CR, LF and blanks are trimmed, so "Access is denied.\r\n" ends at the period.
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
    return Narrow(text);
}

int ErrnoOfWindowsError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_LOCK_VIOLATION:
        case ERROR_SHARING_VIOLATION: return EAGAIN;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY: return EACCES;
        // Any code not listed above maps to EIO.
        default: return EIO;
    }
}

}  // namespace iqo
