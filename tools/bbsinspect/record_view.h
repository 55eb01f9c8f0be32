// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// How bbsinspect shows records: a table row, a block of fields or a JSON line
// a record, the fields taken from the layouts' own tables
// (datafiles/layouts.h), and the fitting of its lines to the screen's width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/layouts.h"

namespace bbs::inspect {

// Dumps. Texts are the BBS's code page 437, shown as UTF-8 (common/code_page.h);
// the table shows strings in quotes, with '"', '\' and every control byte
// (0 to 31, 127) written as \" \\ \xNN. JSON gives the same characters, and
// control bytes as \u00NN, so every record line is valid JSON.
std::string TableHeader(const Layout& layout);
std::string TableRow(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                     const std::vector<std::string>& faults);
// A record where the table is wider than the screen: "record N" and its
// faults, then NAME=value for each field, as many to a line as fit in
// `limit` columns, each line indented by two blanks.
std::string RecordBlock(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                        const std::vector<std::string>& faults, std::size_t limit);
std::string JsonRecord(const Layout& layout, std::string_view file, std::uint64_t index, const std::uint8_t* image,
                       const std::vector<std::string>& faults);

// Text escaping shared with the report.
std::string QuoteForTable(std::string_view bytes);
// A JSON string literal of code page 437 text, or, with `keep_utf8`, of a
// file name, whose well-formed UTF-8 sequences pass whole (any other byte
// from 128 on becomes \u0080 to \u00FF).
std::string JsonString(std::string_view bytes, bool keep_utf8 = false);

// Columns that UTF-8 text takes on the screen: one for each character.
std::size_t DisplayWidth(std::string_view utf8);
// A line broken at blanks into lines of at most `limit` columns, the ones
// after the first indented by `hang` blanks; a word longer than a line is
// cut. The lines are joined by "\n", with none after the last.
std::string Fitted(std::string_view line, std::size_t limit, std::size_t hang);

}  // namespace bbs::inspect
