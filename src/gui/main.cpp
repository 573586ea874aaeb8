// ostrel-terminal: the desktop program for the Ostrel reader.
#include "app/file_version.h"
#include "gui/main_window.h"
#include "platform/app_profile.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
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
    parser.process(app);

    ostrel::AppProfile profile;
    ostrel::MainWindow window(profile);
    window.Initialize(parser.value(port).toStdString());
    window.show();
    return app.exec() == 0 ? 0 : 0;
}
