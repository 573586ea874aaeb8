/*
 * Loads the running program's version resource and looks up string values in it. OfThisProgram
 * copies the executable's whole version block into block_. It keeps the path prefix of the string
 * table named by the first translation entry, or the default, in stringTable_, and sets loaded_
 * last. Value appends a name to that prefix and queries the kept block. On an unloaded resource or
 * for an empty name it returns an empty string.
 */
#include "platform/version_resource.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

#include <cerrno>
#include <cstdio>

namespace ostrel {

namespace {

// The longest module path asked for (the system's limit for long paths).
constexpr DWORD kMaxModulePath = 32768;
// The string table read when the resource lists no translation: US English, Unicode.
constexpr const wchar_t* kDefaultTranslation = L"040904B0";

// The language and code page pairs of the resource's translation list.
struct Translation {
    WORD language;
    WORD codePage;
};

// The codes that mean the file has no version resource at all, as opposed to a failure while
// reading it.
bool IsMissingResource(DWORD code) {
    return code == ERROR_RESOURCE_DATA_NOT_FOUND || code == ERROR_RESOURCE_TYPE_NOT_FOUND ||
           code == ERROR_RESOURCE_NAME_NOT_FOUND || code == ERROR_RESOURCE_LANG_NOT_FOUND;
}

} // namespace

Result<VersionResource> VersionResource::OfThisProgram() {
    std::wstring path(kMaxModulePath, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kMaxModulePath);
    // A return equal to the buffer size means the path was cut off, so it fails like a return of
    // 0.
    if (length == 0 || length >= kMaxModulePath) {
        return Win32Error(::GetLastError());
    }
    path.resize(length);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        const DWORD code = ::GetLastError();
        // A size of 0 with no error code set also means there is nothing to read.
        if (IsMissingResource(code) || code == ERROR_SUCCESS) {
            return Error{ENOENT, "The program carries no version information"};
        }
        return Win32Error(code);
    }
    VersionResource resource;
    resource.block_.assign(size, 0);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, resource.block_.data())) {
        return Win32Error(::GetLastError());
    }
    Translation* translations = nullptr;
    UINT bytes = 0;
    std::wstring translation = kDefaultTranslation;
    if (::VerQueryValueW(resource.block_.data(), L"\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translations), &bytes) &&
        translations != nullptr && bytes >= sizeof(Translation)) {
        wchar_t text[9] = {};
        // Language then code page, four hex digits each: 0x0409 and 0x04B0 give "040904B0", eight
        // characters plus the terminator text[9] holds.
        std::swprintf(text, sizeof text / sizeof text[0], L"%04X%04X", translations[0].language,
                      translations[0].codePage);
        translation = text;
    }
    resource.stringTable_ = L"\\StringFileInfo\\" + translation + L"\\";
    resource.loaded_ = true;
    return resource;
}

std::string VersionResource::Value(std::string_view name) const {
    if (!loaded_ || name.empty()) {
        return {};
    }
    const std::wstring query = stringTable_ + WideFromUtf8(name);
    wchar_t* value = nullptr;
    UINT chars = 0;
    // The block is only read; the call takes a pointer to non-const for historical reasons.
    void* block = const_cast<unsigned char*>(block_.data());
    if (!::VerQueryValueW(block, query.c_str(), reinterpret_cast<void**>(&value), &chars) ||
        value == nullptr) {
        return {};
    }
    // The count may include a terminating NUL; cutting at the first NUL keeps it out of the
    // result.
    std::wstring_view text(value, chars);
    return Utf8FromWide(text.substr(0, text.find(L'\0')));
}

} // namespace ostrel
