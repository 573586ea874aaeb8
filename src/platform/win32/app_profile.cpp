#include "platform/app_profile.h"

#include "platform/ini_file.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>
// windows.h renames these to its own A/W functions; here they are ours (ini_file.h, AppProfile).
#undef GetPrivateProfileString
#undef GetPrivateProfileInt
#undef WritePrivateProfileString
#undef WritePrivateProfileSection
#undef GetProfileString
#undef GetProfileInt
#undef WriteProfileString
#undef WriteProfileSection

namespace ostrel {

namespace {

// Where the framework keeps an application's profile: below the current user's key, one key per
// section.
constexpr const wchar_t* kProfileRoot = L"Software\\Helvor\\";
constexpr const char* kProfileRootName = "HKEY_CURRENT_USER\\Software\\Helvor\\";
// Used when the program's own file name cannot be read.
constexpr const wchar_t* kFallbackApplicationName = L"ostrel-terminal";
// The longest module path asked for (the system's limit for long paths).
constexpr DWORD kMaxModulePath = 32768;
// The longest value name the registry holds (16383 characters and the terminating zero).
constexpr DWORD kMaxValueNameChars = 16384;

// The command-line front end's file name, and the desktop program's: `ostrel` keeps its profile under
// the desktop program's key, so that both remember the same port and firmware file, as they do on Linux.
constexpr const wchar_t* kCommandLineName = L"ostrel";
constexpr const wchar_t* kDesktopName = L"ostrel-terminal";

// The program's file name without folder and extension (ostrel-terminal for C:\...\ostrel-terminal.exe),
// with the command-line front end's name replaced by the desktop program's.
const std::wstring& ApplicationName() {
    static const std::wstring name = [] {
        std::wstring path(kMaxModulePath, L'\0');
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kMaxModulePath);
        if (length == 0 || length >= kMaxModulePath) {
            return std::wstring(kFallbackApplicationName);
        }
        path.resize(length);
        std::wstring file = path.substr(path.find_last_of(L"\\/") + 1);
        file = file.substr(0, file.rfind(L'.'));
        if (file.empty()) {
            return std::wstring(kFallbackApplicationName);
        }
        return ::lstrcmpiW(file.c_str(), kCommandLineName) == 0 ? std::wstring(kDesktopName) : file;
    }();
    return name;
}

std::wstring SectionKey(std::string_view section) {
    return kProfileRoot + ApplicationName() + L"\\" + WideFromUtf8(section);
}

// Closes a registry key when it leaves scope.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// One pair of enclosing quotes taken away, as the INI functions do, so that a value reads back alike
// from either store.
std::string Unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// A value of section as stored: its type and bytes. Nothing when the key or the value is missing or
// cannot be read.
struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::optional<StoredValue> ReadStored(std::string_view section, std::string_view entry) {
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, SectionKey(section).c_str(), 0, KEY_QUERY_VALUE, key.out()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring name = WideFromUtf8(entry);
    StoredValue value;
    for (;;) {
        DWORD bytes = 0;
        if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &bytes) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        value.data.assign(bytes, 0);
        const LSTATUS rc =
            ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.data.data(), &bytes);
        if (rc == ERROR_MORE_DATA) {
            continue; // written anew between the two calls
        }
        if (rc != ERROR_SUCCESS) {
            return std::nullopt;
        }
        value.data.resize(bytes);
        return value;
    }
}

// A stored number as the int it was written from (WriteProfileInt stores an int's bits).
int StoredInt(const StoredValue& value) {
    uint32_t bits = 0;
    std::copy_n(value.data.begin(), std::min(value.data.size(), sizeof bits), reinterpret_cast<BYTE*>(&bits));
    return static_cast<int>(static_cast<int32_t>(bits));
}

// The text of a stored value: a string up to its first zero, or a number's decimal text; nothing for
// other types.
std::optional<std::string> StoredText(const StoredValue& value) {
    if (value.type == REG_DWORD) {
        return std::to_string(StoredInt(value));
    }
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
        return std::nullopt;
    }
    std::wstring_view text(reinterpret_cast<const wchar_t*>(value.data.data()),
                           value.data.size() / sizeof(wchar_t));
    text = text.substr(0, text.find(L'\0'));
    return Unquote(Utf8FromWide(text.substr(0, kProfileValueChars - 1)));
}

Result<HKEY> CreateSectionKey(std::string_view section, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, SectionKey(section).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        return Win32Error(static_cast<unsigned long>(rc));
    }
    return key;
}

