/*
 * Keeps one last-error code per thread, translates errno values into the kError codes and those
 * codes into short texts, and compares strings without regard to case. A code stays in place until
 * the same thread sets another; reading it does not clear it, so it says something only right
 * after a call that reported failure.
 */
#include "platform/kernel/types.h"

#include <cctype>
#include <cerrno>

namespace handset {

namespace {
thread_local uint32_t tLastError = kErrorSuccess;
}

uint32_t GetLastError() {
    return tLastError;
}
void SetLastError(uint32_t code) {
    tLastError = code;
}

// Takes the errno value as an argument, so a caller can save it before cleanup calls change errno.
// Passing 0 resets the last error to success. The mapping loses detail: EACCES, EPERM and EISDIR
// all become access denied, and an unlisted value looks the same as EINVAL.
void SetLastErrorFromErrno(int err) {
    uint32_t code;
    switch (err) {
        case 0:
            code = kErrorSuccess;
            break;
        case ENOENT:
            code = kErrorFileNotFound;
            break;
        case ENOTDIR:
            code = kErrorPathNotFound;
            break;
        case EACCES:
        case EPERM:
        case EISDIR:
            code = kErrorAccessDenied;
            break;
        case EROFS:
            code = kErrorWriteProtect;
            break;
        case EMFILE:
        case ENFILE:
            code = kErrorTooManyOpenFiles;
            break;
        case EFBIG:
            code = kErrorFileTooLarge;
            break;
        case EBADF:
            code = kErrorInvalidHandle;
            break;
        case ENOMEM:
            code = kErrorNotEnoughMemory;
            break;
        case EEXIST:
            code = kErrorAlreadyExists;
            break;
        case ENOSPC:
        case EDQUOT:
            code = kErrorDiskFull;
            break;
        case EINVAL:
            code = kErrorInvalidParameter;
            break;
        case ENAMETOOLONG:
            code = kErrorBadPathName;
            break;
        case EAGAIN:
            code = kErrorSharingViolation;
            break;
        case EIO:
            code = kErrorWriteFault;
            break;
        // OpenChildFolder and OpenFileBelow handle ELOOP themselves and report kErrorAccessDenied,
        // so a refused link can appear under either code.
        case ELOOP:
            code = kErrorLinkRefused;
            break;
        case ENXIO:  // a FIFO without a reader, a socket: opened like a file, never a file
            code = kErrorNotPlainFile;
            break;
        default:
            code = kErrorInvalidParameter;
            break;
    }
    tLastError = code;
}

// Returns string literals, which callers must not free. Codes without a case, such as
// kErrorSharingViolation, give the plain "error".
const char* ErrorText(uint32_t code) {
    switch (code) {
        case kErrorSuccess:
            return "no error";
        case kErrorFileNotFound:
            return "file not found";
        case kErrorPathNotFound:
            return "path not found";
        case kErrorTooManyOpenFiles:
            return "too many open files";
        case kErrorAccessDenied:
            return "access denied";
        case kErrorWriteProtect:
            return "read-only file system";
        case kErrorNotEnoughMemory:
            return "not enough memory";
        case kErrorWriteFault:
            return "input/output error";
        case kErrorDiskFull:
            return "disk full";
        case kErrorFileTooLarge:
            return "file too large (file-size limit)";
        case kErrorNotPlainFile:
            return "not a plain file (a FIFO, socket, device or folder), refused";
        case kErrorLinkRefused:
            return "a link, refused (no link is followed there)";
        default:
            return "error";
    }
}

// Compares byte by byte, so strings of different length never match and multi-byte characters are
// not folded as a whole.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
        // be negative, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace handset
