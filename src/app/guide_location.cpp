#include "app/guide_location.h"

#include "install_paths.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"

#include <iterator>
#endif

namespace ostrel {

#ifdef _WIN32
namespace {

// The folder the running program was started from (the installer puts the guide beside it), UTF-8,
// with its trailing separator; empty when Windows cannot say.
std::string ProgramFolder() {
    wchar_t path[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path)) {
        return {};
    }
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()),
                                            nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), text.data(), bytes,
                          nullptr, nullptr);
    return text;
}

} // namespace

std::string GuideIndexPath() {
    return ProgramFolder() + install::kGuideIndexRelative;
}
#else
std::string GuideIndexPath() {
    return std::string(install::kGuideDir) + "/index.html";
}
#endif

} // namespace ostrel
