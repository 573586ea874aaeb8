// The host a reader's run in the station gives the reader operations: nobody watches a dialog (the
// operations return their failures, which become the record's reason), the data exchange has no
// controls to fill, and the file dialog answers with the path the station chose.
#pragma once

#include "platform/host.h"

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

class StationHost : public DialogHost {
  public:
    // Nobody is there to read it; answers OK.
    int MessageBox(const std::string&, const std::string&, MsgIcon) override { return kIdOk; }
    void UpdateData(bool) override {}
    void Refresh() override {}
    // Runs fn at once on the calling thread: a run has no other thread to post to.
    void Post(std::function<void()> fn) override { fn(); }
    void SetTimer(int, int, std::function<void()>) override {}
    void KillTimer(int) override {}
    std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return fileAnswer_; }
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }

    // The path the next file dialog answers with.
    void SetFileAnswer(std::string path) { fileAnswer_ = std::move(path); }

  private:
    std::optional<std::string> fileAnswer_;
};

} // namespace ostrel
