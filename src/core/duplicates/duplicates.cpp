/*
 * Turns the last scan into a duplicate report. Candidates are copied from the find list under its
 * lock and grouped by size on disk and length, hash_size_groups digests them, and
 * build_duplicate_report gathers equal digests, drops hard links, orders each group oldest first
 * and the groups by wasted bytes. write_json then writes the report, marking the first file of
 * each group "Kept".
 */
#include "core/duplicates/duplicates.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/base/path_text.h"
#include "core/base/util.h"

namespace qv {

std::vector<SizeGroup> duplicate_size_groups(AppScan& scan, uint64_t min_size) {
  struct Candidate {
    uint64_t size;
    uint64_t length;
    NodeId node;
  };
  std::vector<Candidate> cands;
  // Holding the tree through its shared pointer lets paths be built after the lock is released at
  // the end of the block below.
  std::shared_ptr<const PathTree> tree;
  {
    Held list(scan.find_index);
    tree = list->shared_tree();
    for (size_t i = 0; i < list->size(); ++i) {
      const FindEntry& e = (*list)[i];
      if (e.isDir) continue;
      const NodeValues& v = list->values(e);
      // A file with no bytes on disk is skipped even when min_size is 0.
      if (v.sizeOnDisk == 0 || v.sizeOnDisk < min_size) continue;
      cands.push_back({v.sizeOnDisk, v.logicalSize, e.node});
    }
  }
  // Stable: within a group the paths keep the walk order.
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    // Ordering by size, then by length, puts every equal pair side by side, so one linear pass
    // below finds each group.
    return a.size != b.size ? a.size < b.size : a.length < b.length;
  });
  std::vector<SizeGroup> groups;
  for (size_t i = 0; i < cands.size();) {
    size_t j = i + 1;
    while (j < cands.size() && cands[j].size == cands[i].size && cands[j].length == cands[i].length) ++j;
    // A run of one is dropped, so a file that shares its size and length with no other candidate
    // is never opened.
    if (j - i >= 2) {
      SizeGroup g;
      g.size = cands[i].size;
      g.length = cands[i].length;
      g.paths.reserve(j - i);
      for (size_t k = i; k < j; ++k) g.paths.push_back(tree->path(cands[k].node));
      groups.push_back(std::move(g));
    }
    i = j;
  }
  return groups;
}

DuplicateReport build_duplicate_report(const std::vector<HashedFile>& files, uint64_t limit) {
  // Files of one size with one digest, in order of first appearance.
  std::unordered_map<std::string, size_t> slot;
  std::vector<std::vector<const HashedFile*>> sets;
  for (const HashedFile& f : files) {
    std::string key = f.hash;
    // Appending the raw size bytes keeps files with one digest but different sizes on disk in
    // separate sets.
    key.append(reinterpret_cast<const char*>(&f.size), sizeof f.size);
    auto [it, fresh] = slot.try_emplace(std::move(key), sets.size());
    if (fresh) sets.emplace_back();
    sets[it->second].push_back(&f);
  }

  DuplicateReport r;
  for (auto& set : sets) {
    if (set.size() < 2) continue;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    std::vector<const HashedFile*> kept;
    for (const HashedFile* f : set)
      if (seen.insert({f->ino, f->dev}).second) kept.push_back(f);  // a hard link of an earlier file goes
    if (kept.size() < 2) continue;
    // Oldest first; no time comes before any time (as std::optional orders).
    std::stable_sort(kept.begin(), kept.end(),
                     [](const HashedFile* a, const HashedFile* b) { return a->modified < b->modified; });
    DuplicateGroup g;
    g.hash = kept[0]->hash;
    auto last = last_component(kept[0]->path);
    // With no last component, or one that is not valid UTF-8, the group is named "file".
    g.name = last && is_valid_utf8(*last) ? std::string(*last) : std::string("file");
    g.size = kept[0]->size;
    g.copies = kept.size();
    for (size_t i = 0; i < kept.size(); ++i) g.files.push_back({kept[i]->path, kept[i]->modified, i == 0});
    // A group of size 4096 with 3 copies adds 8192 extra bytes. Totals are summed before the cut
    // at limit below.
    r.extraBytes = sat_add(r.extraBytes, sat_mul(g.size, g.copies - 1));
    r.fileCount += g.copies;
    r.groups.push_back(std::move(g));
  }

  auto wasted = [](const DuplicateGroup& g) { return sat_mul(g.size, g.copies - 1); };
  std::stable_sort(r.groups.begin(), r.groups.end(),
                   [&](const DuplicateGroup& a, const DuplicateGroup& b) { return wasted(a) > wasted(b); });
  // With a limit of 0 no group is kept, while extraBytes and fileCount keep their totals.
  if (r.groups.size() > limit) r.groups.resize(limit);
  r.groupCount = r.groups.size();
  return r;
}

DuplicateReport find_duplicates(AppScan& scan, uint64_t min_size, uint64_t limit) {
  return build_duplicate_report(hash_size_groups(duplicate_size_groups(scan, min_size)), limit);
}

void write_json(JsonWriter& w, const DuplicateReport& r) {
  w.begin_object().key("groups").begin_array();
  for (const DuplicateGroup& g : r.groups) {
    w.begin_object().field("hash", g.hash).field("name", g.name).field("size", g.size).field("copies", g.copies);
    w.key("files").begin_array();
    for (const DuplicateFile& f : g.files)
      w.begin_object().field("path", f.path).field("modified", f.modified).field("role", f.kept ? "Kept" : "Extra").end_object();
    w.end_array().end_object();
  }
  w.end_array();
  // The totals are written after the groups array, inside the same object.
  w.field("extraBytes", r.extraBytes).field("fileCount", r.fileCount).field("groupCount", r.groupCount).end_object();
}

}  // namespace qv
