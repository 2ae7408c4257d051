// Names between UTF-8 and UTF-16, and paths in the form the wide Windows API
// takes at any length (Windows build, run under wine).
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide_path.h"

namespace {

std::wstring wide_of(const std::string& utf8)
{
    const wchar_t* wide = wide_path(utf8.c_str());
    return wide == nullptr ? L"(none)" : wide;
}

TEST(WidePath, NamesInAnyScriptRoundTripAndBrokenOnesAreRefused)
{
    const std::string name = "Резерв バックアップ 📀 é";
    wchar_t wide[64];
    ASSERT_TRUE(utf8_to_wide(name.c_str(), wide, 64));
    EXPECT_EQ(std::wstring(wide), L"\u0420\u0435\u0437\u0435\u0440\u0432 \u30D0\u30C3\u30AF\u30A2\u30C3\u30D7 "
                                  L"\U0001F4C0 \u00E9");
    char back[64];
    ASSERT_TRUE(wide_to_utf8(wide, back, sizeof back));
    EXPECT_EQ(std::string(back), name);

    EXPECT_FALSE(utf8_to_wide(name.c_str(), wide, 8)) << "too small";
    EXPECT_FALSE(wide_to_utf8(wide, back, 8)) << "too small";
    const wchar_t lone_surrogate[] = {L'a', 0xD800, L'b', 0};
    EXPECT_FALSE(wide_to_utf8(lone_surrogate, back, sizeof back));
    EXPECT_EQ(wide_path("bad \xC3( utf-8"), nullptr);
    EXPECT_EQ(wide_path("\xED\xA0\x80 encoded surrogate"), nullptr);
}

TEST(WidePath, LongPathsTakeThePrefixInTheirAbsoluteForm)
{
    const std::string a(150, 'a');
    const std::wstring wa(150, L'a');
    const std::string e = "\xC3\xA9";  // é, two bytes in UTF-8 and one unit in UTF-16
    std::wstring we150(150, L'\u00E9');
    std::string e150;
    for (int i = 0; i < 150; ++i)
        e150 += e;
    struct Case {
        const char* what;
        std::string path;
        std::wstring wanted;
    };
    const Case cases[] = {
        {"short, as typed", "C:\\dir\\..\\file", L"C:\\dir\\..\\file"},
        {"short relative, as typed", "dir\\file", L"dir\\file"},
        {"a device, as typed", "\\\\.\\CdRom0", L"\\\\.\\CdRom0"},
        {"already prefixed, as typed", "\\\\?\\C:\\" + a + "\\" + a, L"\\\\?\\C:\\" + wa + L"\\" + wa},
        {"long, counted in characters", "C:\\" + e150 + "\\" + e150, L"\\\\?\\C:\\" + we150 + L"\\" + we150},
        {"long, dots and slashes resolved", "C:/" + a + "/./x/../" + a, L"\\\\?\\C:\\" + wa + L"\\" + wa},
        {"long on a share", "\\\\server\\share\\" + a + "\\" + a, L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wa},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wide_of(c.path), c.wanted) << c.what;

    // A long relative path becomes the current folder's absolute one.
    std::wstring relative = wide_of(a + "\\" + a);
    EXPECT_EQ(relative.rfind(L"\\\\?\\", 0), 0u);
    EXPECT_EQ(relative.substr(relative.size() - wa.size() * 2 - 2), L"\\" + wa + L"\\" + wa);
    EXPECT_EQ(relative.find(L'/'), std::wstring::npos);
}

} // namespace
