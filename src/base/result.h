// The one error shape of every layer: a function that can fail returns a Result (a value or an Error),
// or a Status when success carries no value.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace ostrel {

// Why something failed: the errno it failed with (0 for conditions of our own) and a text for people,
// the system's own text for an errno or ours otherwise.
struct Error {
    int code = 0;
    std::string text;
};

// A value of T or the Error that stood in its way. Reading the value of a failed Result, or the error
// of a successful one, is a programmer error (asserted).
template <class T> class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const {
        assert(ok());
        return std::get<0>(state_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

  private:
    std::variant<T, Error> state_;
};

// Success without a value (`Result<void>{}`), or an Error.
template <> class Result<void> {
  public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const Error& error() const {
        assert(!ok());
        return error_;
    }

  private:
    bool failed_ = false;
    Error error_;
};

using Status = Result<void>;

} // namespace ostrel
