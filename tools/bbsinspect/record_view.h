// How bbsinspect shows records: a table row or a JSON line a record, the
// fields taken from the layouts' own tables (datafiles/layouts.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/layouts.h"

namespace bbs::inspect {

// Dumps. The table shows strings in quotes, with '"', '\' and every byte
// outside printable ASCII written as \" \\ \xNN; JSON maps bytes to the code
// points of the same number (Latin-1), so every record line is valid JSON.
std::string TableHeader(const Layout& layout);
std::string TableRow(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                     const std::vector<std::string>& faults);
std::string JsonRecord(const Layout& layout, std::string_view file, std::uint64_t index, const std::uint8_t* image,
                       const std::vector<std::string>& faults);

// Text escaping shared with the report.
std::string QuoteForTable(std::string_view bytes);
// A JSON string literal; bytes from 128 on become \u0080 to \u00FF unless
// `keep_utf8` lets well-formed UTF-8 sequences through (file names).
std::string JsonString(std::string_view bytes, bool keep_utf8 = false);

}  // namespace bbs::inspect
