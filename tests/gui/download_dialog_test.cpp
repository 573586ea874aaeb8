// The update dialog's Qt view on the offscreen platform: how it opens from "Update Ostrel Reader", and
// what it shows while an update runs against the virtual reader.
#include "app/download_progress_dlg.h"
#include "base/messages.h"
#include "gui/download_progress_view.h"
#include "platform/app_profile.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"
#include "update/firmware_file.h"
#include "virtual_reader.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Creates the QApplication only once per process. QApplication keeps the argc and argv it is
// given, so they are static and outlive this call, and the object is never deleted, so it lasts
// for the whole test run.
void EnsureQApplication() {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// A missing child records a non-fatal failure that names it, and nullptr still goes back to the
// caller.
template <typename T> T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A 16-byte-record application image of `blocks` records from the start address.
std::string ImageText(int blocks) {
    // An Intel HEX extended linear address record: it sets the upper 16 address bits for the data
    // records that follow.
    std::string text = ":020000040801F1\n";
    for (int i = 0; i < blocks; ++i) {
        // The checksum covers the byte count (16) and both address bytes; the record type 00 adds
        // nothing. For i = 20 the address is 320 = 0x0140, so the sum starts at 16 + 0x01 + 0x40 =
        // 81.
        unsigned sum = 16 + static_cast<unsigned>((i * 16) >> 8) + static_cast<unsigned>((i * 16) & 0xFF);
        char record[64];
        std::snprintf(record, sizeof record, ":10%04X00", i * 16);
        std::string line = record;
        for (int k = 0; k < 16; ++k) {
            // Byte k of record i is (i + k) mod 256, so neighbouring records hold different data.
            const unsigned byte = static_cast<unsigned>(i + k) & 0xFF;
            std::snprintf(record, sizeof record, "%02X", byte);
            line += record;
            sum += byte;
        }
        // Two's complement of the sum's low byte: a sum of 0x1A3 gives 0x100 − 0xA3 = 0x5D. The
        // outer mask turns a low byte of 0 into 00 rather than 0x100.
        std::snprintf(record, sizeof record, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line + record;
    }
    // The end-of-file record closes the image.
    return text + ":00000001FF\n";
}

class DownloadDialogView : public testing::Test {
  protected:
    void SetUp() override {
        EnsureQApplication();
        // The Qt widgets need either the offscreen platform or a display to run against.
        if (QGuiApplication::platformName() != "offscreen" && qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no display and not on the offscreen platform";
        }
    }
    test::TempDir dir_;
    // Members are built in declaration order, so dir_ exists before profile_ asks it for a path.
    AppProfile profile_{dir_.File("profile.conf")};
    SerialLink serial_;
};

TEST_F(DownloadDialogView, OpensIdleFromTheMenuAndGivesThePortBack) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_TRUE(serial_.OpenComPort(LocalPortAddress(peer.SlavePath())));
    serial_.StartReceiveThread();
    bool seen = false;
    // ShowUpdateDialog blocks in the modal dialog's event loop, so this zero-delay timer only
    // fires once the view is up. Clicking Close ends that loop. A failed ASSERT inside the lambda
    // returns only from the lambda, which is why `seen` is checked afterwards.
    QTimer::singleShot(0, [&] {
        auto* view = qobject_cast<DownloadProgressView*>(QApplication::activeModalWidget());
        ASSERT_NE(view, nullptr);
        seen = true;
        EXPECT_EQ(view->windowTitle(), "Update Reader");
        EXPECT_EQ(Child<QComboBox>(*view, "baudrate")->currentText(), "115200");
        EXPECT_EQ(Child<QLabel>(*view, "percent")->text(), "00 %");
        EXPECT_EQ(Child<QLabel>(*view, "elapsed")->text(), "00:00");
        EXPECT_EQ(Child<QLabel>(*view, "status")->text(), "");
        EXPECT_FALSE(Child<QWidget>(*view, "stm32l452")->isVisible());
        auto* close = Child<QPushButton>(*view, "cancelClose");
        EXPECT_EQ(close->text(), "Close");
        close->click();
    });
    ShowUpdateDialog(nullptr, serial_, profile_);
    EXPECT_TRUE(seen);
    // Closing the dialog leaves the link's receive thread running, as it was before the dialog
    // opened.
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
    serial_.StopReceiveThread();
}

// A long file name and a long status take the dialog's width, never widen it: the name is cut in its
// middle with the whole path as tooltip, the status wraps.
TEST_F(DownloadDialogView, KeepsItsWidthWithALongFileNameAndStatus) {
    const std::string file = dir_.File(std::string(120, 'r') + "_firmware_release_candidate.hex");
    test::WriteFile(file, ImageText(1));
    DownloadProgressView view(nullptr);
    CDownloadProgressBarDlg dlg(view, serial_, profile_);
    view.Attach(dlg);
    // No firmware file is remembered yet, so the first init leaves the update button disabled.
    dlg.OnInitDialog();
    view.show();
    QApplication::processEvents();
    const int width = view.width();
    EXPECT_FALSE(Child<QWidget>(view, "updateReader")->isEnabled());

    ASSERT_TRUE(RememberFirmwareFile(profile_, FirmwareFileOf(file)));
    // A second init picks up the file just remembered in the profile and enables the button.
    dlg.OnInitDialog();
    // The message is doubled to give a status longer than one line.
    dlg.m_strStatus = std::string(kMsgReaderInBootloader) + " " + kMsgReaderInBootloader;
    view.UpdateData(false);
    QApplication::processEvents();
    EXPECT_EQ(view.width(), width);
    EXPECT_TRUE(Child<QWidget>(view, "updateReader")->isEnabled());
    auto* title = Child<QLabel>(view, "fileTitle");
    EXPECT_TRUE(title->text().endsWith("candidate.hex")) << title->text().toStdString();
    // The path is over 120 characters, so a title under 100 shows that the name was cut.
    EXPECT_LT(title->text().size(), 100);
    EXPECT_EQ(title->toolTip().toStdString(), file);
    view.Detach();
}

TEST_F(DownloadDialogView, ShowsProgressDuringAnUpdate) {
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.eraseTimeScale = 0;
    sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        GTEST_SKIP() << "virtual reader cannot start: " << error;
    }
    ASSERT_TRUE(serial_.OpenComPort(LocalPortAddress(reader.PtsPath())));
    serial_.StartReceiveThread();
    const std::string file = dir_.File("reader.hex");
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // 400 records of 16 bytes make a 6400-byte image.
    std::fputs(ImageText(400).c_str(), out);
    std::fclose(out);

    DownloadProgressView view;
    {
        CDownloadProgressBarDlg dlg(view, serial_, profile_);
        view.Attach(dlg);
        ASSERT_TRUE(RememberFirmwareFile(profile_, FirmwareFileOf(file))); // offered by the dialog
        dlg.OnInitDialog();
        view.show();
        Child<QPushButton>(view, "updateReader")->click();
        EXPECT_EQ(Child<QPushButton>(view, "cancelClose")->text(), "Cancel");
        auto* progress = Child<QProgressBar>(view, "progress");
        // One 60 s deadline bounds both waiting loops together.
        const uint64_t end = GetTickCount64() + 60000;
        // Events are pumped in slices of at most 20 ms. The loop stops at 40 %, when the update
        // stops, or at the deadline.
        while (progress->value() < 40 && dlg.UpdateRunning() && GetTickCount64() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_GE(progress->value(), 40);
        EXPECT_EQ(Child<QLabel>(view, "status")->text(), "Programming target...");
        EXPECT_FALSE(Child<QWidget>(view, "updateReader")->isEnabled());
        std::filesystem::create_directories(OSTREL_SCREENSHOT_DIR);
        const std::string shot = std::string(OSTREL_SCREENSHOT_DIR) + "/update_dialog_running.png";
        EXPECT_TRUE(view.grab().save(QString::fromStdString(shot))) << shot;

        while (dlg.UpdateRunning() && GetTickCount64() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // One more pass delivers what was posted as the update finished, before the final status
        // is read.
        QApplication::processEvents();
        EXPECT_EQ(Child<QLabel>(view, "status")->text(), "Programming complete");
        EXPECT_EQ(Child<QLabel>(view, "percent")->text(), "100 % ");
        EXPECT_EQ(Child<QPushButton>(view, "cancelClose")->text(), "Close");
        view.Detach();
    }
    serial_.StopReceiveThread();
}

} // namespace
} // namespace ostrel
