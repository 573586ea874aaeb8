// The Qt window's scenario driver (ostrel-terminal --scenario FILE --scenario-out DIR): runs the steps
// of a scenario (app/scenario.h) on the window as a person would, with mouse clicks and key presses
// posted to the widgets, menu commands triggered, message boxes and file dialogs answered. It keeps a
// picture of the screen at each shot with shots.tsv, and the console's text in console.txt, in DIR. The
// first step that fails ends the program with status 1 and the step's line on stderr.
#pragma once

#include "app/scenario.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <vector>

class QWidget;

namespace ostrel {

class MainWindow;

class ScenarioRunner : public QObject {
  public:
    ScenarioRunner(MainWindow& window, std::vector<ScenarioStep> steps, QString outDir);
    // Starts the first step once the window's event loop runs.
    void Start();

  private:
    // One try of the current step: true when it is done, false while it waits; a failure ends the run.
    bool TryStep(const ScenarioStep& step);
    void Tick();
    void Fail(const ScenarioStep& step, const QString& reason);
    bool Shot(const ScenarioStep& step);
    bool WriteConsole();
    void ActivateMainWindow();

    MainWindow& window_;
    std::vector<ScenarioStep> steps_;
    QString outDir_;
    size_t next_ = 0;
    int shots_ = 0;
    QString tsv_;
    bool stepStarted_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::seconds timeout_{30};
    QString lastWhy_;
    QTimer timer_;
};

// The widget or menu action of an object name among the shown windows; nullptr when none shows it.
QWidget* FindShownControl(const char* objectName);

// Gives object the object name the control table (app/window_controls.h) has for the scenario's
// control name, so that scenarios and tests find it.
void NameControl(QObject* object, const char* control);

} // namespace ostrel
