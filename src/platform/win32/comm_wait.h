// What the Windows serial port shares with its waits: the per-thread event of overlapped requests, the
// line-error bits, a look at the queues, and the wait for input or a wake signal. Included only by the
// Windows backend's sources.
#pragma once

#include "platform/native_handle.h"
#include "platform/wake_signal.h"

#include <cstdint>
#include <mutex>

namespace ostrel::detail {

// The calling thread's manual-reset event for its overlapped requests, reset; kNoHandle when the system
// gave none. A thread has one request in flight at a time (each call collects its request before it
// returns), so one event per thread serves them all. The thread owns it; it ends with the thread.
NativeHandle ThreadRequestEvent();

// The kCe* bits for a ClearCommError error mask; other bits are dropped. Pure.
uint32_t LineErrorsFrom(unsigned long errors);

// Reads the byte counts of the receive and transmit queues of port. The line errors the look clears
// are added to held (guarded by mutex) for the next ClearError. False, with GetLastError() set, when
// the device has gone.
bool PeekCommQueue(NativeHandle port, unsigned long& inQueue, unsigned long& outQueue, std::mutex& mutex,
                   uint32_t& held);

// Waits until bytes wait in port's receive queue (kInput), the device fails (kHangUp), wake is set
// (kWoken; wake may be null), or timeoutMs passes (kTimedOut; kWaitNoLimit: no limit); kFailed when the
// wait itself failed. A line error or a break alone resumes the wait for what is left of the time.
// Line errors seen on the way go to held as with PeekCommQueue. Where the driver cannot wait for line
// events, the queue is looked at every few milliseconds instead. No request outlives the call.
WaitOutcome WaitForCommInput(NativeHandle port, const WakeSignal* wake, int timeoutMs, std::mutex& mutex,
                             uint32_t& held);

} // namespace ostrel::detail
