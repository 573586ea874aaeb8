#include "platform/known_folders.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace ostrel {

namespace {

// The longest module path asked for (the system's limit for long paths).
constexpr DWORD kMaxModulePath = 32768;
// The settings folder's name below the roaming application data, as the installer's shortcut has it.
constexpr const char* kSettingsFolderName = "Ostrel Terminal";

std::optional<std::string> KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(found) && path != nullptr && path[0] != L'\0') {
        folder = Utf8FromWide(path);
    }
    ::CoTaskMemFree(path); // the system allocates the text even when the call fails
    return folder;
}

} // namespace

std::optional<std::string> UserSettingsFolder() {
    const auto roaming = KnownFolder(FOLDERID_RoamingAppData);
    if (!roaming) {
        return std::nullopt;
    }
    return *roaming + "\\" + kSettingsFolderName;
}

std::optional<std::string> UserDocumentsFolder() {
    return KnownFolder(FOLDERID_Documents);
}

std::optional<std::string> ProgramFolder() {
    std::wstring path(kMaxModulePath, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kMaxModulePath);
    if (length == 0 || length >= kMaxModulePath) {
        return std::nullopt;
    }
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return std::nullopt;
    }
    return Utf8FromWide(std::wstring_view(path).substr(0, slash));
}

} // namespace ostrel
