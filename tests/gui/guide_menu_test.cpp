// Help > "Technician's guide" in the real main window opens the installed guide's index page (the path
// both windows ask GuideIndexPath for), and a guide that cannot be opened is told in an error box with
// its path; the opener itself checks the page is there before it hands it to the desktop.
#include "app/guide_location.h"
#include "app/window_labels.h"
#include "gui/guide_opener.h"
#include "gui/main_window.h"
#include "install_paths.h"
#include "support/temp_dir.h"
#include "window_sandbox.h"

#include <QAction>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace ostrel {
namespace {

// Each test gets a window built in a sandbox; every message box it would raise is recorded and
// answered OK.
class GuideMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        // Enter returns a reason when the window cannot run here, and the test is then skipped
        // with that reason.
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        window = std::make_unique<MainWindow>(sandbox.profile);
        // Texts and icons are pushed in the same order, so messages[i] and icons[i] describe the
        // same box.
        window->SetMessageBoxAnswer([this](const std::string& text, const std::string&, MsgIcon icon) {
            messages.push_back(text);
            icons.push_back(icon);
            return kIdOk;
        });
        window->Initialize();
    }
    void TearDown() override {
        // The window is destroyed first, while the sandbox it was built in is still entered.
        window.reset();
        sandbox.Leave();
    }

    test::WindowSandbox sandbox;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> messages;
    std::vector<MsgIcon> icons;
};

TEST_F(GuideMenu, OpensTheInstalledIndexPage) {
    std::vector<std::string> opened;
    // A default Status counts as success, so no error box is expected after the trigger.
    window->SetGuideOpener([&opened](const std::string& indexPath) {
        opened.push_back(indexPath);
        return Status{};
    });
    ASSERT_NE(window->GuideAction(), nullptr);
    // The '&' that marks a Qt keyboard mnemonic is removed before comparing with the plain label.
    EXPECT_EQ(window->GuideAction()->text().remove(QLatin1Char('&')).toStdString(),
              PlainLabel(WindowLabel::TechnicianGuide));
    window->GuideAction()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], GuideIndexPath());
    // Pins the shared path to index.html inside the install's guide directory.
    EXPECT_EQ(opened[0], std::string(install::kGuideDir) + "/index.html");
    EXPECT_TRUE(messages.empty());
}

TEST_F(GuideMenu, AGuideThatCannotBeOpenedIsToldWithItsPath) {
    window->SetGuideOpener(
        [](const std::string& indexPath) -> Status { return Error(0, kMsgGuideNotInstalled + indexPath); });
    window->GuideAction()->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(GuideIndexPath()), std::string::npos) << messages[0];
    EXPECT_EQ(icons[0], MsgIcon::Error);
}

TEST(GuideOpener, HandsAnExistingPageToTheDesktopAsAFileUrl) {
    test::TempDir dir;
    const std::string page = dir.File("index.html");
    // The page only needs to exist.
    std::ofstream(page) << "<!DOCTYPE html>";
    std::vector<QUrl> urls;
    const auto record = [&urls](const QUrl& url) {
        urls.push_back(url);
        return true;
    };
    EXPECT_TRUE(OpenGuidePage(page, record).ok());
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(QString::fromStdString(page)));

    // A desktop that refuses the URL makes the open fail with an error naming the page.
    const auto refused = OpenGuidePage(page, [](const QUrl&) { return false; });
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().text.find(page), std::string::npos) << refused.error().text;
}

TEST(GuideOpener, AMissingPageIsNotHandedOn) {
    test::TempDir dir;
    // The guide subdirectory is never created, so the page does not exist.
    const std::string page = dir.File("guide/index.html");
    bool called = false;
    // Returns true and sets called; the existence check must stop before the handler ever runs.
    const auto missing = OpenGuidePage(page, [&called](const QUrl&) { return called = true; });
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(called);
    EXPECT_EQ(missing.error().text, kMsgGuideNotInstalled + page);
}

} // namespace
} // namespace ostrel
