#pragma once
// Broadcast events to the page. Implementations are safe to call from any
// thread and deliver events in the order they were published.

#include <string>
#include <string_view>

namespace qv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // payload: compact JSON text of the event's value.
  virtual void emit(std::string_view name, std::string payload) = 0;
};

}  // namespace qv
