// ostrel-terminal: the desktop program for the Ostrel reader.
#include "app/file_version.h"
#include "app/guide_location.h"
#include "app/terminal_options.h"
#include "gui/guide_opener.h"
#include "gui/main_window.h"
#include "gui/scenario_runner.h"
#include "platform/app_profile.h"
#include "platform/shutdown_request.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kUsageError = 2; // a command-line argument that cannot be used, as ostrel exits
constexpr qint64 kLargestScenarioBytes = 1 << 20; // a scenario is a page of user actions

// The program's options, from the table both windows read (terminal_options.h). Held apart from the
// application object so that --help and --version can be answered by a QCoreApplication, which needs no
// display: a user checking the installed version over SSH gets it instead of an abort for want of an X
// server.
struct CommandLine {
    QCommandLineParser parser;

    CommandLine() {
        parser.setApplicationDescription(
            QString::fromLatin1(ostrel::kTerminalDescription) +
            "\nReader settings are kept in \"Ostrel Terminal.ini\" in the directory "
            "the program starts in;\nthe remembered port and its line settings in " +
            QString::fromStdString(ostrel::AppProfile::DefaultPath()) + ".");
        parser.addHelpOption();
        parser.addVersionOption();
        for (const ostrel::TerminalOptionRow& row : ostrel::kTerminalOptions) {
            QStringList names;
            if (*row.shortName != '\0') {
                names << QString::fromLatin1(row.shortName);
            }
            names << QString::fromLatin1(row.longName);
            parser.addOption(QCommandLineOption(names, QString::fromUtf8(row.description),
                                                QString::fromLatin1(row.valueName)));
        }
        // The scenario driver the checks run (gui/scenario_runner.h); not for users, so not in --help.
        for (const char* name : {"scenario", "scenario-out"}) {
            QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("PATH"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        // The Qt window's own: Windows users reach the guide from the Start menu and the Help menu.
        parser.addOption(QCommandLineOption(
            QStringList{"guide"}, "Open the technician's guide (" +
                                      QString::fromStdString(ostrel::GuideIndexPath()) +
                                      ") in the desktop's web browser instead of the window, as Help > "
                                      "\"Technician's guide\" does."));
    }
    // The value of the option named longName, nullopt when not given.
    std::optional<std::string> Value(const char* longName) const {
        if (!parser.isSet(QString::fromLatin1(longName))) {
            return std::nullopt;
        }
        return parser.value(QString::fromLatin1(longName)).toStdString();
    }
};

// Sets the application's name and version (what --version prints) from the version block and returns
// the product name, which the window's title shows.
QString NameApplication() {
    ostrel::CFileVersion version;
    version.Open();
    QCoreApplication::setApplicationName("ostrel-terminal");
    QCoreApplication::setApplicationVersion(QString::fromStdString(version.QueryValue("ProductVersion")));
    return QString::fromStdString(version.GetProductName());
}

// True when the arguments ask for help or the version; the parser then answers and exits before any
// window-system connection is made. An argument that merely looks like one (the value of --send) is
// told apart by the parser itself: it answers only what it really parsed as the option.
bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" ||
            arg == "--version") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else, so that a request during start-up is kept until the window can act on it.
    ostrel::CatchShutdownRequests();
    if (AsksForHelpOrVersion(argc, argv)) {
        QCoreApplication console(argc, argv);
        NameApplication();
        CommandLine commandLine;
        commandLine.parser.process(console); // prints help or version and exits 0; bad options exit 1
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(NameApplication());
    CommandLine commandLine;
    commandLine.parser.process(app);

    if (commandLine.parser.isSet("guide")) {
        if (const ostrel::Status opened = ostrel::DesktopGuideOpener()(ostrel::GuideIndexPath()); !opened) {
            std::fprintf(stderr, "ostrel-terminal: %s\n", opened.error().text.c_str());
            return EXIT_FAILURE;
        }
        return EXIT_SUCCESS;
    }

    ostrel::TerminalOptions options;
    options.port = commandLine.Value("port").value_or("");
    options.send = commandLine.Value("send");
    options.log = commandLine.Value("log");
    options.screenshot = commandLine.Value("screenshot");

    // The scenario is read before the window opens: a file that cannot be used ends the run at once.
    std::vector<ostrel::ScenarioStep> scenario;
    const auto scenarioPath = commandLine.Value("scenario");
    if (scenarioPath) {
        QFile file(QString::fromStdString(*scenarioPath));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ostrel-terminal: cannot read the scenario %s: %s\n", scenarioPath->c_str(),
                         qPrintable(file.errorString()));
            return kUsageError;
        }
        if (file.size() > kLargestScenarioBytes) {
            std::fprintf(stderr, "ostrel-terminal: the scenario %s is larger than %lld bytes\n",
                         scenarioPath->c_str(), static_cast<long long>(kLargestScenarioBytes));
            return kUsageError;
        }
        auto steps = ostrel::ParseScenario(file.readAll().toStdString());
        if (!steps) {
            std::fprintf(stderr, "ostrel-terminal: scenario %s: %s\n", scenarioPath->c_str(),
                         ostrel::Headline(steps.error()).c_str());
            return kUsageError;
        }
        scenario = std::move(*steps);
    }

    ostrel::AppProfile profile;
    ostrel::MainWindow window(profile);
    if (options.log) {
        // Before the port opens, so that the log has the traffic from the first byte.
        if (const auto started = window.Dialog().Traffic().Start(*options.log); !started) {
            std::fprintf(stderr, "ostrel-terminal: cannot log the traffic: %s\n",
                         started.error().text.c_str());
            return kUsageError;
        }
    }
    // A request to end the program (SIGTERM, SIGINT, SIGHUP; Ctrl-C on Windows) closes the window the
    // ordinary way, so the port is released and the settings and the profile are saved; nobody is there
    // to answer a message box then, so failures go to stderr (MainWindow::ShutDownBySignal). Watched from
    // before start-up: a box shown there (a port that cannot be opened) must not hold up a shutdown.
    ostrel::ShutdownRequestWatch shutdownWatch([&window] {
        QMetaObject::invokeMethod(
            &window, [&window] { window.ShutDownBySignal(); }, Qt::QueuedConnection);
    });
    window.Initialize(options.port);
    if (window.ShutdownRequested()) {
        return window.ShutdownFailed() ? EXIT_FAILURE : EXIT_SUCCESS;
    }
    window.show();
    if (options.send) {
        QTimer::singleShot(300, &window, [&window, text = QString::fromStdString(*options.send)] {
            window.CommandEdit()->setText(text);
            window.SendButton()->click();
        });
    }
    if (options.screenshot) {
        // Give the reply time to arrive and the window time to paint before the picture.
        QTimer::singleShot(1500, &window, [&window, file = QString::fromStdString(*options.screenshot)] {
            if (!window.grab().save(file)) {
                qWarning("cannot save %s", qPrintable(file));
            }
            window.close();
        });
    }
    std::optional<ostrel::ScenarioRunner> runner;
    if (scenarioPath) {
        runner.emplace(window, std::move(scenario),
                       QString::fromStdString(commandLine.Value("scenario-out").value_or(".")));
        runner->Start();
    }
    const int result = QApplication::exec();
    // A failure reported on stderr during a shutdown by signal is the program's result too.
    return window.ShutdownFailed() ? EXIT_FAILURE : result;
}
