/*
 * Carries each window reply to the page either whole or as a remembered earlier reply's kept start
 * plus its differing rest. encode numbers every large reply, looks for the page's named base among
 * the few it remembers, and keeps their common beginning cut back to a character boundary. The
 * kept length is given in UTF-16 units through utf16_length.
 */
#include "bridge/reply_coder.h"

#include <algorithm>

#include <fmt/format.h>

namespace qv::shell {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    // For example, "é" (two bytes) counts 1, while a four-byte emoji counts 2.
    n += c >= 0xF0 ? 2 : 1;            // a four-byte sequence is a surrogate pair
  }
  return n;
}

std::string ReplyCoder::encode(std::string envelope, std::uint64_t base) {
  if (envelope.size() < kHeldSize) return envelope;
  // Even a reply sent whole takes a number, so the page can name it later.
  const std::uint64_t seq = next_++;
  std::size_t shared = 0;
  const std::string* held = nullptr;
  if (base != 0) {
    for (const auto& [n, text] : sent_)
      if (n == base) held = &text;
  }
  if (held) {
    const std::size_t most = std::min(held->size(), envelope.size());
    shared = static_cast<std::size_t>(
        std::mismatch(envelope.begin(), envelope.begin() + static_cast<std::ptrdiff_t>(most), held->begin()).first -
        envelope.begin());
    // Cut between characters: the page counts what it keeps in UTF-16 units.
    while (shared > 0 && shared < envelope.size() && (static_cast<unsigned char>(envelope[shared]) & 0xC0) == 0x80)
      --shared;
    // Below the minimum, the reply goes whole under base 0, just as when the base is not
    // remembered.
    if (shared < kMinShared) held = nullptr;
  }
  std::string out = held ? fmt::format("{}:{}:{}:", seq, base, utf16_length(std::string_view(envelope).substr(0, shared)))
                         : fmt::format("{}:0:0:", seq);
  out.append(envelope, held ? shared : 0, std::string::npos);
  // Stored whole even when sent as a reference, so a later call can name this number.
  sent_.emplace_back(seq, std::move(envelope));
  // Only the latest four stay; an older base then gets the reply in full.
  if (sent_.size() > kRemembered) sent_.pop_front();
  return out;
}

}  // namespace qv::shell
