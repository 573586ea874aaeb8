// ostrel-terminal: the desktop program for the Ostrel reader.
#include "app/file_version.h"
#include "gui/main_window.h"
#include "platform/app_profile.h"
#include "platform/shutdown_request.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kUsageError = 2; // a command-line argument that cannot be used, as ostrel exits

} // namespace

int main(int argc, char** argv) {
    // Before anything else, so that a request during start-up is kept until the window can act on it.
    ostrel::CatchShutdownRequests();
    QApplication app(argc, argv);
    ostrel::CFileVersion version;
    version.Open();
    QApplication::setApplicationName("ostrel-terminal");
    QApplication::setApplicationDisplayName(QString::fromStdString(version.GetProductName()));
    QApplication::setApplicationVersion(QString::fromStdString(version.QueryValue("ProductVersion")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Service and configuration window for the Ostrel RFID reader on a serial line.\n"
        "Reader settings are kept in \"Ostrel Terminal.ini\" in the directory the program starts in;\n"
        "the remembered port and its line settings in " +
        QString::fromStdString(ostrel::AppProfile::DefaultPath()) + ".");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringList{"p", "port"},
                                  "Open port NAME at start-up instead of the remembered one (a name from the "
                                  "port list such as ttyUSB0, or a device path).",
                                  "NAME");
    parser.addOption(port);
    const QCommandLineOption send("send",
                                  "Type TEXT into the command line and press \"Send Cmd\" once the window "
                                  "is up (with --screenshot: before the picture is taken).",
                                  "TEXT");
    parser.addOption(send);
    const QCommandLineOption screenshot(
        "screenshot",
        "Save a picture of the window to FILE (PNG) once it is up, then close "
        "the window the ordinary way. Works on the offscreen platform.",
        "FILE");
    parser.addOption(screenshot);
    const QCommandLineOption log("log",
                                 "Append the traffic (each command sent and each line received, with "
                                 "millisecond timestamps) to FILE from start-up, as File > \"Log traffic to "
                                 "file...\" does.",
                                 "FILE");
    parser.addOption(log);
    parser.process(app);

    ostrel::AppProfile profile;
    ostrel::MainWindow window(profile);
    if (parser.isSet(log)) {
        // Before the port opens, so that the log has the traffic from the first byte.
        if (const auto started = window.Dialog().Traffic().Start(parser.value(log).toStdString()); !started) {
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
    window.Initialize(parser.value(port).toStdString());
    if (window.ShutdownRequested()) {
        return window.ShutdownFailed() ? EXIT_FAILURE : EXIT_SUCCESS;
    }
    window.show();
    if (parser.isSet(send)) {
        QTimer::singleShot(300, &window, [&window, text = parser.value(send)] {
            window.CommandEdit()->setText(text);
            window.SendButton()->click();
        });
    }
    if (parser.isSet(screenshot)) {
        // Give the reply time to arrive and the window time to paint before the picture.
        QTimer::singleShot(1500, &window, [&window, file = parser.value(screenshot)] {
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
