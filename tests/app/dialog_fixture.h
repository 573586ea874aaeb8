// The main dialog in a private working directory with a private profile, on registered virtual ports
// over real pseudo-terminals: the fixture the dialog tests share.
#pragma once

#include "app/ostrel_terminal_dlg.h"
#include "app/window_texts.h"
#include "base/messages.h"
#include "platform/ini_file.h"
#include "platform/local_serial_port.h"
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "settings/com_profile.h"
#include "settings/settings_file.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "support/wait.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace ostrel::test {

// The dialog in a private working directory with a private profile, and ports that are registered
// virtual ports on real pseudo-terminals. Their names sort before the machine's own devices.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!peerA.Ok() || !peerB.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(workDir.Path());
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
    }
    void TearDown() override {
        dlg.reset();
        if (!previousDir.empty()) {
            std::filesystem::current_path(previousDir);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void RegisterPorts() {
        ASSERT_TRUE(RegisterVirtualPort("OstrelA", peerA.SlavePath()));
        ASSERT_TRUE(RegisterVirtualPort("OstrelB", peerB.SlavePath()));
    }
    COstrelTerminalDlg& Start() {
        dlg = std::make_unique<COstrelTerminalDlg>(host, profile);
        dlg->OnInitDialog();
        return *dlg;
    }
    void Close() { ASSERT_TRUE(dlg->OnClose()); }
    std::string SettingsValue(const char* key) {
        return GetPrivateProfileString("settings", key, "", workDir.File(kSettingsFileName));
    }

    std::filesystem::path previousDir;
    test::TempDir workDir, runtimeDir, profileDir;
    test::PtyPeer peerA, peerB;
    AppProfile profile{profileDir.File("ostrel-terminal.conf")};
    test::RecordingHost host;
    std::unique_ptr<COstrelTerminalDlg> dlg;
};

inline constexpr int kPeerSettleMs = 100; // long enough for written bytes to reach the terminal's other end

inline ComSettings Baud9600() {
    ComSettings s;
    s.BaudRate = 9600;
    return s;
}

} // namespace ostrel::test