Status SetValue(HKEY key, std::string_view entry, DWORD type, const void* data, size_t bytes) {
    const LSTATUS rc = ::RegSetValueExW(key, WideFromUtf8(entry).c_str(), 0, type,
                                        static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
    if (rc != ERROR_SUCCESS) {
        return Win32Error(static_cast<unsigned long>(rc));
    }
    return {};
}

Status SetText(HKEY key, std::string_view entry, std::string_view text) {
    const std::wstring wide = WideFromUtf8(text);
    return SetValue(key, entry, REG_SZ, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

Status DeleteAllValues(HKEY key) {
    std::vector<std::wstring> names;
    std::wstring name(kMaxValueNameChars, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD chars = kMaxValueNameChars;
        const LSTATUS rc =
            ::RegEnumValueW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (rc != ERROR_SUCCESS) {
            return Win32Error(static_cast<unsigned long>(rc));
        }
        names.emplace_back(name.data(), chars);
    }
    for (const std::wstring& each : names) {
        if (const LSTATUS rc = ::RegDeleteValueW(key, each.c_str());
            rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            return Win32Error(static_cast<unsigned long>(rc));
        }
    }
    return {};
}

// The INI file's folder, made on the first write of a profile kept in a file.
void CreateFolderOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path(), ec);
}

} // namespace

std::string AppProfile::DefaultPath() {
    return kProfileRootName + Utf8FromWide(ApplicationName());
}

AppProfile::AppProfile() : path_(DefaultPath()), inRegistry_(true) {}
AppProfile::AppProfile(std::string path) : path_(std::move(path)) {}

std::optional<std::string> AppProfile::FindProfileString(std::string_view section,
                                                         std::string_view entry) const {
    if (inRegistry_) {
        const auto stored = ReadStored(section, entry);
        return stored ? StoredText(*stored) : std::nullopt;
    }
    const auto text = ReadIniFile(path_);
    if (!text) {
        return std::nullopt;
    }
    bool found = false;
    std::string value = IniLookup(*text, section, entry, {}, &found);
    if (!found) {
        return std::nullopt;
    }
    if (value.size() >= kProfileValueChars) {
        value.resize(kProfileValueChars - 1);
    }
    return value;
}

std::string AppProfile::GetProfileString(std::string_view section, std::string_view entry,
                                         std::string_view defaultValue) const {
    if (!inRegistry_) {
        return GetPrivateProfileString(section, entry, defaultValue, path_, kProfileValueChars);
    }
    return FindProfileString(section, entry).value_or(std::string(defaultValue));
}

int AppProfile::GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const {
    if (!inRegistry_) {
        return GetPrivateProfileInt(section, entry, defaultValue, path_);
    }
    const auto stored = ReadStored(section, entry);
    if (!stored) {
        return defaultValue;
    }
    if (stored->type == REG_DWORD) {
        return StoredInt(*stored);
    }
    const auto text = StoredText(*stored);
    return text ? static_cast<int>(std::strtol(text->c_str(), nullptr, 10)) : defaultValue;
}

Status AppProfile::WriteProfileString(std::string_view section, std::string_view entry,
                                      std::string_view value) {
    if (!inRegistry_) {
        CreateFolderOf(path_);
        return WritePrivateProfileString(section, entry, value, path_);
    }
    auto key = CreateSectionKey(section, KEY_SET_VALUE);
    if (!key) {
        return key.error();
    }
    const Status written = SetText(*key, entry, value);
    ::RegCloseKey(*key);
    return written;
}

Status AppProfile::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    if (!inRegistry_) {
        return WriteProfileString(section, entry, std::to_string(value));
    }
    auto key = CreateSectionKey(section, KEY_SET_VALUE);
    if (!key) {
        return key.error();
    }
    const DWORD bits = static_cast<DWORD>(value);
    const Status written = SetValue(*key, entry, REG_DWORD, &bits, sizeof bits);
    ::RegCloseKey(*key);
    return written;
}

Status AppProfile::WriteProfileSection(std::string_view section,
                                       const std::vector<std::pair<std::string, std::string>>& entries) {
    if (!inRegistry_) {
        CreateFolderOf(path_);
        return WritePrivateProfileSection(section, entries, path_);
    }
    auto key = CreateSectionKey(section, KEY_SET_VALUE | KEY_QUERY_VALUE);
    if (!key) {
        return key.error();
    }
    Status written = DeleteAllValues(*key);
    for (auto entry = entries.begin(); written && entry != entries.end(); ++entry) {
        written = SetText(*key, entry->first, entry->second);
    }
    ::RegCloseKey(*key);
    return written;
}

} // namespace ostrel
