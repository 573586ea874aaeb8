// Events on Windows: unnamed manual-reset kernel events, so they stay private to the process whatever
// their names; the wait-any is WaitForMultipleObjects, which reports the lowest signalled index.
#include "platform/event.h"

#include "platform/win32/windows_api.h"

#include <cassert>

namespace ostrel {
namespace {

DWORD WaitLimit(int timeoutMs) {
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

} // namespace

struct Event::State {
    HANDLE handle = nullptr;
};

Event::Event(std::string name) : name_(std::move(name)), state_(std::make_unique<State>()) {
    // No name for the system: a named kernel event would be shared with every process that names it.
    state_->handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Event::~Event() {
    if (state_->handle != nullptr) {
        ::CloseHandle(state_->handle);
    }
}

void Event::Set() {
    if (state_->handle != nullptr) {
        ::SetEvent(state_->handle);
    }
}

void Event::Reset() {
    if (state_->handle != nullptr) {
        ::ResetEvent(state_->handle);
    }
}

bool Event::IsSet() const {
    return state_->handle != nullptr && ::WaitForSingleObject(state_->handle, 0) == WAIT_OBJECT_0;
}

bool Event::Wait(int timeoutMs) {
    if (state_->handle == nullptr) {
        ::Sleep(WaitLimit(timeoutMs));
        return false;
    }
    return ::WaitForSingleObject(state_->handle, WaitLimit(timeoutMs)) == WAIT_OBJECT_0;
}

int Event::WaitAny(std::initializer_list<Event*> events, int timeoutMs) {
    return WaitAny(std::vector<Event*>(events), timeoutMs);
}

int Event::WaitAny(const std::vector<Event*>& events, int timeoutMs) {
    assert(events.size() <= kMaxWaitAnyEvents);
    // Events the system refused never signal: they are left out, and the indices mapped back.
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    int indices[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    for (size_t i = 0; i < events.size() && count < MAXIMUM_WAIT_OBJECTS; ++i) {
        if (events[i]->state_->handle != nullptr) {
            handles[count] = events[i]->state_->handle;
            indices[count] = static_cast<int>(i);
            ++count;
        }
    }
    if (count == 0) {
        ::Sleep(WaitLimit(timeoutMs));
        return kWaitTimeout;
    }
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, WaitLimit(timeoutMs));
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
        return indices[result - WAIT_OBJECT_0];
    }
    return kWaitTimeout;
}

} // namespace ostrel
