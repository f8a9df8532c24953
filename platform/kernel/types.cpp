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
        default:
            code = kErrorInvalidParameter;
            break;
    }
    tLastError = code;
}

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
        default:
            return "error";
    }
}

// Decodes one code point; a malformed byte becomes U+FFFD and decoding resumes after it.
static char32_t DecodeUtf8(std::string_view s, size_t* i) {
    unsigned char c = static_cast<unsigned char>(s[*i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra == 0) {
        ++*i;
        return c;
    }
    if (extra < 0 || *i + extra >= s.size()) {
        ++*i;
        return 0xFFFD;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(s[*i + k]);
        if ((d & 0xC0) != 0x80) {
            ++*i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    *i += extra + 1;
    return cp;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, &i);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
        }
    }
    return out;
}

static void AppendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        AppendUtf8(&out, cp);
    }
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    return Utf8ToUtf16(utf8).size();
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace handset
