// The virtual port registry: links in a private per-user folder, each live while its owner holds the
// lock on the lock file beside it (posix/owner_lock.h).
#include "platform/posix/virtual_port.h"

#include "platform/file_io.h"
#include "platform/posix/owner_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ostrel {
namespace fs = std::filesystem;
namespace {

// Makes dir exist as a private directory of ours; false when it is not safe to use.
bool EnsurePrivateDir(const fs::path& dir) {
    // EEXIST is accepted; the lstat check below then decides whether the existing entry can be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    // lstat, not stat, so that a symlink standing in the directory's place fails the S_ISDIR test.
    if (::lstat(dir.c_str(), &st) != 0) {
        return false;
    }
    // The directory must belong to the effective user and must give no rights to the group or to
    // others.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Where a plain port name leads when no virtual port has it.
constexpr const char* kDeviceDir = "/dev/";

// Claims retried when the previous owner removed its lock file between our open and our lock.
constexpr int kClaimAttempts = 10;

// What a lock file holds when its owner recorded a serial number: "serial=" + the number + LF.
constexpr const char* kSerialKey = "serial=";

bool IsPrintableSerial(const std::string& serial) {
    // Empty text passes. Spaces, control characters and anything at 0x7F or above fail.
    return serial.size() <= kMaxVirtualSerial &&
           std::all_of(serial.begin(), serial.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::string LockPathFor(const std::string& dir, const std::string& name) {
    // The lock file is a dotfile beside the link; for example, name "ttyV0" gives
    // "<dir>/.ttyV0.lock". ListVirtualPorts skips it because it is no symlink.
    return dir + "/." + name + ".lock";
}

// Claims this process holds through RegisterVirtualPort, by link path.
std::mutex& RegistryMutex() {
    // Function-local statics are built on first use, so they exist before any caller needs them.
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, VirtualPortClaim>& Registry() {
    static std::map<std::string, VirtualPortClaim> claims;
    return claims;
}

} // namespace

bool IsPlainPortName(const std::string& name) {
    // Refuses empty names, the two directory names, slashes and NUL, so that a name always stays
    // inside the ports directory.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool NameShadowsDevice(const std::string& name) {
    struct stat st {};
    // lstat, so any entry in /dev by that name counts, even a dangling link.
    return IsPlainPortName(name) && ::lstat((kDeviceDir + name).c_str(), &st) == 0;
}

std::string VirtualPortDir() {
    fs::path base;
    // XDG_RUNTIME_DIR is used only when it is set and absolute. Otherwise a /tmp folder carrying
    // the effective user id is used. Both levels must pass the privacy check, or the result is
    // empty.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        base = fs::path(runtime) / "ostrel-terminal";
    } else {
        base = "/tmp/ostrel-terminal-" + std::to_string(::geteuid());
    }
    if (!EnsurePrivateDir(base) || !EnsurePrivateDir(base / "ports")) {
        return {};
    }
    return (base / "ports").string();
}

std::vector<std::string> ListVirtualPorts() {
    std::vector<std::string> names;
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        return names;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_symlink(ec)) {
            continue;
        }
        struct stat st {};
        const std::string name = entry.path().filename().string();
        // stat follows the link, so its target must be a character device. A name that would hide
        // a /dev entry, or whose owner no longer holds the lock, is left out.
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && !NameShadowsDevice(name) &&
            detail::OwnerFileLocked(LockPathFor(dir, name))) {
            names.push_back(name);
        }
    }
    return names;
}

VirtualPortClaim::VirtualPortClaim(VirtualPortClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), link_(std::move(other.link_)), lockPath_(std::move(other.lockPath_)),
      target_(std::move(other.target_)) {}

VirtualPortClaim& VirtualPortClaim::operator=(VirtualPortClaim&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        link_ = std::move(other.link_);
        lockPath_ = std::move(other.lockPath_);
        target_ = std::move(other.target_);
    }
    return *this;
}

VirtualPortClaim::~VirtualPortClaim() {
    Release();
}

// Opens or creates the lock file without following a symlink, then tries to lock it. The lock
// counts only if the locked file is still the one under the name; otherwise a releasing owner
// unlinked it in between, and the claim retries up to kClaimAttempts times.
Result<VirtualPortClaim> VirtualPortClaim::Acquire(const std::string& name) {
    if (!IsPlainPortName(name)) {
        return Error{EINVAL, "invalid port name: " + name};
    }
    if (NameShadowsDevice(name)) {
        return Error{EEXIST, "the name " + name + " belongs to the device " + kDeviceDir + name +
                                 ", which a virtual port of that name would hide; choose another name"};
    }
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        return Error{EACCES, "no private directory for virtual ports"};
    }
    VirtualPortClaim claim;
    claim.link_ = dir + "/" + name;
    claim.lockPath_ = LockPathFor(dir, name);
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const int fd = ::open(claim.lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return Error{errno, std::string("cannot create the port's lock: ") + std::strerror(errno)};
        }
        if (const int code = detail::TryLockOwnerFile(fd); code != 0) {
            ::close(fd);
            // The lock is held by a live owner.
            if (code == EWOULDBLOCK) {
                return Error{EBUSY, "virtual port " + name + " is in use by another program"};
            }
            return Error{code, std::string("cannot lock the port: ") + std::strerror(code)};
        }
        // The lock counts only on the file that still carries the name: a releasing owner removes it.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(claim.lockPath_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            claim.fd_ = fd;
            return claim;
        }
        ::close(fd);
    }
    // Losing the race against unlinking on every attempt is reported as busy.
    return Error{EBUSY, "virtual port " + name + " is in use by another program"};
}

