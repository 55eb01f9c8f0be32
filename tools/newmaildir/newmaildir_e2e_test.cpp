// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tools/newmaildir/newmaildir_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// Writes a length byte and then the characters, leaving the bytes behind them alone. Nothing
// checks the field's capacity: a text that is too long would run into the next field.
void PutText(std::string& image, std::size_t offset, std::string_view text) {
  image[offset] = static_cast<char>(text.size());
  std::memcpy(image.data() + offset + 1, text.data(), text.size());
}

// A header as the tool must write it, laid out by hand: everything it does not
// set is zero.
std::string Header(std::uint32_t number, std::string_view text) {
  // The size and offsets are literals rather than taken from MSGREC, so a mistake in that layout
  // cannot cancel itself out here.
  std::string image(162, '\0');
  // The number is stored low byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
  for (int i = 0; i < 4; ++i) image[i] = static_cast<char>(number >> (8 * i));
  PutText(image, 4, "P");
  PutText(image, 6, "K");
  // These three fields take 7 bytes each, a length and up to 6 characters, which is why the cases
  // expect longer answers to be cut.
  PutText(image, 12, text);
  PutText(image, 19, text);
  PutText(image, 45, text);
  PutText(image, 52, " none");
  PutText(image, 58, "none");
  PutText(image, 67, "none");
  return image;
}

struct Case {
  // Also becomes the test's name suffix, so it must be unique and made of letters and digits.
  const char* name;
  std::string number;
  std::string directory;
  std::string marker;      // where the marker file must appear
  std::string header;      // expected bbs.msg
  std::string result;      // last console line
};

// A failing case reads as its name, not as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NewmaildirRun : public ::testing::TestWithParam<Case> {};

TEST_P(NewmaildirRun, WritesMarkerAndHeaders) {
  const Case& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir / c.directory);

  // The dialogue is expected to show the answer as typed, "1234567" for instance, although the
  // marker and headers carry only "123456".
  const auto result = RunProcess(NEWMAILDIR_BIN, {}, dir.path(), c.number + "\n" + c.directory + "\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, Dialogue(c.number, c.directory, c.result));
  // Stops here if the marker is missing, because file_size would throw.
  ASSERT_TRUE(dir.Exists(c.marker)) << c.marker;
  EXPECT_EQ(std::filesystem::file_size(dir / c.marker), 0u);
  EXPECT_EQ(dir.Read("bbs.msg"), c.header);
}

// 102 characters in all, while each part stays well below the usual limit for a single file name.
const std::string kLongDirectory = std::string(60, 'm') + "/" + std::string(40, 'n') + "/";

// The first record is always number 200 and the second holds the parsed answer: "$1F" is 16 + 15 =
// 31. Answers that do not parse still leave the marker and the first record, since both are
// written before the number is checked. A directory without its slash is simply joined to the
// number, giving "mail1000.kld" beside the directory.
INSTANTIATE_TEST_SUITE_P(
    Answers, NewmaildirRun,
    ::testing::Values(
        Case{"Plain", "1000", "mail/", "mail/1000.kld", Header(200, "1000") + Header(1000, "1000"), "OK"},
        Case{"SevenCharacterNumberIsCutToSix", "1234567", "mail/", "mail/123456.kld",
             Header(200, "123456") + Header(123456, "123456"), "OK"},
        Case{"LeadingBlanksStayInTheTexts", "  42", "mail/", "mail/  42.kld",
             Header(200, "  42") + Header(42, "  42"), "OK"},
        Case{"HexNumber", "$1F", "mail/", "mail/$1F.kld", Header(200, "$1F") + Header(31, "$1F"), "OK"},
        Case{"DirectoryWithoutClosingSlash", "1000", "mail", "mail1000.kld",
             Header(200, "1000") + Header(1000, "1000"), "OK"},
        Case{"PathLongerThanEightyIsNotCut", "77", kLongDirectory, kLongDirectory + "77.kld",
             Header(200, "77") + Header(77, "77"), "OK"},
        Case{"InvalidNumberLeavesTheFirstRecord", "12x", "mail/", "mail/12x.kld", Header(200, "12x"),
             "Invalid numeric format."},
        Case{"EmptyNumber", "", "mail/", "mail/.kld", Header(200, ""), "Invalid numeric format."}),
    [](const auto& c) { return std::string(c.param.name); });

// Status 0 is right here: the tool's own messages do not count as failures.
TEST(NewmaildirProgram, MissingDirectoryChangesNothing) {
  TempDir dir;
  const auto result = RunProcess(NEWMAILDIR_BIN, {}, dir.path(), "1000\nnodir/\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, Dialogue("1000", "nodir/", "Directory not found."));
  EXPECT_TRUE(dir.Names().empty());
}

// The old content is no valid header data, which shows that the mere presence of the file stops
// the run. The upper-case name must be found as "bbs.msg".
TEST(NewmaildirProgram, ExistingHeaderFileIsLeftAlone) {
  TempDir dir;
  const std::string old = std::string(162, 'h') + std::string(162, 'i');
  dir.Write("BBS.MSG", old);
  dir.Write("mail/1000.kld", "from an earlier run");
  const auto result = RunProcess(NEWMAILDIR_BIN, {}, dir.path(), "1000\nmail/\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, Dialogue("1000", "mail/", "Header file already exists."));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"BBS.MSG", "mail"}));
  EXPECT_EQ(dir.Read("BBS.MSG"), old);
  // The marker file was made again before the header file was looked at.
  EXPECT_EQ(dir.Read("mail/1000.kld"), "");
}

}  // namespace
}  // namespace bbs
