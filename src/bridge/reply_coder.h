#pragma once
// The window's large replies, shortened to what differs from a reply the page
// already holds.
//
// Some commands answer every call with a whole list that grows by one item a
// call (`stage_path` answers the whole staged set): a run of a thousand calls
// would carry tens of megabytes to the page, and the web view moves each
// large message through a shared-memory block of its own, whose mapping and
// unmapping cost more than the commands. So a reply of at least kHeldSize
// bytes gets a number; the page keeps the text of the latest such reply it
// decoded and names its number in every call; a later large reply that
// begins like the reply that call named travels as its number, how much of
// the named reply to keep and the rest. The page rebuilds the same text, so
// what a command answers does not change.
//
// A reply travels as one of two texts:
//   "{…}"                      the envelope itself (below kHeldSize: not held);
//   "<seq>:<base>:<keep>:<rest>" reply number seq (from 1) is the first keep
//                              UTF-16 units of reply number base followed by
//                              rest; base 0 (and keep 0) when rest is the
//                              whole envelope.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace qv::shell {

class ReplyCoder {
 public:
  // Replies this long or longer are numbered and held.
  static constexpr std::size_t kHeldSize = 4096;
  // A shared beginning shorter than this is not worth a reference.
  static constexpr std::size_t kMinShared = 1024;
  // How many of the latest numbered replies are remembered for later calls.
  static constexpr std::size_t kRemembered = 4;

  // The text that carries `envelope` to the page, for a call that named reply
  // `base` as the one the page holds (0: none). A base that is not among the
  // remembered replies is answered in full.
  std::string encode(std::string envelope, std::uint64_t base);

 private:
  std::uint64_t next_ = 1;
  std::deque<std::pair<std::uint64_t, std::string>> sent_;
};

// How many UTF-16 units the UTF-8 text takes (a character beyond the basic
// plane takes two).
std::size_t utf16_length(std::string_view utf8);

}  // namespace qv::shell
