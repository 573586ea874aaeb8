// ostrel-reader-sim: a virtual Ostrel reader on a pseudo-terminal, for trying the terminal and the
// command-line tool without hardware, and for rehearsing faults.
#include "app/file_version.h"
#include "platform/posix/virtual_port.h"
#include "virtual_reader.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <pthread.h>

using namespace ostrel::sim;

namespace {

// "CMD=LINE" pairs of --answer into the map; false on a pair without "=".
bool ParseAnswers(const std::vector<std::string>& pairs, std::map<std::string, std::string>& answers,
                  std::string& bad) {
    // Each pair is split at its first '=', so LINE may itself hold '=' ("VER=1.2=x" answers "VER"
    // with "1.2=x"). A pair starting with '=' is refused because it names no command. A later pair
    // for the same CMD replaces an earlier one.
    for (const auto& pair : pairs) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) {
            bad = pair;
            return false;
        }
        answers[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "A virtual Ostrel reader on a pseudo-terminal. It registers a virtual port that the\n"
        "terminal program and `ostrel` list and open like a USB adapter, answers the reader\n"
        "application's command lines and, after \"FLASH\", the bootloader's frames. It serves until\n"
        "SIGINT or SIGTERM; SIGUSR1 unplugs it for --unplug-for-ms."};
    VirtualReaderOptions o;
    // The default is the name of kDefaultProcessor, so capture_default_str shows it in the help.
    // The list built below limits --cpu to the names in kProcessors.
    std::string cpu = ostrel::ProcessorName(ostrel::kDefaultProcessor);
    std::vector<std::string> cpuNames;
    for (const ostrel::ProcessorInfo& processor : ostrel::kProcessors) {
        cpuNames.emplace_back(processor.name);
    }
    std::vector<std::string> answers;
    ostrel::CFileVersion version;
    version.Open();
    app.set_version_flag("--version", "ostrel-reader-sim " + version.QueryValue("ProductVersion"),
                         "Print the program name and version and exit");

    app.add_option("--name", o.name, "Name of the virtual port; a name /dev has (ttyS0) is refused")
        ->capture_default_str();
    app.add_option("--serial", o.serial,
                   "Serial number the port shows, as a USB adapter's (default: VR- and the name)");
    app.add_option("--cpu", cpu, "The reader's processor, named in the bootloader's identification")
        ->check(CLI::IsMember(cpuNames))
        ->capture_default_str();
    app.add_flag("--binary", o.binary,
                 "The bootloader takes Write binary frames (\"-BFH\" in its identification)");
    // CLI11 reads "!--no-tag" as the negation of this flag, so --no-tag sets tagPresent to false.
    app.add_flag("--tag-present,!--no-tag", o.tagPresent,
                 "A writable transponder lies in the field, so \"WD\" answers ACK (default)");
    app.add_option("--state", o.statePath, "File that keeps the configuration \"VSAVE\" saves, across runs");
    app.add_option("--cal-page", o.calPage, "The calibration page \"RD 4\" answers")->capture_default_str();
    app.add_option("--db", o.dbPath,
                   "Text file with the database's record lines, instead of the sample records")
        ->check(CLI::ExistingFile);
    app.add_option("--tag-reads-per-s", o.tagReadsPerSecond,
                   "Report this many unsolicited tag reads a second")
        ->check(CLI::Range(0.0, 1000.0));
    app.add_flag("--tag-read-before-replies", o.tagReadBeforeReplies,
                 "Report a tag read just before every reply of the application, so that it arrives\n"
                 "between a command and its reply (the worst moment for a terminal)");
    app.add_flag("--start-in-bootloader", o.startInBootloader,
                 "Start in the bootloader instead of the application");
    app.add_flag("--baud-pace", o.baudPace,
                 "Take and send every byte at the line rate and stop bits the terminal has set, as a\n"
                 "reader behind a UART does");
    app.add_option("--erase-scale", o.eraseTimeScale,
                   "Scale of the erase times (1: as the data sheet says, 0: instant)")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    app.add_option("--log", o.logPath, "Append every line and frame received and sent to this file");

