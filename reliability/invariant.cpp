// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "reliability/invariant.h"

#include <algorithm>

#include "common/text.h"
#include "reliability/reference.h"

namespace bbs::reliability {

namespace {

// Builds a listing of a directory tree, path and digest per file, and compares it with what each
// data file may hold. The two ViewOf overloads fill a DirView from the in-memory file system or
// from disk. CheckInvariant and CheckState then look names up through DirView::Find and return one
// text per violation, so an empty result means the check passed. CheckInvariant accepts the states
// a stopped run may leave, while CheckState demands exactly the before or done list. Replaced and
// Untouched build the DataFile records that both checks read.
std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void AddMem(const MemFileSystem& fs, const std::string& directory, DirView* view) {
  for (const std::string& name : fs.List(directory)) {
    // Names at the top get no leading slash, so paths have the same form as the names in a Place.
    const std::string path = directory.empty() ? name : directory + "/" + name;
    if (fs.IsDirectory(path)) {
      AddMem(fs, path, view);
    } else {
      const std::string content = fs.Contents(path);
      view->entries.push_back({path, DigestOf(content), content, true});
    }
  }
}

std::string Describe(const DirView::Entry& entry) {
  return "\"" + entry.path + "\" (" + entry.digest + ")";
}

// Content passes by digest or, where prefix_step is set, as a prefix cut at a step boundary. With
// a step of 100 and a 250-byte prefix_of, lengths 0, 100 and 200 pass, but 250 needs its own
// digest. Disk views carry no content, so there only the digest counts.
bool Allowed(const Place& place, const DirView::Entry& entry) {
  if (std::find(place.digests.begin(), place.digests.end(), entry.digest) != place.digests.end()) return true;
  if (place.prefix_step && entry.has_content && entry.content.size() % place.prefix_step == 0 &&
      place.prefix_of.compare(0, entry.content.size(), entry.content) == 0 &&
      entry.content.size() <= place.prefix_of.size())
    return true;
  return false;
}

}  // namespace

// Two passes let an exact spelling win over a case-blind match listed earlier. The result points
// into entries and is valid only until that vector changes.
const DirView::Entry* DirView::Find(const std::string& path) const {
  for (const Entry& e : entries)
    if (e.path == path) return &e;
  const std::string parent = ParentOf(path);
  for (const Entry& e : entries)
    if (ParentOf(e.path) == parent && EqualsIgnoreCase(e.path, path)) return &e;
  return nullptr;
}

DirView ViewOf(const MemFileSystem& fs) {
  DirView view;
  AddMem(fs, "", &view);
  return view;
}

DirView ViewOf(const std::filesystem::path& top, const std::vector<DataFile>& files) {
  std::vector<std::string> names;
  for (const DataFile& file : files) {
    for (const Place& place : file.places) names.push_back(place.name);
    // A name with an empty digest must merely be absent, so its content need not be read.
    for (const auto& [name, digest] : file.before)
      if (!digest.empty()) names.push_back(name);
    for (const auto& [name, digest] : file.done)
      if (!digest.empty()) names.push_back(name);
  }
  // Matches names the way Find does, so an entry found under a collected name carries a real
  // digest.
  const auto wanted = [&names](const std::string& path) {
    if (names.empty()) return true;
    for (const std::string& name : names)
      if (ParentOf(name) == ParentOf(path) && EqualsIgnoreCase(name, path)) return true;
    return false;
  };
  DirView view;
  for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
    if (!item.is_regular_file()) continue;
    const std::string path = std::filesystem::relative(item.path(), top).generic_string();
    view.entries.push_back({path, wanted(path) ? DigestOfFile(item.path().string()) : "not read", "", false});
  }
  return view;
}

std::vector<std::string> CheckInvariant(const DirView& view, const std::vector<DataFile>& files) {
  std::vector<std::string> violations;
  for (const DataFile& file : files) {
    bool present = false;
    for (const Place& place : file.places) {
      const DirView::Entry* entry = view.Find(place.name);
      // A missing name is no violation in itself; only the lack of a whole version under all names
      // is.
      if (!entry) continue;
      if (Allowed(place, *entry)) {
        // A good backup raises no violation but does not make the file present.
        if (place.role != Place::kBackup) present = true;
      } else if (place.role != Place::kScratch) {
        violations.push_back(file.label + ": " + Describe(*entry) + " is neither its old nor its new content");
      }
    }
    if (!present && !file.may_vanish) violations.push_back(file.label + ": no whole version under any of its names");
  }
  return violations;
}

std::vector<std::string> CheckState(const DirView& view, const std::vector<DataFile>& files, bool done) {
  std::vector<std::string> violations;
  for (const DataFile& file : files) {
    for (const auto& [name, digest] : done ? file.done : file.before) {
      const DirView::Entry* entry = view.Find(name);
      // An empty digest demands absence; any other demands an entry with that very digest.
      if (digest.empty() && entry) {
        violations.push_back(file.label + ": " + Describe(*entry) + " should not exist " +
                             (done ? "after a complete run" : "after a run that changed nothing"));
      } else if (!digest.empty() && (!entry || entry->digest != digest)) {
        violations.push_back(file.label + ": \"" + name + "\" is " + (entry ? entry->digest : "missing") +
                             ", not " + digest + (done ? " as a complete run leaves it" : " as before the run"));
      }
    }
  }
  return violations;
}

DataFile Replaced(const std::string& name, const std::string& old_content, const std::string& new_content,
                  const std::vector<std::string>& scratch_names, const std::string& backup) {
  DataFile file;
  file.label = name;
  file.places.push_back({name, {DigestOf(old_content), DigestOf(new_content)}, "", 0});
  // The role stays kData, so old content standing only under the backup name still satisfies
  // CheckInvariant.
  if (!backup.empty()) file.places.push_back({backup, {DigestOf(old_content)}, "", 0});
  file.before.push_back({name, DigestOf(old_content)});
  file.done.push_back({name, DigestOf(new_content)});
  if (!backup.empty()) file.done.push_back({backup, DigestOf(old_content)});
  // Scratch names go into done alone: a leftover fails the check of a complete run, not the before
  // check.
  for (const std::string& scratch : scratch_names) file.done.push_back({scratch, ""});
  return file;
}

DataFile Untouched(const std::string& name, const std::string& content) {
  DataFile file;
  file.label = name;
  file.places.push_back({name, {DigestOf(content)}, "", 0});
  file.before.push_back({name, DigestOf(content)});
  file.done.push_back({name, DigestOf(content)});
  return file;
}

}  // namespace bbs::reliability
