// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// make-old-bbs: writes a small BBS working directory as the 2.80 BBS finds it
// after version 2.50: message headers and users in the 2.80 layouts, forward
// queues still in the 2.50 layout, and message dates of four characters
// (day and month), so that each converter of the suite has work to show.
//
//   make-old-bbs DIRECTORY
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/posix_platform.h"
#include "common/record_file.h"
#include "common/text_file.h"
#include "datafiles/fwdrec.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"

namespace {

struct Header {
  std::int32_t number;
  const char* type;
  const char* status;
  const char* to;
  const char* from;
  const char* time;
  const char* date;
  const char* title;
};

// Ascending numbers, as the BBS keeps them; 1004 and 1007 were deleted.
constexpr Header kHeaders[] = {
    {1001, "P", "N", "DL1ABC", "DK9XYZ", "09:15", "1203", "Meeting on Saturday"},
    {1002, "B", "N", "ALL", "G4ABC", "10:02", "1203", "AMSAT news 12"},
    {1003, "P", "Y", "DK9XYZ", "DL1ABC", "18:40", "1303", "Re: Meeting on Saturday"},
    {1005, "B", "N", "ALL", "ON4XYZ", "07:55", "24.12.89", "Contest results 1989"},
    {1006, "P", "N", "DB0ABC", "DK9XYZ", "21:30", "0104", "Forwarding test"},
    {1008, "T", "N", "SYSOP", "DL1ABC", "12:00", "0204", "Traffic for the sysop"},
    {1009, " ", "N", "DL2QQ", "G4ABC", "13:13", "", "Untyped message"},
};

struct User {
  const char* call;
  const char* name;
  char type;
  const char* mybbs;
  std::int32_t liststatus;
  const char* time;
  const char* date;
};

constexpr User kUsers[] = {
    {"DL1ABC", "Anna Berger", 'U', "DB0XYZ", 1009, "18:40", "130389"},
    {"DK9XYZ", "Karl Wagner", 'S', "DB0XYZ", 1008, "21:30", "010489"},
    {"G4ABC", "John Smith", 'U', "GB7ABC", 1005, "10:02", "120389"},
    {"ON4XYZ", "Luc Peeters", 'U', "ON0BBS", -1, "07:55", "241289"},
    {"DB0ABC", "Neighbour BBS", 'B', "DB0ABC", 0, "00:00", "010189"},
};

bool Fail(const char* what, int code) {
  std::fprintf(stderr, "make-old-bbs: %s failed with error %d\n", what, code);
  return false;
}

bool WriteRecords(bbs::FileSystem& fs, const std::string& path, std::size_t size,
                  const std::vector<std::vector<std::uint8_t>>& records) {
  bbs::RecordFile file(size);
  if (const int e = file.Create(fs, path)) return Fail(path.c_str(), e);
  for (const auto& record : records)
    if (const int e = file.Write(record.data())) return Fail(path.c_str(), e);
  if (const int e = file.Close()) return Fail(path.c_str(), e);
  return true;
}

bool WriteQueue(bbs::FileSystem& fs, const std::string& path, const std::vector<std::string_view>& lines) {
  std::vector<std::vector<std::uint8_t>> records;
  for (std::string_view line : lines) {
    bbs::FWDREC250 entry;
    entry.FWDLINE.Assign(line);
    records.emplace_back(bbs::FWDREC250::kSize);
    entry.Encode(records.back().data());
  }
  return WriteRecords(fs, path, bbs::FWDREC250::kSize, records);
}

bool WriteText(bbs::FileSystem& fs, const std::string& path, const std::vector<std::string_view>& lines) {
  bbs::TextWriter text;
  if (const int e = text.Create(fs, path)) return Fail(path.c_str(), e);
  for (std::string_view line : lines) text.WriteLine(line);
  if (const int e = text.Close()) return Fail(path.c_str(), e);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-old-bbs DIRECTORY\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bbs::PosixFileSystem fs;

  std::vector<std::vector<std::uint8_t>> headers;
  for (const Header& h : kHeaders) {
    bbs::MSGREC280 m;
    m.MSGNUM = h.number;
    m.MSGTYPE.Assign(h.type);
    m.MSGSTATUS.Assign(h.status);
    m.MSGLONG = 1200 + 37 * (h.number % 100);
    m.MSGTO.Assign(h.to);
    m.MSGBBS.Assign("DB0XYZ");
    m.MSGFROM.Assign(h.from);
    m.MSGTIME.Assign(h.time);
    m.MSGDATE.Assign(h.date);
    m.MSGTITLE.Assign(h.title);
    m.MSGTAG.Assign(h.type[0] == 'B' ? "#BULLETIN-AREA-EU" : "");
    headers.emplace_back(bbs::MSGREC280::kSize);
    m.Encode(headers.back().data());
  }

  std::vector<std::vector<std::uint8_t>> users;
  for (const User& u : kUsers) {
    bbs::USERREC280 r;
    r.USERCALL.Assign(u.call);
    r.USERNAME.Assign(u.name);
    r.USERTYPE = static_cast<std::uint8_t>(u.type);
    r.MYBBS.Assign(u.mybbs);
    r.LISTSTATUS = u.liststatus;
    r.LASTLOGINT.Assign(u.time);
    r.LASTLOGIND.Assign(u.date);
    r.USERKIND1 = 'E';
    r.USERKIND2 = 'N';
    users.emplace_back(bbs::USERREC280::kSize);
    r.Encode(users.back().data());
  }

  // Entries name their message by number in the first six characters; 1004
  // is gone, so its entry is dropped by the conversion.
  const bool ok =
      WriteRecords(fs, dir + "bbs.msg", bbs::MSGREC280::kSize, headers) &&
      WriteRecords(fs, dir + "user.fil", bbs::USERREC280::kSize, users) &&
      WriteQueue(fs, dir + "DB0XYZ.FWD",
                 {"  1001 DL1ABC @ DB0XYZ", "  1003 DK9XYZ @ DB0XYZ", "  1004 DL2QQ @ DB0XYZ", "001009 DL2QQ @ DB0XYZ"}) &&
      WriteQueue(fs, dir + "DB0ABC.FWD", {"  1002 ALL @ EU", "  1005 ALL @ EU", "  1006 DB0ABC", "  1008 SYSOP"}) &&
      // The BBS's own lists, which are no queues and stay as they are.
      WriteText(fs, dir + "DEST.FWD", {"DB0XYZ DB0ABC", "GB7ABC DB0ABC"}) &&
      WriteText(fs, dir + "BBS.FWD", {"DB0ABC", "GB7ABC"});
  return ok ? 0 : 1;
}
