#include "platform/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel {

void TakeClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open() returns the lowest free number: the one just found closed, as every lower one is open.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != fd && opened >= 0) {
            ::close(opened); // another thread took the number meanwhile: nothing better to do
        }
    }
}

} // namespace ostrel
