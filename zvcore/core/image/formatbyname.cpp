/*
 * A file's extension is matched against each enabled FreeImage plugin's format name and
 * comma-separated extension list. Splitting uses string_view, so no parsing state is shared
 * between threads, and case is folded byte by byte.
 */
#include "zvcore/core/image/formatbyname.h"

#include <cstring>
#include <string_view>

namespace zv {

namespace {

// Letters compared as the C locale does, whatever the process's locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool ListHolds(const char* list, std::string_view extension)
{
    // A null extension list is treated as empty.
    std::string_view rest = list != nullptr ? list : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Empty items, as in ",," or a trailing comma, are skipped, so the empty extension of a
        // name ending in a dot matches no list item.
        if (!item.empty() && SameIgnoringCase(item, extension))
            return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

} // namespace

FREE_IMAGE_FORMAT FormatFromFileName(const char* name)
{
    if (name == nullptr)
        return FIF_UNKNOWN;
    const char* dot = std::strrchr(name, '.');
    // For "photo.TIF" the extension is "TIF".
    const std::string_view extension = dot != nullptr ? dot + 1 : name;
    // When several plugins claim the extension, the first enabled one in index order wins.
    for (int i = 0; i < FreeImage_GetFIFCount(); ++i) {
        const auto fif = FREE_IMAGE_FORMAT(i);
        if (FreeImage_IsPluginEnabled(fif) != TRUE)
            continue;
        const char* format = FreeImage_GetFormatFromFIF(fif);
        if ((format != nullptr && SameIgnoringCase(format, extension)) ||
            ListHolds(FreeImage_GetFIFExtensionList(fif), extension))
            return fif;
    }
    return FIF_UNKNOWN;
}

} // namespace zv
