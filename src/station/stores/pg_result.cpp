#include "station/stores/pg_result.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace ostrel {
namespace {

// The SQLSTATE classes and codes of an outage: the connection (08), the server going down (57P01-3),
// a statement or lock wait past its time-out (57014, 55P03), the server short of resources (53). Any other
// refusal is permanent; authentication and permission are told by their own codes.
constexpr const char* kOutageStates[] = {"08", "57P01", "57P02", "57P03", "57014", "55P03", "53"};
constexpr const char* kTimeoutStates[] = {"57014", "55P03"};
constexpr const char* kDeniedStates[] = {"28", "42501"};
// The words of a connection failure that no retry mends (libpq gives no SQLSTATE for them).
constexpr const char* kPermanentConnectWords[] = {"authentication failed", "pg_hba.conf", "does not exist",
                                                  "permission denied", "password"};

// A server's own refusal as libpq quotes it: its severity and two blanks ("FATAL:  role ... does not
// exist"), as opposed to a server out of reach. A server that is starting, shutting down or full
// refuses only for now.
constexpr const char* kPassingRefusals[] = {"the database system is", "too many clients",
                                            "remaining connection slots"};

bool ServerRefused(const std::string& message) {
    if (message.find(":  ") == std::string::npos) {
        return false;
    }
    return std::none_of(std::begin(kPassingRefusals), std::end(kPassingRefusals),
                        [&](const char* words) { return message.find(words) != std::string::npos; });
}

bool StartsWithAny(const std::string& text, const auto& prefixes) {
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* prefix) { return text.rfind(prefix, 0) == 0; });
}
} // namespace

int Query::Changed() const {
    return std::atoi(PQcmdTuples(result_));
}

std::string Trimmed(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\t' || c == '\r') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

int PgErrorCode(bool connected, const std::string& state) {
    if (!connected) {
        return ENOTCONN;
    }
    if (StartsWithAny(state, kTimeoutStates)) {
        return ETIMEDOUT;
    }
    if (StartsWithAny(state, kOutageStates)) {
        return ENOTCONN;
    }
    return StartsWithAny(state, kDeniedStates) ? EACCES : 0;
}

int PgConnectErrorCode(bool needsPassword, const std::string& message) {
    const bool permanent =
        needsPassword || ServerRefused(message) ||
        std::any_of(std::begin(kPermanentConnectWords), std::end(kPermanentConnectWords),
                    [&](const char* words) { return message.find(words) != std::string::npos; });
    return permanent ? EACCES : ENOTCONN;
}

} // namespace ostrel
