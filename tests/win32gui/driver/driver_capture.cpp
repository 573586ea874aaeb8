// Pictures of the screen and the contrast of the texts in them, for the window driver.
#include "driver_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace driver {

namespace {

// The pixels of a rectangle of the screen, top row first, as 0x00RRGGBB.
std::vector<uint32_t> Grab(const RECT& area, int& width, int& height) {
    // Width and height are set before the empty check, so the caller gets them even when the
    // rectangle is empty or inverted and no pixels come back.
    width = area.right - area.left;
    height = area.bottom - area.top;
    std::vector<uint32_t> pixels;
    if (width <= 0 || height <= 0) {
        return pixels;
    }
    // The desktop's device context is the source of the copy, so whatever lies on top at that spot
    // is captured, other windows included; the memory context holds the section the copy lands in.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 in memory is the top row of the
    // rectangle.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits with BI_RGB each pixel is one little-endian DWORD laid out as blue, green, red,
    // unused, which reads as 0xXXRRGGBB; the mask below clears the unused byte.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // If the section cannot be made, pixels stays empty, and the two contexts are still released
    // below.
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        // GDI may batch the BitBlt; flushing makes sure the bits are written before they are read.
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        // 32-bit rows need no padding, so width * height values cover the whole image; size_t
        // keeps the product from overflowing int.
        pixels.assign(p, p + static_cast<size_t>(width) * static_cast<size_t>(height));
        for (uint32_t& px : pixels) {
            px &= 0xFFFFFF;
        }
        // The old object is selected back first because a bitmap still selected into a context
        // cannot be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Turns one 0..255 sRGB channel into linear light: 0 gives 0, 255 gives 1, and 128 gives s =
// 0.502, then ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
double Channel(uint32_t value) {
    const double s = value / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double Luminance(uint32_t rgb) {
    return 0.2126 * Channel((rgb >> 16) & 0xFF) + 0.7152 * Channel((rgb >> 8) & 0xFF) +
           0.0722 * Channel(rgb & 0xFF);
}

// Symmetric in its arguments, from 1 for equal colours up to 21 for white on black: (1 + 0.05) /
// (0 + 0.05).
double Ratio(uint32_t a, uint32_t b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// COLORREF keeps red in its low byte, the reverse of the 0x00RRGGBB order of the grabbed pixels.
COLORREF AsColorRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Carries the collected handles out of the enumeration callback through its LPARAM.
struct Texts {
    std::vector<HWND> controls;
};

// The controls whose text a user reads: labels, buttons, check boxes, radio buttons, frames, edit
// fields and lists that are shown, enabled (a disabled control's grey is exempt from the rule) and
// hold text. Pictures (icons, bitmaps) and progress bars hold none.
BOOL CALLBACK CollectTexts(HWND control, LPARAM data) {
    // Every path returns TRUE, so the enumeration always goes on to the next child.
    if (!IsWindowVisible(control) || !IsWindowEnabled(control) || GetWindowTextLengthW(control) == 0) {
        return TRUE;
    }
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    const std::wstring kind = name;
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    // The static types are values under SS_TYPEMASK, not single bits, so the masked style is
    // compared for equality.
    if (kind == L"Static" && ((style & SS_TYPEMASK) == SS_BITMAP || (style & SS_TYPEMASK) == SS_ICON)) {
        return TRUE;
    }
    if (kind == L"Button" && (style & (BS_ICON | BS_BITMAP)) != 0) {
        return TRUE;
    }
    // Only these three classes are collected; a control of any other class is passed over.
    if (kind == L"Static" || kind == L"Button" || kind == L"Edit") {
        reinterpret_cast<Texts*>(data)->controls.push_back(control);
    }
    return TRUE;
}

} // namespace

// The background is the colour that covers most pixels of the control's screen area, and the ink
// is the colour with the highest contrast against it. On an empty area it returns 0 and leaves ink
// and background unset.
double MeasuredContrast(HWND control, COLORREF* ink, COLORREF* background) {
    RECT area{};
    GetWindowRect(control, &area);
    // A frame's text sits in its top line; the rest of the frame is border and other controls.
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    if (std::wstring(name) == L"Button" &&
        (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) {
        // Only a band at the top is kept. With SM_CYMENU = 20 this is 2 * 20 / 3 + 2 = 15 pixels.
        // Moving the left edge 6 pixels in skips the frame's left border.
        area.bottom = std::min(area.bottom, area.top + 2 * GetSystemMetrics(SM_CYMENU) / 3 + 2);
        area.left += 6;
    }
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = Grab(area, width, height);
    if (pixels.empty()) {
        return 0;
    }
    std::map<uint32_t, int> counts;
    for (const uint32_t px : pixels) {
        ++counts[px];
    }
    // The map is ordered by colour and max_element keeps the first maximum, so on a tie the lowest
    // colour value becomes the background.
    const uint32_t back = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                          })->first;
    // Starting at the background gives a ratio of 1, and the strict comparison keeps the lowest
    // such colour on ties. A one-colour area therefore reports ink equal to background and a ratio
    // of 1.
    uint32_t mostApart = back;
    for (const auto& [px, count] : counts) {
        if (Ratio(px, back) > Ratio(mostApart, back)) {
            mostApart = px;
        }
    }
    *ink = AsColorRef(mostApart);
    *background = AsColorRef(back);
    return Ratio(mostApart, back);
}

// The summary is put in front once the loop is done, because only then are the count and the
// lowest ratio known. lowest starts at 100, above the maximum of 21, so the first ratio always
// replaces it.
bool Session::Contrast(double minimum, std::string& result) {
    Texts texts;
    EnumChildWindows(window_, CollectTexts, reinterpret_cast<LPARAM>(&texts));
    bool allReadable = true;
    double lowest = 100;
    for (HWND control : texts.controls) {
        COLORREF ink = 0;
        COLORREF background = 0;
        const double ratio = MeasuredContrast(control, &ink, &background);
        lowest = std::min(lowest, ratio);
        wchar_t text[64] = {};
        GetWindowTextW(control, text, 64);
        char line[256];
        // The text is cut to 63 characters by the buffer above, and the whole line to 255 bytes.
        std::snprintf(line, sizeof(line), "\n    %-6d %-32ls ink #%02X%02X%02X on #%02X%02X%02X  %5.2f:1%s",
                      GetDlgCtrlID(control), text, GetRValue(ink), GetGValue(ink), GetBValue(ink),
                      GetRValue(background), GetGValue(background), GetBValue(background), ratio,
                      ratio < minimum ? "  TOO LOW" : "");
        result += line;
        if (ratio < minimum) {
            allReadable = false;
        }
    }
    char summary[96];
    std::snprintf(summary, sizeof(summary), "%zu texts, lowest %.2f:1", texts.controls.size(), lowest);
    result = summary + result;
    // A window with no readable text fails the check, and its summary then shows 100 as the
    // lowest.
    return allReadable && !texts.controls.empty();
}

// Takes the primary screen from its origin at the size the system metrics give.
bool WriteScreenBmp(const std::string& path) {
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = Grab(screen, width, height);
    if (pixels.empty()) {
        return false;
    }
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // The header repeats Grab's top-down layout, so the pixels are written in the order they were
    // grabbed.
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    const DWORD bytes = static_cast<DWORD>(pixels.size() * 4);
    file.bfType = 0x4D42;
    // The pixel data follows the two headers directly, since a 32-bit BI_RGB image has no colour
    // table.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + bytes;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    // The writes stop at the first one that fails, but the file is closed in every case, and a
    // failed close also makes the result false.
    const bool written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                         std::fwrite(&info, sizeof(info), 1, out) == 1 &&
                         std::fwrite(pixels.data(), 4, pixels.size(), out) == pixels.size();
    return std::fclose(out) == 0 && written;
}

} // namespace driver
