#include "station/store_identity.h"

#include "station/file_store.h"

#include <filesystem>

namespace ostrel {
namespace {

bool IsFileKind(const StoreAddress& address) {
    return address.kind != StoreAddress::Kind::Postgres;
}

} // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
        const bool same = std::filesystem::equivalent(a, b, ec);
        if (!ec) {
            return same;
        }
    }
    const auto absolute = [](const std::string& path) {
        std::error_code error;
        const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
        return error ? std::filesystem::path(path).lexically_normal() : full;
    };
    return absolute(a) == absolute(b);
}

bool IsFileOfStore(const std::string& path, const StoreAddress& address) {
    if (!IsFileKind(address)) {
        return false;
    }
    if (SameFile(path, address.path)) {
        return true;
    }
    return address.kind != StoreAddress::Kind::Sqlite && SameFile(path, RunsFileFor(address.path));
}

bool SameStore(const StoreAddress& a, const StoreAddress& b) {
    if (IsFileKind(a) != IsFileKind(b)) {
        return false;
    }
    if (!IsFileKind(a)) {
        return a.conninfo == b.conninfo;
    }
    return IsFileOfStore(a.path, b) || IsFileOfStore(b.path, a);
}

} // namespace ostrel
