// A request line as the harness reads it, then every argument reader on its
// "args" under a few keys: nothing may crash, and a refused line or argument
// is an error text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/dispatch.h"
#include "core/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  qv::Result<qv::Json> req = qv::parse_json(line);
  if (!req || !req->is_object()) return 0;
  (void)qv::to_compact(*req);
  auto a = req->find("args");
  const qv::Json args = a == req->end() ? qv::Json::object() : *a;
  qv::Args reader("fuzz", &args);
  for (const char* key : {"path", "paths", "limit", "batchId", "pid", "keepOriginals", "x"}) {
    try { (void)reader.text(key); } catch (const qv::ArgError&) {}
    try { (void)reader.opt_text(key); } catch (const qv::ArgError&) {}
    try { (void)reader.boolean(key); } catch (const qv::ArgError&) {}
    try { (void)reader.opt_boolean(key); } catch (const qv::ArgError&) {}
    try { (void)reader.u32(key); } catch (const qv::ArgError&) {}
    try { (void)reader.u64(key); } catch (const qv::ArgError&) {}
    try { (void)reader.opt_usize(key); } catch (const qv::ArgError&) {}
    try { (void)reader.text_list(key); } catch (const qv::ArgError&) {}
  }
  return 0;
}
