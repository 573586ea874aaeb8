// ostrel-terminal: the desktop program for the Ostrel reader.
#include "app/file_version.h"
#include "gui/main_window.h"
#include "platform/app_profile.h"
#include "platform/shutdown_request.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kUsageError = 2; // a command-line argument that cannot be used, as ostrel exits

// The program's options. Held apart from the application object so that --help and --version can be
// answered by a QCoreApplication, which needs no display: a user checking the installed version over
// SSH gets it instead of an abort for want of an X server.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption port{QStringList{"p", "port"},
                            "Open port NAME at start-up instead of the remembered one (a name from the "
                            "port list such as ttyUSB0, or a device path).",
                            "NAME"};
    QCommandLineOption send{"send",
                            "Type TEXT into the command line and press \"Send Cmd\" once the window is up "
                            "(with --screenshot: before the picture is taken).",
                            "TEXT"};
    QCommandLineOption screenshot{"screenshot",
                                  "Save a picture of the window to FILE (PNG) once it is up, then close "
                                  "the window the ordinary way. Works on the offscreen platform.",
                                  "FILE"};
    QCommandLineOption log{"log",
                           "Append the traffic (each command sent and each line received, with millisecond "
                           "timestamps) to FILE from start-up, as File > \"Log traffic to file...\" does.",
                           "FILE"};

    CommandLine() {
        parser.setApplicationDescription(
            "Service and configuration window for the Ostrel RFID reader on a serial line.\n"
            "Reader settings are kept in \"Ostrel Terminal.ini\" in the directory the program starts in;\n"
            "the remembered port and its line settings in " +
            QString::fromStdString(ostrel::AppProfile::DefaultPath()) + ".");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({port, send, screenshot, log});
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
    CommandLine options;
    QCommandLineParser& parser = options.parser;
    parser.process(app);

    ostrel::AppProfile profile;
    ostrel::MainWindow window(profile);
    if (parser.isSet(options.log)) {
        // Before the port opens, so that the log has the traffic from the first byte.
        if (const auto started = window.Dialog().Traffic().Start(parser.value(options.log).toStdString());
            !started) {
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
    window.Initialize(parser.value(options.port).toStdString());
    if (window.ShutdownRequested()) {
        return window.ShutdownFailed() ? EXIT_FAILURE : EXIT_SUCCESS;
    }
    window.show();
    if (parser.isSet(options.send)) {
        QTimer::singleShot(300, &window, [&window, text = parser.value(options.send)] {
            window.CommandEdit()->setText(text);
            window.SendButton()->click();
        });
    }
    if (parser.isSet(options.screenshot)) {
        // Give the reply time to arrive and the window time to paint before the picture.
        QTimer::singleShot(1500, &window, [&window, file = parser.value(options.screenshot)] {
            if (!window.grab().save(file)) {
                qWarning("cannot save %s", qPrintable(file));
            }
            window.close();
        });
    }
    const int result = QApplication::exec();
    // A failure reported on stderr during a shutdown by signal is the program's result too.
    return window.ShutdownFailed() ? EXIT_FAILURE : result;
}
