// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/layouts.h"

#include <iterator>
#include <string>

#include "common/text.h"
#include "datafiles/fwdrec.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"

namespace bbs {

namespace {

using namespace layouts;

// The offset of a field by name; a name missing from the table stops the build.
constexpr std::size_t At(const Layout& layout, std::string_view name) {
  for (const Field& f : layout.fields)
    if (f.name == name) return f.offset;
  // Reaching a throw during constant evaluation makes the expression non-constant, so the
  // static_assert that asked for the name fails to compile.
  throw "no such field";
}

// Fields follow one another without gaps and fill the record exactly.
constexpr bool Tiles(const Layout& layout) {
  // The end of the fields seen so far. The table must list its fields in order of offset: after
  // fields of 4 and 2 bytes the third must start at 6, and 5 (overlap) or 7 (gap) gives false.
  std::size_t next = 0;
  for (const Field& f : layout.fields) {
    if (f.offset != next) return false;
    next += f.size();
  }
  // Catches what the loop can't: a last field that stops short of the record's end or runs past
  // it.
  return next == layout.record_size;
}

static_assert(Tiles(kMSGREC280) && Tiles(kMSGREC) && Tiles(kUSERREC280) && Tiles(kUSERREC) && Tiles(kUSER_REC) &&
              Tiles(kFWDREC250) && Tiles(kFWDREC));

// The codecs' sizes and offsets are the tables' own.
static_assert(kMSGREC280.record_size == MSGREC280::kSize && kMSGREC.record_size == MSGREC::kSize);
static_assert(kUSERREC280.record_size == USERREC280::kSize && kUSERREC.record_size == USERREC::kSize &&
              kUSER_REC.record_size == USER_REC::kSize);
static_assert(kFWDREC250.record_size == FWDREC250::kSize && kFWDREC.record_size == FWDREC::kSize);

// Tiles would still hold if two fields of equal size swapped names, so each name is also tied to
// the codec's own offset. M is the record type, whose nested At holds the constants.
template <class M>
constexpr bool SameMessageOffsets(const Layout& l) {
  return At(l, "MSGNUM") == M::At::MSGNUM && At(l, "MSGTYPE") == M::At::MSGTYPE && At(l, "MSGSTATUS") == M::At::MSGSTATUS &&
         At(l, "MSGLONG") == M::At::MSGLONG && At(l, "MSGTO") == M::At::MSGTO && At(l, "MSGBBS") == M::At::MSGBBS &&
         At(l, "MSGFROM") == M::At::MSGFROM && At(l, "MSGTIME") == M::At::MSGTIME && At(l, "MSGDATE") == M::At::MSGDATE &&
         At(l, "MSGTITLE") == M::At::MSGTITLE && At(l, "MSGTAG") == M::At::MSGTAG && At(l, "MSGBYTE") == M::At::MSGBYTE;
}
static_assert(SameMessageOffsets<MSGREC280>(kMSGREC280));
static_assert(SameMessageOffsets<MSGREC>(kMSGREC));
// The codec's string types have the tables' capacities.
static_assert(FindField(kMSGREC280, "MSGBBS")->capacity == decltype(MSGREC280::MSGBBS)::kCapacity &&
              FindField(kMSGREC280, "MSGTAG")->capacity == decltype(MSGREC280::MSGTAG)::kCapacity &&
              FindField(kMSGREC280, "MSGTITLE")->capacity == decltype(MSGREC280::MSGTITLE)::kCapacity);
// Dereferencing a null pointer is not allowed in a constant expression, so a null from FindField
// would stop the build here as well.
static_assert(FindField(kMSGREC, "MSGBBS")->capacity == decltype(MSGREC::MSGBBS)::kCapacity &&
              FindField(kMSGREC, "MSGTAG")->capacity == decltype(MSGREC::MSGTAG)::kCapacity &&
              FindField(kMSGREC, "MSGTO")->capacity == decltype(MSGREC::MSGTO)::kCapacity);

// Takes the codec's At itself, not the record type. The five USERKIND fields are all measured from
// USERKIND1, at plus 0 to plus 4, so they have to stay adjacent, one byte apart and in this order.
template <class A>
constexpr bool SameUserOffsets(const Layout& l) {
  return At(l, "USERCALL") == A::USERCALL && At(l, "USERNAME") == A::USERNAME && At(l, "USERTYPE") == A::USERTYPE &&
         At(l, "MYBBS") == A::MYBBS && At(l, "LISTSTATUS") == A::LISTSTATUS && At(l, "LASTLOGINT") == A::LASTLOGINT &&
         At(l, "LASTLOGIND") == A::LASTLOGIND && At(l, "USERKIND1") == A::USERKIND1 &&
         At(l, "USERKIND2") == A::USERKIND1 + 1 && At(l, "USERKIND3") == A::USERKIND1 + 2 &&
         At(l, "USERKIND4") == A::USERKIND1 + 3 && At(l, "USERKIND5") == A::USERKIND1 + 4;
}
static_assert(SameUserOffsets<USERREC280::At>(kUSERREC280));
// UCOUNT is compared here because SameUserOffsets holds only the fields checked for all three user
// layouts.
static_assert(SameUserOffsets<USERREC::At>(kUSERREC) && At(kUSERREC, "UCOUNT") == USERREC::At::UCOUNT);
static_assert(SameUserOffsets<USER_REC::At>(kUSER_REC) && At(kUSER_REC, "UCOUNT") == USER_REC::At::UCOUNT &&
              At(kUSER_REC, "ZIP") == USER_REC::At::ZIP);
static_assert(FindField(kUSERREC280, "MYBBS")->capacity == decltype(USERREC280::MYBBS)::kCapacity &&
              FindField(kUSERREC, "MYBBS")->capacity == decltype(USERREC::MYBBS)::kCapacity &&
              FindField(kUSERREC, "UCOUNT")->capacity == decltype(USERREC::UCOUNT)::kCapacity &&
              FindField(kUSER_REC, "ZIP")->capacity == decltype(USER_REC::ZIP)::kCapacity);

// The forward codecs have no offset constants: one field, or a number and a string.
static_assert(At(kFWDREC250, "FWDLINE") == FWDREC250::At::FWDLINE &&
              FindField(kFWDREC250, "FWDLINE")->capacity == decltype(FWDREC250::FWDLINE)::kCapacity);
static_assert(At(kFWDREC, "FWDINDEX") == FWDREC::At::FWDINDEX && At(kFWDREC, "FWDTO") == FWDREC::At::FWDTO &&
              FindField(kFWDREC, "FWDTO")->capacity == decltype(FWDREC::FWDTO)::kCapacity);

// The order matters: FamilyLayouts cuts this array by position, with messages at 0 and 1, users at
// 2 to 4 and forwards at 5 and 6. A layout added or moved needs those ranges changed too.
constexpr const Layout* kAll[] = {&kMSGREC280, &kMSGREC, &kUSERREC280, &kUSERREC, &kUSER_REC, &kFWDREC250, &kFWDREC};
// Checks the number of entries only; a wrong order would still compile.
static_assert(std::size(kAll) == kLayoutCount);

}  // namespace

// The span points into a static array, so it stays valid for the whole run.
std::span<const Layout* const> AllLayouts() { return kAll; }

std::span<const Layout* const> FamilyLayouts(Family family) {
  switch (family) {
    case Family::kMessage:
      return std::span<const Layout* const>(kAll).subspan(0, 2);
    case Family::kUser:
      // The arguments are start and count: 2 and 3 give kUSERREC280, kUSERREC and kUSER_REC.
      return std::span<const Layout* const>(kAll).subspan(2, 3);
    case Family::kForward:
      break;
  }
  // kForward arrives here by its break, which also leaves the function with a return on every
  // path.
  return std::span<const Layout* const>(kAll).subspan(5, 2);
}

// Ignores case, unlike At, and gives a pointer to the table itself, or null when no name matches.
const Layout* FindLayout(std::string_view name) {
  for (const Layout* layout : kAll)
    if (EqualsIgnoreCase(layout->name, name)) return layout;
  return nullptr;
}

// Judges by the last part of the path alone, in upper case, without opening the file:
// "data/user.fil" becomes "USER.FIL" and gives kUser. On false, *family is left as it was.
bool FamilyOfName(std::string_view path, Family* family) {
  const std::size_t slash = path.rfind('/');
  const std::string name = UpperAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // The extension starts at the last dot and keeps it, so "A.B.FWD" gives ".FWD"; a name without a
  // dot gets an empty one, which matches no family.
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  if (name == "BBS.MSG" || name == "MSG.BAK" || name == "BACKUP.BAK") {
    *family = Family::kMessage;
  } else if (name == "USER.FIL" || name == "USER.BAK" || name == "BACKUP.FIL") {
    *family = Family::kUser;
  } else if (name == "DEST.FWD" || name == "BBS.FWD") {
    // Has to be tested before the extensions, or the ".FWD" branch below would take both names for
    // queues.
    return false;  // text files of the BBS, no forward queues
  } else if (extension == ".FWD" || extension == ".NEW" || extension == ".OLD") {
    *family = Family::kForward;
  } else {
    return false;
  }
  return true;
}

}  // namespace bbs
