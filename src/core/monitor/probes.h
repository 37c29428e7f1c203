#pragma once
// The monitor's probes (battery, listening ports, machine label, uptime) and
// stopping a process. Each probe runs its tool by bare name and hands the
// output to a parser that is a plain function of the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace qv {

struct BatteryInfo {
  float percent = 100;
  std::optional<uint32_t> healthPercent;
  std::optional<uint32_t> cycles;
  bool charging = false;
  std::optional<uint32_t> timeLeftMins;
  std::string topDrain;
};
void write_json(JsonWriter& w, const BatteryInfo& b);

struct ListeningPort {
  uint16_t port = 0;
  std::string process;
  uint32_t pid = 0;
  std::string address;  // "all" or "local"
};
void write_json(JsonWriter& w, const ListeningPort& p);

// What the power-management text says.
struct PowerText {
  float percent = 100;
  bool charging = false;
  std::optional<uint32_t> time_left_mins;
};
PowerText parse_pmset(std::string_view text);

// The number after `key` (given with its quotes) and the next "=".
std::optional<uint32_t> parse_ioreg_u32(std::string_view text, std::string_view key);

// The battery from the two tools' texts.
BatteryInfo battery_from_texts(std::string_view pmset_text, std::string_view ioreg_text, std::string topDrain);

// The listening sockets of a listing, deduplicated and ordered by port (at most 40).
std::vector<ListeningPort> parse_lsof_listen(std::string_view text);
// Stable sort by port number, then cut to 40.
void sort_ports_by_number(std::vector<ListeningPort>& rows);

std::string machine_label_from(std::string_view version_text, std::string_view brand_text, uint64_t cpu_cores,
                               uint64_t memory_total);

uint64_t uptime_from(int64_t now, int64_t boot_time);

// The probes themselves: they run the tools.
BatteryInfo read_battery(std::string topDrain);
std::vector<ListeningPort> list_listening_ports();
std::string machine_label(uint64_t cpu_cores, uint64_t memory_total);
uint64_t read_uptime();

// Stops a process with kill -TERM, then kill -KILL; fails with the text for
// the page.
Result<void> stop_process(uint32_t pid);

// Splits on Unicode white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);

}  // namespace qv
