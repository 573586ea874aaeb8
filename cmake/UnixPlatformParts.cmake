# The platform layer's Unix backend, part by part. src/platform/posix/ holds what every Unix offers
# (termios, poll, flock, open/rename, symbolic links). Where Linux offers more, a file of the same name
# exists twice: in src/platform/linux/, using the Linux feature, and in src/platform/posix/fallback/,
# doing without it. Each part is chosen by a check of exactly what its Linux files use, so a build on
# another Unix takes the fallbacks without a source file being touched. OSTREL_PORTABLE_POSIX takes every
# fallback even on Linux, to build and test them there.
#
# Sets OSTREL_UNIX_PLATFORM_SOURCES (the backend's .cpp files) and OSTREL_UNIX_LINUX_HEADERS_LEFT_OUT
# (the headers in src/platform/linux/ of parts not built, so that tests using them are left out too).

include(CheckCXXSymbolExists)
include(CheckIncludeFileCXX)

option(OSTREL_PORTABLE_POSIX "Build the Unix platform backend from its portable POSIX parts only" OFF)

# What the Linux files use. g++ defines _GNU_SOURCE for C++, as the build does, so F_OFD_SETLK is seen.
check_cxx_symbol_exists(eventfd "sys/eventfd.h" OSTREL_HAVE_EVENTFD)
check_cxx_symbol_exists(inotify_init1 "sys/inotify.h" OSTREL_HAVE_INOTIFY)
check_cxx_symbol_exists(NETLINK_KOBJECT_UEVENT "sys/socket.h;linux/netlink.h" OSTREL_HAVE_NETLINK_UEVENT)
check_cxx_symbol_exists(TCGETS2 "asm/ioctls.h" OSTREL_HAVE_TCGETS2)
check_cxx_symbol_exists(BOTHER "asm/termbits.h" OSTREL_HAVE_BOTHER)
check_include_file_cxx(linux/serial.h OSTREL_HAVE_LINUX_SERIAL_H)
check_cxx_symbol_exists(TIOCGICOUNT "sys/ioctl.h" OSTREL_HAVE_TIOCGICOUNT)
check_cxx_symbol_exists(PR_SET_TIMERSLACK "sys/prctl.h" OSTREL_HAVE_PR_SET_TIMERSLACK)
check_cxx_symbol_exists(F_OFD_GETLK "fcntl.h" OSTREL_HAVE_OFD_LOCKS)
# sysfs and /proc are file trees the kernel serves, declared in no header: what the device readers use
# is the kernel itself.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(OSTREL_HAVE_LINUX_DEVICE_TREE TRUE)
else()
  set(OSTREL_HAVE_LINUX_DEVICE_TREE FALSE)
endif()

set(OSTREL_UNIX_PLATFORM_DIR ${CMAKE_SOURCE_DIR}/src/platform)
file(GLOB OSTREL_UNIX_PLATFORM_SOURCES CONFIGURE_DEPENDS ${OSTREL_UNIX_PLATFORM_DIR}/posix/*.cpp)
set(OSTREL_UNIX_LINUX_HEADERS_LEFT_OUT "")
set(OSTREL_UNIX_PLATFORM_PARTS "")

# ostrel_unix_part(NAME CONDITION... FILES file... [HEADERS header...]): the Linux files when every
# condition holds (and OSTREL_PORTABLE_POSIX is off), else the fallbacks of the same names (a Linux file
# without a fallback is then left out). HEADERS: the part's own headers in src/platform/linux/.
function(ostrel_unix_part name)
  cmake_parse_arguments(PART "" "" "CONDITION;FILES;HEADERS" ${ARGN})
  set(linux TRUE)
  foreach(condition ${PART_CONDITION})
    if(NOT ${condition})
      set(linux FALSE)
    endif()
  endforeach()
  if(OSTREL_PORTABLE_POSIX)
    set(linux FALSE)
  endif()
  set(sources ${OSTREL_UNIX_PLATFORM_SOURCES})
  set(leftOut ${OSTREL_UNIX_LINUX_HEADERS_LEFT_OUT})
  foreach(file ${PART_FILES})
    if(linux)
      list(APPEND sources ${OSTREL_UNIX_PLATFORM_DIR}/linux/${file})
    elseif(EXISTS ${OSTREL_UNIX_PLATFORM_DIR}/posix/fallback/${file})
      list(APPEND sources ${OSTREL_UNIX_PLATFORM_DIR}/posix/fallback/${file})
    endif()
  endforeach()
  if(NOT linux)
    foreach(header ${PART_HEADERS})
      list(APPEND leftOut "platform/linux/${header}")
    endforeach()
  endif()
  if(linux)
    set(how linux)
  else()
    set(how portable)
  endif()
  set(OSTREL_UNIX_PLATFORM_SOURCES ${sources} PARENT_SCOPE)
  set(OSTREL_UNIX_LINUX_HEADERS_LEFT_OUT ${leftOut} PARENT_SCOPE)
  set(OSTREL_UNIX_PLATFORM_PARTS "${OSTREL_UNIX_PLATFORM_PARTS} ${name}=${how}" PARENT_SCOPE)
endfunction()

# The wake signal: an eventfd, else a pipe.
ostrel_unix_part(wake_signal CONDITION OSTREL_HAVE_EVENTFD FILES wake_signal.cpp)
# Port changes: inotify on the virtual port folder and tty uevents on netlink, else a rescan each second.
ostrel_unix_part(port_watch CONDITION OSTREL_HAVE_INOTIFY OSTREL_HAVE_NETLINK_UEVENT
                 FILES port_watch.cpp tty_uevent.cpp HEADERS tty_uevent.h)
# Rates without a B constant: termios2, else refused.
ostrel_unix_part(custom_baud CONDITION OSTREL_HAVE_TCGETS2 OSTREL_HAVE_BOTHER FILES serial_custom_baud.cpp)
# Line error counts: TIOCGICOUNT, else none.
ostrel_unix_part(line_counters CONDITION OSTREL_HAVE_LINUX_SERIAL_H OSTREL_HAVE_TIOCGICOUNT
                 FILES serial_line_counters.cpp)
# A thread's timer slack: prctl, else the system's.
ostrel_unix_part(timer_slack CONDITION OSTREL_HAVE_PR_SET_TIMERSLACK FILES timer_slack.cpp)
# A virtual port owner's lock: an OFD lock, else flock().
ostrel_unix_part(owner_lock CONDITION OSTREL_HAVE_OFD_LOCKS FILES owner_lock.cpp)
# The serial devices, their details and the processes holding one: sysfs and /proc, else the names in
# /dev, the path alone and nobody named.
ostrel_unix_part(device_tree CONDITION OSTREL_HAVE_LINUX_DEVICE_TREE
                 FILES serial_devices.cpp device_details.cpp process_holders.cpp HEADERS device_tree.h)

message(STATUS "Unix platform parts:${OSTREL_UNIX_PLATFORM_PARTS}")
