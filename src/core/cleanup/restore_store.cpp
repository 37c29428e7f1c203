/*
 * Reads and writes restorable.json, the cleanup batches that can be put back. Reading is strict
 * about shape: a record is an object by keys or an array of its values in key order, and any
 * mismatch makes the whole file read as nothing. Writing always rebuilds the whole file and
 * replaces it through write_file_atomic. batch_piece turns each batch into indented text and
 * store_text joins the pieces, so BatchJournal can keep the unchanged batches' text and rebuild
 * only the changing one on each save.
 */
#include "core/cleanup/restore_store.h"

#include <algorithm>

#include "core/base/paths.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const RestorableItem& item) {
  w.begin_object();
  w.field("originalPath", item.originalPath);
  w.field("trashPath", item.trashPath);
  w.field("name", item.name);
  w.end_object();
}

void write_json(JsonWriter& w, const CleanupBatch& b) {
  w.begin_object();
  w.field("id", b.id);
  w.field("at", b.at);
  w.field("bytes", b.bytes);
  w.key("items");
  write_json(w, b.items);
  w.field("restored", b.restored);
  w.field("restoredCount", b.restoredCount);
  w.end_object();
}

void write_json(JsonWriter& w, const Store& s) {
  w.begin_object();
  w.key("batches");
  write_json(w, s.batches);
  w.end_object();
}

std::string write_cleanup_batch(const CleanupBatch& batch) {
  JsonWriter w;
  write_json(w, batch);
  return w.take();
}

std::string restore_store_path() { return path_join(app_data_dir(), "restorable.json"); }

namespace {

// A record is an object with its keys in any order, or an array of exactly
// its values in key order. `field(i, key)` answers the i-th value.
class RecordView {
 public:
  RecordView(const Json& v, size_t count) : v_(v) {
    if (v.is_array()) {
      // Index i must stand for the i-th key, so an array of any other length is refused, as is a
      // value that is neither array nor object.
      if (v.size() != count) throw BadShape{};
    } else if (!v.is_object()) {
      throw BadShape{};
    }
  }
  const Json& at(size_t i, const char* key) const { return v_.is_array() ? v_[i] : member(v_, key); }

 private:
  const Json& v_;
};

RestorableItem read_item(const Json& v) {
  RecordView r(v, 3);
  RestorableItem it;
  it.originalPath = as_string(r.at(0, "originalPath"));
  it.trashPath = as_string(r.at(1, "trashPath"));
  it.name = as_string(r.at(2, "name"));
  return it;
}

CleanupBatch read_batch(const Json& v) {
  RecordView r(v, 6);
  CleanupBatch b;
  b.id = as_string(r.at(0, "id"));
  b.at = as_i64(r.at(1, "at"));
  b.bytes = as_u64(r.at(2, "bytes"));
  const Json& items = r.at(3, "items");
  if (!items.is_array()) throw BadShape{};
  for (const auto& it : items) b.items.push_back(read_item(it));
  b.restored = as_bool(r.at(4, "restored"));
  uint64_t count = as_u64(r.at(5, "restoredCount"));
  // restoredCount is kept as uint32_t, so a larger stored count is refused rather than cut short.
  if (count > UINT32_MAX) throw BadShape{};
  b.restoredCount = static_cast<uint32_t>(count);
  return b;
}

}  // namespace

std::optional<Store> parse_restore_store(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return std::nullopt;
  try {
    const Json* list = nullptr;
    if (doc->is_object()) {
      list = &member(*doc, "batches");
    } else if (doc->is_array() && doc->size() == 1) {
      list = &(*doc)[0];
    } else {
      return std::nullopt;
    }
    if (!list->is_array()) return std::nullopt;
    Store s;
    for (const auto& b : *list) s.batches.push_back(read_batch(b));
    return s;
  } catch (const BadShape&) {
    return std::nullopt;
  }
}

Store load_restore_store() {
  auto text = read_file(restore_store_path());
  if (!text) return {};
  auto s = parse_restore_store(*text);
  // An unreadable file and a malformed one both give an empty Store, and the caller cannot tell
  // them apart.
  return s ? std::move(*s) : Store{};
}