// Builds the link under a temporary name carrying the process id, then renames it over the port's
// link. A reader therefore sees the old target or the new one, never no link. Calling it again
// replaces the target.
Status VirtualPortClaim::Publish(const std::string& target) {
    if (fd_ < 0) {
        return Error{EINVAL, "the virtual port is not claimed"};
    }
    const std::string temp = link_ + ".new-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return Error{errno, std::string("cannot create link: ") + std::strerror(errno)};
    }
    if (::rename(temp.c_str(), link_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Error{code, std::string("cannot register port: ") + std::strerror(code)};
    }
    target_ = target;
    return {};
}

// Replaces the lock file's whole content with one "serial=" record. Readers accept it only in that
// exact form.
Status VirtualPortClaim::Describe(const std::string& serial) {
    if (fd_ < 0 || !IsPrintableSerial(serial)) {
        return Error{EINVAL, "no port held, or the serial number is no short printable text"};
    }
    const std::string record = std::string(kSerialKey) + serial + "\n";
    if (::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
        return Error{errno, std::string("cannot record the serial number: ") + std::strerror(errno)};
    }
    return {};
}

void VirtualPortClaim::Withdraw() {
    // Nothing to do without a claim or a published target.
    if (fd_ < 0 || target_.empty()) {
        return;
    }
    std::error_code ec;
    // The link is removed only while it still leads to this claim's target, so a link another
    // owner published stays.
    if (fs::read_symlink(link_, ec) == fs::path(target_)) {
        ::unlink(link_.c_str());
    }
    target_.clear();
}

// Withdraws the link first, then removes and unlocks the lock file, leaving the claim empty.
void VirtualPortClaim::Release() {
    if (fd_ < 0) {
        return;
    }
    Withdraw();
    // Removed while still locked, so a new owner never takes a lock on a file about to vanish.
    ::unlink(lockPath_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::string VirtualPortSerial(const std::string& name) {
    const std::string dir = VirtualPortDir();
    // The serial is read only while an owner holds the lock, so a record left by a gone owner is
    // ignored.
    if (dir.empty() || !IsPlainPortName(name) || !detail::OwnerFileLocked(LockPathFor(dir, name))) {
        return {};
    }
    // At most kMaxVirtualSerial + 16 bytes are read, enough for the key, the longest serial and
    // the LF.
    const auto text = ReadWholeFile(LockPathFor(dir, name), kMaxVirtualSerial + 16);
    if (!text || text->rfind(kSerialKey, 0) != 0 || text->back() != '\n') {
        return {};
    }
    // Strips the key in front and the LF at the end; for example, "serial=AB12\n" gives "AB12".
    const std::string serial = text->substr(std::string_view(kSerialKey).size(),
                                            text->size() - std::string_view(kSerialKey).size() - 1);
    return IsPrintableSerial(serial) ? serial : std::string();
}

bool VirtualPortOwned(const std::string& name) {
    if (!IsPlainPortName(name)) {
        return false;
    }
    const std::string dir = VirtualPortDir();
    return !dir.empty() && detail::OwnerFileLocked(LockPathFor(dir, name));
}

// Each process claims a given link path at most once and keeps the claim in Registry, so later
// calls only publish a new target.
Status RegisterVirtualPort(const std::string& name, const std::string& target) {
    if (!IsPlainPortName(name)) {
        return Error{EINVAL, "invalid port name: " + name};
    }
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        return Error{EACCES, "no private directory for virtual ports"};
    }
    // Held across Acquire, so two threads registering the same name cannot both claim it.
    std::lock_guard lock(RegistryMutex());
    auto& claims = Registry();
    auto it = claims.find(dir + "/" + name);
    if (it == claims.end()) {
        auto claim = VirtualPortClaim::Acquire(name);
        if (!claim) {
            return claim.error();
        }
        it = claims.emplace(dir + "/" + name, std::move(*claim)).first;
    }
    return it->second.Publish(target);
}

// With an empty target, the link is removed whatever it leads to. Erasing the claim runs its
// destructor, which releases the lock file.
void UnregisterVirtualPort(const std::string& name, const std::string& target) {
    if (!IsPlainPortName(name)) {
        return;
    }
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        return;
    }
    const fs::path link = fs::path(dir) / name;
    std::error_code ec;
    if (!target.empty() && fs::read_symlink(link, ec) != fs::path(target)) {
        return; // somebody else registered the name meanwhile
    }
    ::unlink(link.c_str());
    std::lock_guard lock(RegistryMutex());
    Registry().erase(link.string());
}

// Returns nothing when the name is no virtual port, so ResolvePortPath falls back to /dev. Returns
// an empty path when a link exists but its owner is gone, so that name leads nowhere.
std::optional<std::string> VirtualPortLink(const std::string& name) {
    if (!IsPlainPortName(name) || NameShadowsDevice(name)) {
        return std::nullopt;
    }
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        return std::nullopt;
    }
    const fs::path link = fs::path(dir) / name;
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    // A link whose owner is gone may lead into another program's terminal by now.
    return detail::OwnerFileLocked(LockPathFor(dir, name)) ? link.string() : std::string();
}

} // namespace ostrel
