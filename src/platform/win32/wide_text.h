// UTF-8 <-> UTF-16 for the Windows backend: our strings are UTF-8, the system's W functions take and
// give UTF-16. Included only by the Windows backend's sources.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// text as UTF-16. Bytes that are no valid UTF-8 become U+FFFD. Never fails.
std::wstring WideFromUtf8(std::string_view text);
// text as UTF-8. Unpaired surrogates become U+FFFD. Never fails.
std::string Utf8FromWide(std::wstring_view text);

} // namespace ostrel
