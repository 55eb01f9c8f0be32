// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/newmaildir/newmaildir.h"

#include <memory>
#include <string>

#include "common/errors.h"
#include "common/record_file.h"
#include "common/short_string.h"
#include "common/tool.h"
#include "datafiles/msgrec.h"

namespace bbs {

namespace {

constexpr std::uint16_t kModule = 0x0003;
constexpr Location kDialogue = At(kModule, 1);
constexpr Location kCloseMarker = At(kModule, 2);
constexpr Location kCreateHeaders = At(kModule, 3);
constexpr Location kWriteFirst = At(kModule, 4);
constexpr Location kWriteSecond = At(kModule, 5);
constexpr Location kCloseHeaders = At(kModule, 6);
constexpr Location kReport = At(kModule, 7);
constexpr Location kLookForHeaders = At(kModule, 8);
constexpr Location kLockDirectory = At(kModule, 9);

// Both records carry the number text in the three call fields; every byte
// the BBS would not read is zero.
void Fill(MSGREC& record, std::int32_t number, const STR6& text) {
  record.MSGNUM = number;
  record.MSGTYPE.Assign("P");
  record.MSGSTATUS.Assign("K");
  record.MSGTO.Assign(text);
  record.MSGBBS.Assign(text);
  record.MSGFROM.Assign(text);
  record.MSGTIME.Assign(" none");
  record.MSGDATE.Assign("none");
  record.MSGTITLE.Assign("none");
}

}  // namespace

const ToolInfo kNewmaildirTool = {
    "newmaildir",
    "Usage: newmaildir\n"
    "Run in the BBS directory. Asks for the last message number and the mail directory\n"
    "(ending in \"/\"), creates the empty marker file <directory><number>.kld and a new\n"
    "\"bbs.msg\" with two header records.\n"
    "Status: 0 (also after its own messages), 64 wrong arguments, 75 directory in use,\n"
    "else the number of the run-time error.\n",
    false,
};

int RunNewmaildir(Platform& platform, const Params& params) {
  Console& console = *platform.console;
  FileSystem& fs = *platform.fs;
  RunReport report(kNewmaildirTool.program);
  return RunProgram(console, &fs, report, [&] {
    ToolOptions options;
    if (const auto end = ParseToolOptions(console, params, kNewmaildirTool, &options)) return *end;
    const auto run_lock = TakeRunLock(fs, kLockDirectory, &console, kNewmaildirTool.program);
    const auto say = [&](std::string_view line) {
      WriteLineNow(console, line, kReport);
      return 0;
    };

    Check(console.ClearScreen(), kDialogue);
    Check(console.Write("Give the desired last msg number."), kDialogue);
    Check(console.Flush(), kDialogue);
    std::string line;
    console.ReadLine(&line);  // the end of input reads as an empty answer
    const STR6 number_text(line);
    Check(console.Write("Give the name of your mail directory."), kDialogue);
    Check(console.Flush(), kDialogue);
    // A path, and paths are never cut.
    std::string directory;
    console.ReadLine(&directory);

    // The marker file is made first: a directory that is not there stops everything.
    {
      const std::string marker = directory + std::string(number_text.value()) + ".kld";
      std::unique_ptr<File> file;
      if (fs.Open(marker, OpenMode::kCreate, &file) != 0) return say("Directory not found.");
      Check(file->Close(), kCloseMarker);
    }

    RecordFile headers(MSGREC::kSize);
    const int opened = headers.Open(fs, "bbs.msg");
    if (opened == 0) return say("Header file already exists.");
    // A header file that is there but would not open (no access, no handle
    // free, a read error) must not be emptied by the create below.
    FileInfo existing;
    const int looked = fs.Info("bbs.msg", &existing);
    if (looked != err::kFileNotFound) RaiseRuntimeError(looked == 0 ? opened : looked, kLookForHeaders, "bbs.msg");
    Check(headers.Create(fs, "bbs.msg"), kCreateHeaders);

    MSGREC record;
    Fill(record, 200, number_text);
    MSGREC::Image image;
    record.Encode(image.data());
    Check(headers.Write(image.data()), kWriteFirst);
    // On disk before the number is looked at: a bad number leaves this record.
    Check(headers.Sync(), kWriteFirst);

    const ParsedNumber number = ParseNumber(number_text.value());
    if (!number.ok()) return say("Invalid numeric format.");

    Fill(record, number.value, number_text);
    record.Encode(image.data());
    Check(headers.Write(image.data()), kWriteSecond);
    Check(headers.Close(), kCloseHeaders);
    return say("OK");
  });
}

}  // namespace bbs
