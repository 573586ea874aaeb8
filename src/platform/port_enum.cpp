/*
 * Lists serial port names and maps a port name to a device path. Real ports come from the tty
 * class in sysfs: only entries with a driver are kept, and phantom 8250 ports are dropped. Virtual
 * ports are symlinks in a per-user directory, and a symlink counts while it leads to a character
 * device. RegisterVirtualPort creates a link under a temporary name and renames it into place.
 * UnregisterVirtualPort removes a link only while it still points at the caller's target.
 * ResolvePortPath checks the virtual directory before falling back to /dev.
 */
#include "platform/port_enum.h"

#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSysClassTty = "/sys/class/tty";

// Attribute files under /sys hold one short line.
constexpr size_t kMaxAttributeBytes = 4096;

// The first line of a small attribute file; empty when it cannot be read.
std::string ReadFirstLine(const fs::path& p) {
    // Any read failure yields an empty string, so the "0" comparison below is false.
    auto text = ReadWholeFile(p.string(), kMaxAttributeBytes);
    if (!text) {
        return {};
    }
    return text->substr(0, text->find('\n'));
}

// An 8250-family port that the kernel created without finding a UART behind it.
bool IsPhantomSerial8250(const fs::path& ttyDir) {
    std::error_code ec;
    // With a type attribute, only "0" marks a phantom. Without one, any port bound to serial8250
    // is treated as a phantom.
    if (fs::exists(ttyDir / "type", ec)) {
        return ReadFirstLine(ttyDir / "type") == "0"; // PORT_UNKNOWN
    }
    auto driver = fs::read_symlink(ttyDir / "device" / "driver", ec);
    return !ec && driver.filename() == "serial8250";
}

// Makes dir exist as a private directory of ours; false when it is not safe to use.
bool EnsurePrivateDir(const fs::path& dir) {
    // EEXIST lets an existing directory be reused. lstat, not stat, makes a symlink at the path
    // fail S_ISDIR. The directory must belong to the effective user and give no group or other
    // access: mode 0755 fails, since 0755 & 077 is 055.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Rejects any name that, joined to the directory, would not stay a single entry inside it.
bool IsPlainPortName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::vector<std::string> ListSerialDevices() {
    return ListSerialDevices(kSysClassTty);
}

std::vector<std::string> ListSerialDevices(const std::string& sysClassTty) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable directory into an empty list instead
    // of an exception.
    for (const auto& entry : fs::directory_iterator(sysClassTty, ec)) {
        const fs::path dir = entry.path();
        std::error_code e2;
        if (!fs::exists(dir / "device" / "driver", e2)) {
            continue; // virtual consoles and ptys have no driver behind them
        }
        const std::string name = dir.filename().string();
        if (name.rfind("ttyS", 0) == 0 && IsPhantomSerial8250(dir)) {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

std::string VirtualPortDir() {
    fs::path base;
    // XDG_RUNTIME_DIR is used only when it is absolute. Otherwise the effective uid is appended,
    // e.g. euid 1000 gives /tmp/ostrel-terminal-1000. Both levels must pass EnsurePrivateDir, or
    // the result is empty.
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
        // is_symlink looks at the entry itself, and stat then follows it. A dangling link, or one
        // leading to anything but a character device, is skipped.
        if (!entry.is_symlink(ec)) {
            continue;
        }
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

std::vector<std::string> ListAllPorts() {
    std::vector<std::string> names = ListSerialDevices();
    // Real devices come first. A virtual name equal to a real one is dropped.
    for (auto& v : ListVirtualPorts()) {
        if (std::find(names.begin(), names.end(), v) == names.end()) {
            names.push_back(std::move(v));
        }
    }
    return names;
}

Status RegisterVirtualPort(const std::string& name, const std::string& target) {
    auto fail = [](int code, std::string why) { return Status(Error{code, std::move(why)}); };
    if (!IsPlainPortName(name)) {
        return fail(EINVAL, "invalid port name: " + name);
    }
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        return fail(EACCES, "no private directory for virtual ports");
    }
    const fs::path link = fs::path(dir) / name;
    // The leading dot and the pid keep temporary names of different processes apart. A leftover
    // with this pid is unlinked first, because symlink fails on an existing path.
    const fs::path temp = fs::path(dir) / ("." + name + ".new-" + std::to_string(::getpid()));
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return fail(errno, std::string("cannot create link: ") + std::strerror(errno));
    }
    // rename replaces any existing link of that name in one step.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        // errno is saved before unlink can overwrite it.
        const int code = errno;
        ::unlink(temp.c_str());
        return fail(code, std::string("cannot register port: ") + std::strerror(code));
    }
    return {};
}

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
    // An empty target removes the link unconditionally. When the link cannot be read, the empty
    // path differs from target and nothing is removed.
    if (!target.empty() && fs::read_symlink(link, ec) != fs::path(target)) {
        return; // somebody else registered the name meanwhile
    }
    ::unlink(link.c_str());
}

std::string ResolvePortPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    if (!IsPlainPortName(name)) {
        return {};
    }
    const std::string dir = VirtualPortDir();
    if (!dir.empty()) {
        const fs::path link = fs::path(dir) / name;
        struct stat st {};
        // lstat accepts the link even when it dangles; its target is not checked here.
        if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return link.string();
        }
    }
    return "/dev/" + name;
}

} // namespace ostrel
