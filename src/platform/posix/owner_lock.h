// The lock that proves a virtual port's owner alive: an exclusive lock on the name's lock file that
// belongs to the open file, not to the process, so the system drops it when its owner ends however it
// ends, and a second claim conflicts even when it comes from the same process. Linux has open file
// description locks, which can be tested without being taken (linux/owner_lock.cpp); any other Unix
// uses flock() (posix/fallback/owner_lock.cpp).
#pragma once

#include <string>

namespace ostrel::detail {

// Takes the lock on the open file fd without waiting. 0 when taken; EWOULDBLOCK when another open file
// holds it; else the errno of the attempt.
int TryLockOwnerFile(int fd);

// Whether an open file (of any process, this one included) holds the lock on the file at path; false
// when there is no such file or it cannot be opened.
bool OwnerFileLocked(const std::string& path);

} // namespace ostrel::detail
