// Every text the program shows the user in a message box, caption, status line or button, grouped by
// the code that shows it. Kept in one place so that a wording is changed once and no two modules
// spell the same message differently. Protocol commands and profile keys are not user texts and stay
// with their modules.
#pragma once

namespace ostrel {

// --- every dialog ---
inline constexpr const char* kAppCaption = "Ostrel Terminal"; // caption of the plain application box
inline constexpr const char* kErrorCaption = "Error";         // caption of every failure report

// --- reader operations and their command exchange ---
inline constexpr const char* kMsgInterfaceError = "Interface error!";   // the port refused a write
inline constexpr const char* kMsgFailedToSendAt = "Failed to send at "; // + port name: no reply in time
inline constexpr const char* kMsgFailedToPerform =
    "Failed to perform command "; // + command line: error reply
inline constexpr const char* kMsgStoppedBefore =
    "Stopped before "; // + command line: the program was asked to end (a signal, Ctrl-C)
inline constexpr const char* kMsgSetupDone = "Setup completed successfully"; // every setup step answered
inline constexpr const char* kMsgSetupError = "Setup error\r\n";             // some setup step failed
inline constexpr const char* kMsgNoCalibrationAnswer = "No answer from reader in time."; // "RD 4" timed out
inline constexpr const char* kMsgReadingError =
    "Reading Error"; // + command line: unreadable calibration reply
inline constexpr const char* kMsgCheckCalibrationFirst =
    "Please check actual calibration value first!";                                         // no value yet
inline constexpr const char* kMsgTrimInvalid = "The calculated new trim bits are invalid!"; // out of range
// After "new cal. value" computed a page: kMsgNewCalibrationPage + page + "\n" +
// kMsgNewCalibrationNotWritten. What the technician must know: the page is only shown, and what would
// overwrite it.
inline constexpr const char* kMsgNewCalibrationPage = "New calibration page: ";
inline constexpr const char* kMsgNewCalibrationNotWritten =
    "It is shown in \"calibration page\" only: nothing was sent to the reader. Ostrel Terminal has no "
    "command that writes the calibration page, and \"setup Ostrel\" with its closing VSAVE does not send "
    "it either: the reader measures with its old trim until its calibration page (the one \"RD 4\" reads) "
    "holds this value. Note the page down before \"check cal. value\": it reads the reader's own page "
    "again and replaces this one.";
// After kMsgTrimInvalid: the valid range. + low + kMsgTrimRangeAnd + high + kMsgTrimRangeCurrent + current
// + kMsgTrimRangeEnd.
inline constexpr const char* kMsgTrimRange =
    "The fine trim must stay between -16 and 15: with this calibration page the new temperature must lie "
    "between ";
inline constexpr const char* kMsgTrimRangeAnd = " and ";
inline constexpr const char* kMsgTrimRangeCurrent = " degrees for a current temperature of ";
inline constexpr const char* kMsgTrimRangeEnd = ".";
// The About box's note on the service switches (keys of section [settings] in "Ostrel Terminal.ini").
inline constexpr const char* kAboutServiceSwitches =
    "Service switches, off by default; set by hand in \"Ostrel Terminal.ini\" ([settings]), read at start:\n"
    "semimode=1 - semi mode and carrier ID fields\n"
    "calibration=91 - temperature calibration\n"
    "fulliso=1 - time and date, database and the read/save/delete db buttons";
// Titles of the result boxes: what happened.
inline constexpr const char* kTitleValueCorrected = "Value corrected";
inline constexpr const char* kTitleTagProgrammed = "Tag programmed";
inline constexpr const char* kTitleTagNotProgrammed = "Tag not programmed";
inline constexpr const char* kTitleReaderSetUp = "Reader set up";
inline constexpr const char* kTitleSetupFailed = "Setup failed";
inline constexpr const char* kTitleCalibrationRead = "Calibration value";
inline constexpr const char* kTitleCalibrationFailed = "Calibration failed";
inline constexpr const char* kTitleDatabaseRead = "Database listed";
inline constexpr const char* kTitleDatabaseNotRead = "Database not read";
inline constexpr const char* kTitleDatabaseSaved = "Database saved";
inline constexpr const char* kTitleDatabaseNotSaved = "Database not saved";
inline constexpr const char* kTitleDatabaseDeleted = "Database deleted";
inline constexpr const char* kTitleDatabaseNotDeleted = "Database not deleted";
inline constexpr const char* kTitleConsoleSaved = "Console saved";
inline constexpr const char* kMsgConsoleSaved = "The console was saved to "; // + path
inline constexpr const char* kTitleSendFailed = "Command not sent";
// "new cal. value" with a temperature field left empty.
inline constexpr const char* kMsgEnterTemperatures =
    "Enter the current temperature and the new temperature first: the new calibration value is computed "
    "from both.";
// "delete db" asks first (caption kTitleDeleteDatabase): the question, what is lost, how to keep it.
inline constexpr const char* kTitleDeleteDatabase = "Delete the reader's database";
inline constexpr const char* kMsgDeleteDatabaseAsk = "Delete every record in the reader's database?";
inline constexpr const char* kMsgDeleteDatabaseListed =
    " records, listed in the console, are lost."; // count +
inline constexpr const char* kMsgDeleteDatabaseOneListed = " record, listed in the console, is lost.";
inline constexpr const char* kMsgDeleteDatabaseUnlisted =
    "All records are lost, also those not yet listed (\"read db\" lists them).";
inline constexpr const char* kMsgDeleteDatabaseKeep =
    "They cannot be restored: \"save db\" keeps a listing in a file first.";
inline constexpr const char* kMsgDatabaseSaved = "Database successfully saved!"; // export written
inline constexpr const char* kMsgSavingFailed = "Saving failed!";                // export not written
inline constexpr const char* kTitleSaveAs = "Save As"; // database export file dialog

// --- tag programming result (pieces of one sentence) ---
inline constexpr const char* kMsgTagNone = "unknown or no transponder"; // no known tag answered
inline constexpr const char* kMsgTagDataPrefix = "data ";               // + quoted data + success part
inline constexpr const char* kMsgTagProgrammedOn = "successfully programmed on an "; // + tag name + suffix
inline constexpr const char* kMsgTagProgrammingPrefix = "programming data "; // + quoted data + failure part
inline constexpr const char* kMsgTagFailedOn = "on an ";                     // + tag name + failure suffix
inline constexpr const char* kMsgTagTransponder = " transponder";            // after the tag name
inline constexpr const char* kMsgTagFailed = " failed";                      // ends the failure sentence

// --- port handlers of the main window ("COM Interface:" list, "Config") ---
inline constexpr const char* kMsgFailedToOpen = "Failed to open "; // + port name
inline constexpr const char* kMsgCantClose = "Can't close COM Port.";
inline constexpr const char* kMsgNoPortSelected = "No Port selected !"; // "Config" with an empty list
inline constexpr const char* kMsgNoPortAccess = "No Port access !";     // the port is not open
inline constexpr const char* kMsgVirtualReaderPort = "virtual reader";  // a virtual port's description
inline constexpr const char* kMsgNetworkPortDescription =
    "network port"; // an entered network port's description
// The port in use while it is gone and the receive thread waits for it to come back.
inline constexpr const char* kMsgPortGoneWaiting = "gone, waiting";
// "Config" refused by the port: + the port's own reason on a second line.
inline constexpr const char* kMsgSettingsRefused = "The port did not take the new line settings";

// --- hints below an open failure (both front ends), each around the device's path ---
inline constexpr const char* kHintNoPermission = "This user may not open "; // + device path
inline constexpr const char* kHintDialoutGroup =
    ": add it to the dialout group (sudo usermod -aG dialout $USER, then log in again) or install the udev "
    "rule "; // + the example rule's path
inline constexpr const char* kHintUdevRuleWhere = " in /etc/udev/rules.d.";
inline constexpr const char* kHintInUse = " is in use"; // device path + this
inline constexpr const char* kHintInUseBy = " by ";     // + the processes holding it
inline constexpr const char* kHintCloseOther =
    ". Close the other program (a terminal program, another ostrel, ModemManager or brltty probing the "
    "adapter) and try again.";
inline constexpr const char* kHintNoDevice = "No device at "; // + device path
inline constexpr const char* kHintNoDeviceQuestion = ": is the reader plugged in?";
// Windows: a COM port that another program holds is refused as "access denied" or as in use.
inline constexpr const char* kHintCloseOtherProgram =
    ". Close the other program that has it open (a terminal program, another ostrel) and try again.";

// --- main window ---
inline constexpr const char* kMsgSettingsNotSaved = "The settings could not be saved to "; // + file path
// After the file and the system's reason: closing loses the changes, No (the default) keeps the window.
inline constexpr const char* kMsgCloseWithoutSettings =
    "Close without saving them? No keeps the window open.";
inline constexpr const char* kTitleSettingsNotSaved = "Settings not saved";
inline constexpr const char* kMsgPortSettingsNotSaved =
    "The port settings could not be saved to "; // + file path
inline constexpr const char* kMsgHistoryNotSaved =
    "The command history could not be saved to "; // + file path

// --- main window: the traffic log (File menu, status bar) ---
inline constexpr const char* kTitleTrafficLog = "Log traffic to file"; // its file dialog
inline constexpr const char* kFilterTrafficLog = "Log files (*.log);;All Files (*)";
inline constexpr const char* kTrafficLogFileName = "ostrel-traffic.log"; // the name the dialog proposes
inline constexpr const char* kStatusTrafficLog = "traffic log: ";        // + file name, while it runs
inline constexpr const char* kMsgTrafficLogNotStarted = "The traffic log could not be started:\n"; // + why
inline constexpr const char* kMsgTrafficLogStopped = "The traffic log has stopped:\n";             // + why
inline constexpr const char* kMsgTrafficLogNotAFile = "not a regular file";
inline constexpr const char* kMsgTrafficLogBehind =
    "the disk did not keep up with the traffic; lines were lost";

// --- main window: the console's tools (View and File menus) ---
inline constexpr const char* kTitleSaveConsole = "Save console as"; // its file dialog
inline constexpr const char* kFilterSaveConsole = "Text files (*.txt);;All Files (*)";
inline constexpr const char* kConsoleFileName = "ostrel-console.txt"; // the name the dialog proposes
inline constexpr const char* kMsgConsoleNotSaved = "The console could not be saved to "; // + path, reason
inline constexpr const char* kMsgConsoleFontNotSaved =
    "The console's text size could not be saved to "; // + file path

// --- reader settings panel: corrections of the numeric fields ---
inline constexpr const char* kMsgSwitchOffRange = "Switch off has to be between 1 and 20!";
inline constexpr const char* kMsgReadingTimeRange = "Reading time has to be between 1 and 25!";
inline constexpr const char* kMsgCarrierIdOffsetRange =
    "Carrier ID offset plus carrier ID length has to be max. 16!\r"
    "Carrier ID offset has to be between 0 and 15!";
inline constexpr const char* kMsgCarrierIdLengthRange =
    "Carrier ID offset plus carrier ID length has to be max. 16!\r"
    "Carrier ID length has to be between 1 and 16!";

// --- port settings dialog ---
inline constexpr const char* kMsgBadBaudRate = "The baud rate must be a whole number between 1 and 4000000.";

// --- update dialog ---
inline constexpr const char* kMsgCantOpenDownloadFile = "Can't open download file";
inline constexpr const char* kMsgFailedConnect =
    "Failed connect to reader!"; // the application did not hand over
inline constexpr const char* kMsgNoBootloaderCommunication = "No Reader Bootloader Communication!";
// The bootloader answered the hand-over, then no Connect of the worker.
inline constexpr const char* kMsgBootloaderStoppedAnswering =
    "The bootloader stopped answering: no reply to Connect after its identification.";
// The bootloader took the image and Start, but no application answered VER after it.
inline constexpr const char* kMsgNotStarted =
    "The new firmware did not start: the reader stayed in its bootloader.";
inline constexpr const char* kMsgWrongTarget =
    "Wrong target selected !"; // the bootloader is another device's
// After kMsgCantOpenDownloadFile: " " + file + ": " + the system's reason.
// The image file is no usable image (refused before the reader is touched): + the parser's reason,
// then kMsgAtLine + the line where there is one.
inline constexpr const char* kMsgImageRejected = "The firmware file cannot be used: ";
inline constexpr const char* kMsgAtLine = " at line ";
// After kMsgWrongTarget when the application's reply to VER names the other processor ("FLASH" is not
// sent): + the selected processor + ": " + the reply.
inline constexpr const char* kMsgWrongTargetFromVersion =
    "The reader's answer to VER names another processor than ";
// A second line for a failure that leaves the reader in its bootloader.
// The firmware file was chosen but could not be remembered for the next update: + profile path + ": " +
// the system's reason.
inline constexpr const char* kMsgFirmwareFileNotRemembered =
    "The chosen firmware file could not be remembered in ";
inline constexpr const char* kMsgReaderInBootloader =
    "The reader waits in its bootloader: choose file and target and press \"Update Reader\" again.";
inline constexpr const char* kTextClose = "Close";   // the cancel button while idle
inline constexpr const char* kTextCancel = "Cancel"; // the cancel button while updating
inline constexpr const char* kTitleSelectUpdateFile = "Select Update File"; // firmware file dialog
inline constexpr const char* kFilterUpdateFiles = "Update Hex Files (*.hex);;All Files (*.*)";
// Status line, indexed by the worker's status code 0 to 11.
inline constexpr const char* kUpdateStatusTexts[] = {
    "Waiting for target    ", "Waiting for target .  ", "Waiting for target .. ", "Waiting for target ...",
    "Erasing target...",      "Programming target...",  "Verifing target...",     "Programming complete",
    "Programming Failed",     "Starting Application",   "Erasing failed",         "Verify OK",
};
inline constexpr const char* kUpdateStatusVerifyFailed = "Verify failed"; // the one code after the table
// The status line after "Cancel" stopped an update (the worker's last status would tell a pass that
// never ended); kMsgReaderInBootloader follows on a second line when the reader was left there.
inline constexpr const char* kUpdateStatusCancelled = "Update cancelled";
// The status line while "Cancel" waits for the worker to end its current pass.
inline constexpr const char* kUpdateStatusCancelling =
    "Cancelling: the update stops after the current step...";
// A signal ended the window during an update (UpdateStoppedNote).
inline constexpr const char* kTitleUpdateStopped = "Update stopped";
inline constexpr const char* kMsgUpdateStoppedBySignal =
    "The firmware update was stopped at a safe point: the program was asked to end.";
inline constexpr const char* kMsgUpdateStoppedInBootloader = // after "The reader[ on PORT]"
    " waits in its bootloader and answers no command, VER included, until "
    "the update is run again: "; // + command
inline constexpr const char* kMsgUpdateStoppedOrWindow = " (or \"Update Reader\" in the window)."; // after it
inline constexpr const char* kMsgUpdateStoppedNewFirmware = " runs its new firmware and answers VER.";
inline constexpr const char* kMsgUpdateStoppedUnchanged =
    " was not changed: it runs its application as before and answers VER.";
// Asked before a running update is stopped by closing the update dialog or the main window.
inline constexpr const char* kMsgStopRunningUpdate =
    "A firmware update is running. Stop it?\nThe reader then waits in its bootloader until the update is "
    "run again.";

// --- the technician's guide (Help menu, ostrel-terminal --guide) ---
// + the index page's path: the guide was not installed with this build of the program.
inline constexpr const char* kMsgGuideNotInstalled = "The technician's guide is not installed: there is no ";
// + the index page's path: the desktop has no program that opens it (a web browser).
inline constexpr const char* kMsgGuideNotOpened =
    "No program on this desktop opened the technician's guide at ";

// The main window's status bar: the state of the serial link after the port name and line settings.
inline constexpr const char* kMsgLinkConnected = "connected";
inline constexpr const char* kMsgLinkReconnecting = "connection lost, reconnecting";
inline constexpr const char* kMsgLinkClosed = "closed";
// After the state while the last update left the reader in its bootloader (it answers no commands).
inline constexpr const char* kMsgLinkReaderInBootloader = "reader in its bootloader: run the update again";

// --- station: why a reader's run failed (the results log's reason) ---
inline constexpr const char* kMsgStationNoVersion = "no answer to VER";
inline constexpr const char* kMsgStationNoProcessor =
    "VER names no processor this image is for"; // flash with target from-ver
inline constexpr const char* kMsgStationImageRefused = "the image is refused for "; // + processor
inline constexpr const char* kMsgStationVersionMismatch = "VER shows \""; // + reply + "\", expected "
inline constexpr const char* kMsgStationExpected = "\", expected ";
inline constexpr const char* kMsgStationStillSending = "the reader was still sending its database";
inline constexpr const char* kMsgStationCancelled = "cancelled";
inline constexpr const char* kMsgStationCountLost = "failure count not kept in "; // + path, ": ", why
inline constexpr const char* kMsgStationTagMismatch = "read back: word "; // + word, " holds ", read, written
inline constexpr const char* kMsgStationTagUnreadable =
    "read back: the reader could not read word ";                       // + word
inline constexpr const char* kMsgStationTagVerified = "verified: UID "; // + the tag's UID, the step's note
inline constexpr const char* kMsgStationUnplugged = " (the reader was unplugged)"; // after the step's reason
inline constexpr const char* kMsgStationFailed = " failed"; // after the step's name, without a message
inline constexpr const char* kMsgStationPass = "PASS";
inline constexpr const char* kMsgStationFail = "FAIL";
inline constexpr const char* kMsgStationUnplug = "can be unplugged";
inline constexpr const char* kMsgStationInBootloader = "in bootloader: run a recipe with [flash]";
inline constexpr const char* kMsgStationNotAReader =
    "not a reader: no answer to VER nor to the bootloader's Connect";
inline constexpr const char* kMsgStationBootloaderNamesNone =
    "the bootloader names no processor: set target in [flash]"; // + ": " + its identification
inline constexpr const char* kMsgStationLeftInBootloader =
    "left in its bootloader: run a recipe with [flash]";
inline constexpr const char* kMsgStationStateUnknown = "state unknown: check the reader";

} // namespace ostrel
