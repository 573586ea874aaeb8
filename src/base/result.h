// The one error shape of every layer: a function that can fail returns a Result (a value or an Error),
// or a Status when success carries no value.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ostrel {

// Why something failed, carried unchanged from where it happened to the front end that shows it.
// code and text are the cause: the errno it failed with and the system's own text, or 0 and our text
// (a reader's reply, a line of a file). An operation that fails because of a lower layer keeps that
// cause and adds what it was doing: step (the operation or stage, "setup", "save spreadsheet"),
// subject (the command, file or port concerned) and message (the fixed text a user is shown first,
// "Failed to send at ttyUSB0"). Empty fields were not known where the error was made.
struct Error {
    Error() = default;
    Error(int errorCode, std::string errorText) : code(errorCode), text(std::move(errorText)) {}

    int code = 0;
    std::string text;
    std::string step;
    std::string subject;
    std::string message;
    // The operation ran to its end and its result is a failure the user is told as a result (the
    // reader reported an error during setup, a tag did not take the data), not a fault of the line.
    bool isResult = false;
};

// The fixed text a user reads first: message, or the cause's text when the error has no message.
inline const std::string& Headline(const Error& error) {
    return error.message.empty() ? error.text : error.message;
}

// text with cause after it (between before and after): the cause is not added when it is empty or
// already ends text, so a message made with its cause ("connection to PORT lost: CAUSE") says it once.
// Every text that joins a message and its cause goes through this rule.
inline std::string WithCause(const std::string& text, const std::string& cause,
                             std::string_view before = "\n", std::string_view after = {}) {
    if (cause.empty() || text.ends_with(cause)) {
        return text;
    }
    if (text.empty()) {
        return cause;
    }
    return text + std::string(before) + cause + std::string(after);
}

// The cause behind the headline (the system's or the reader's words); empty when the headline is all
// or already ends with it.
inline std::string Cause(const Error& error) {
    return error.message.empty() || error.message.ends_with(error.text) ? std::string() : error.text;
}

// Headline and cause as one text, the cause after before (a line of its own: how a message box shows it).
inline std::string Describe(const Error& error, std::string_view before = "\n") {
    return WithCause(Headline(error), Cause(error), before);
}

// error, made the failure of step: what was being done is added where the error does not say it yet;
// the cause (code and text) is kept as it is.
inline Error InStep(Error error, std::string step, std::string message = {}, std::string subject = {}) {
    if (error.step.empty()) {
        error.step = std::move(step);
    }
    if (error.message.empty()) {
        error.message = std::move(message);
    }
    if (error.subject.empty()) {
        error.subject = std::move(subject);
    }
    return error;
}

// A value of T or the Error that stood in its way. Reading the value of a failed Result, or the error
// of a successful one, is a programmer error (asserted).
template <class T> class [[nodiscard]] Result {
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
template <> class [[nodiscard]] Result<void> {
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
