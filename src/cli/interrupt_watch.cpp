#include "cli/interrupt_watch.h"

#include "cli/output_lines.h"

#include <utility>

namespace ostrel::cli {

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)), watch_([this] {
          interrupted_ = true;
          if (onInterrupt_) {
              onInterrupt_();
          }
          // A stream nobody reads must not hold the orderly stop: its writes give up from now on (after
          // the command has noted the stop, so it takes a write given up for what it is).
          Output().StopWaitingForReaders();
      }) {}

InterruptWatch::~InterruptWatch() = default;

} // namespace ostrel::cli