    auto* faults = app.add_option_group("Fault injection");
    faults->add_option("--drop-reply", o.dropReplyNth, "Do not send the Nth reply (counted from 1)");
    faults->add_option("--drop-every", o.dropEveryNth, "Do not send every Nth reply");
    faults->add_option("--corrupt-reply", o.corruptFrameNth,
                       "Send the Nth bootloader reply with a wrong checksum");
    faults->add_option("--nack-write", o.nackWriteNth, "Answer the Nth write frame with NACK");
    faults->add_flag("--nack-every-write", o.nackEveryWrite,
                     "Answer every write frame with NACK, as a bootloader whose flash takes nothing");
    faults->add_option("--reply-delay-ms", o.replyDelayMs,
                       "Hold every reply back this long: the application's lines and the bootloader's "
                       "frames");
    faults->add_option("--answer", answers, "CMD=LINE: answer the command line CMD with LINE (repeatable)");
    // A plain flag here; it is turned into the count that o.ignoreStarts takes once parsing has
    // succeeded.
    bool ignoreStart = false;
    faults->add_flag("--ignore-start", ignoreStart,
                     "The bootloader takes every block and acknowledges Start, but never starts the\n"
                     "application (as if Start was lost)");
    faults->add_flag("--silent-after-identify", o.silentAfterIdentify,
                     "The bootloader answers no frame after it has answered Identify");
    faults->add_option("--silent-after-writes", o.silentAfterWrites,
                       "The bootloader answers no frame after it has answered N write frames, as a reader\n"
                       "stopped mid-flash (0: never)");
    faults->add_flag("--echo-all-bytes", o.echoAllBytes,
                     "No reader: send every byte received straight back (a line that echoes)");
    faults->add_flag("--echo", o.echo,
                     "Answer every command line with itself (an echo device, not a reader)");
    faults->add_option(
        "--answer-all", o.answerAll,
        "Answer every command line with LINE (\"#ERR\", \"NACK\") instead of the reader's reply");
    faults->add_option(
        "--hang-up-on-line", o.hangUpOnLine,
        "Hang the line up instead of answering the first command line that is LINE (\"VER\");\n"
        "it comes back after --unplug-for-ms");
    faults->add_option("--hang-up-on-command", o.hangUpOnCommand,
                       "Hang the line up instead of answering the Nth command line (counted from 1);\n"
                       "it comes back after --unplug-for-ms");
    faults->add_option("--hang-up-after-records", o.hangUpAfterRecords,
                       "\"SL\" lists N records, then the line hangs up (a reader unplugged mid-listing)");
    faults->add_option("--unplug-after-ms", o.unplugAfterMs,
                       "Hang up this long after start, as a pulled USB plug");
    faults->add_option("--unplug-for-ms", o.unplugForMs, "Come back under the same name after this long")
        ->capture_default_str();

    // Usage errors exit 2 as ostrel's do (CLI11's own codes, 105 or 109, mean nothing to a script).
    try {
        // CLI11 throws CLI::Success for --help and --version; app.exit prints the text and returns
        // its code.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // app.exit still prints the usage message, but its code is dropped for 2.
        app.exit(e);
        return 2;
    }

    // A name /dev has would hide that device from every port list and every open by name.
    if (!ostrel::IsPlainPortName(o.name)) {
        std::cerr << "ostrel-reader-sim: --name " << o.name << ": a port name has no '/'\n";
        return 2;
    }
    if (ostrel::NameShadowsDevice(o.name)) {
        std::cerr << "ostrel-reader-sim: --name " << o.name << ": /dev/" << o.name
                  << " exists, and a virtual port of that name would hide it from `ostrel ports` and\n"
                     "from every open by that name; choose a name /dev does not have (such as ttyVR0)\n";
        return 2;
    }

    // ignoreStarts is a count of Start frames to ignore; the largest unsigned value means every
    // Start in a run is ignored.
    if (ignoreStart) {
        o.ignoreStarts = std::numeric_limits<unsigned>::max();
    }
    // --cpu is already limited to table names by IsMember, so the fallback to kDefaultProcessor
    // only applies if the lookup finds nothing.
    o.cpu = ostrel::ProcessorFromName(cpu).value_or(ostrel::kDefaultProcessor);
    std::string bad;
    if (!ParseAnswers(answers, o.answers, bad)) {
        std::cerr << "--answer needs CMD=LINE, got: " << bad << "\n";
        return 2;
    }

    // The signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t signals;
    // The signals are blocked before reader.Start creates any thread. Otherwise a thread could
    // receive SIGINT or SIGTERM with its default action and end the process without Stop, or
    // SIGUSR1 could bypass the sigwait loop.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    VirtualReader reader(o);
    std::string error;
    if (!reader.Start(&error)) {
        std::cerr << "ostrel-reader-sim: " << error << "\n";
        return 1;
    }
    std::cout << "Virtual reader on " << reader.PortName() << " (" << reader.PtsPath() << ")" << std::endl;

    // A failed sigwait just waits again. SIGUSR1 unplugs the port for --unplug-for-ms and keeps
    // serving. SIGINT and SIGTERM leave the loop.
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) {
            continue;
        }
        if (signal == SIGUSR1) {
            reader.Unplug(o.unplugForMs);
            continue;
        }
        break;
    }
    // The reader is stopped explicitly before main returns 0, so a signal-triggered exit still
    // takes the normal shutdown path.
    reader.Stop();
    return 0;
}
