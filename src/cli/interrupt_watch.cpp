#include "cli/interrupt_watch.h"

#include <utility>

namespace ostrel::cli {

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)), watch_([this] {
          interrupted_ = true;
          if (onInterrupt_) {
              onInterrupt_();
          }
      }) {}

InterruptWatch::~InterruptWatch() = default;

} // namespace ostrel::cli
