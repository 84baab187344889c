// The fixed table the message catalogue builds its maps from.
#pragma once

#include <span>
#include <string_view>

// One row: a Japanese source text and the English text shown in its place. Both views point
// at NUL-terminated literals.
struct CatalogueRow {
    std::u16string_view key;
    std::u16string_view english;
};

// Every row in its fixed order; a key may occur in more than one row.
extern const std::span<const CatalogueRow> CatalogueTable;

// The example host inside the proxy-address label of the system-string list. The label's key
// contains it, so the table and the code that shows the label use this one spelling.
#define VESK_PROXY_EXAMPLE_HOST "proxy.example.com"
inline constexpr std::u16string_view kProxyAddressLabel = u"Proxy アドレス[例:" VESK_PROXY_EXAMPLE_HOST "]";