namespace {

// One batch as it stands in the file: its line break and indentation in the
// list, then its indented text four blanks further in (a JSON string never
// holds a raw line break, so every line break of the text starts a line).
std::string batch_piece(const CleanupBatch& batch) {
  JsonWriter w(true);
  write_json(w, batch);
  const std::string& text = w.str();
  std::string out = "\n    ";
  // Room for the text, plus about one byte in eight for the blanks added after line breaks.
  out.reserve(text.size() + text.size() / 8 + 8);
  for (char c : text) {
    out.push_back(c);
    // For example "{\n  \"id\": ..." becomes "\n    {\n      \"id\": ...", so the batch's own
    // two-blank indent sits under the list's four.
    if (c == '\n') out.append(4, ' ');
  }
  return out;
}

// The file's text from its batches' pieces: what JsonWriter writes for the
// whole Store.
std::string store_text(const std::vector<const std::string*>& pieces) {
  // With no batches the list is written empty, so the file keeps its batches key.
  if (pieces.empty()) return "{\n  \"batches\": []\n}";
  // 32 bytes cover the fixed opening and closing text; each piece adds its size plus one for its
  // comma.
  size_t size = 32;
  for (const auto* p : pieces) size += p->size() + 1;
  std::string out;
  out.reserve(size);
  out += "{\n  \"batches\": [";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out.push_back(',');
    out += *pieces[i];
  }
  out += "\n  ]\n}";
  return out;
}

}  // namespace

Result<void> save_restore_store(const Store& store) {
  std::vector<std::string> texts;
  texts.reserve(store.batches.size());
  // Each batch is rendered on its own and the pieces joined, giving the same layout
  // BatchJournal::save writes.
  for (const auto& b : store.batches) texts.push_back(batch_piece(b));
  std::vector<const std::string*> pieces;
  for (const auto& t : texts) pieces.push_back(&t);
  return write_file_atomic(restore_store_path(), store_text(pieces));
}

BatchJournal BatchJournal::for_new_batch(const Store& loaded) {
  BatchJournal j;
  j.is_new_ = true;
  for (const auto& b : loaded.batches) {
    // Each loaded batch is kept as text and its size counted, so stretch() reflects the file
    // before the first save.
    j.others_.push_back(batch_piece(b));
    j.bytes_ += j.others_.back().size();
  }
  return j;
}

BatchJournal BatchJournal::for_batch_at(const Store& loaded, size_t index) {
  BatchJournal j;
  j.at_ = index;
  for (size_t i = 0; i < loaded.batches.size(); ++i) {
    // The batch at `index` is skipped; save puts the changing batch's fresh text back at position
    // at_.
    if (i == index) continue;
    j.others_.push_back(batch_piece(loaded.batches[i]));
    j.bytes_ += j.others_.back().size();
  }
  return j;
}

Result<void> BatchJournal::save(const CleanupBatch& batch) {
  std::vector<const std::string*> pieces;
  std::string mine;
  // A new batch with no items yet leaves the file with exactly the loaded batches, none of them
  // dropped.
  if (is_new_ && batch.items.empty()) {
    for (const auto& t : others_) pieces.push_back(&t);
  } else {
    mine = batch_piece(batch);
    // A new batch goes in front (at_ stays 0), so at most 49 others are kept: with 50 loaded, the
    // oldest leaves the file.
    const size_t keep = is_new_ ? std::min(others_.size(), kMaxBatches - 1) : others_.size();
    for (size_t i = 0; i < keep; ++i) {
      if (i == at_) pieces.push_back(&mine);
      pieces.push_back(&others_[i]);
    }
    // When at_ lies past every kept piece, as for the last batch of the list or a new batch with
    // no others, the changing batch goes last.
    if (at_ >= keep) pieces.push_back(&mine);
  }
  const std::string text = store_text(pieces);
  // bytes_ takes the size just built even when the write then fails, so stretch() follows the
  // latest text.
  bytes_ = text.size();
  auto r = write_file_atomic(restore_store_path(), text);
  if (r) written_ = true;
  return r;
}

}  // namespace qv
