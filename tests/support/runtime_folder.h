// Where the virtual readers of a test register their ports: a fresh folder set as XDG_RUNTIME_DIR for
// as long as the object lives (the program and the core look for registered ports there), the value
// before put back at its end. Nothing of the user's own session is touched. Declare it before the
// readers and links that use it, so that they are gone when the folder is.
#pragma once

#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <memory>
#include <optional>
#include <string>

namespace ostrel::test {

class RuntimeFolder {
  public:
    RuntimeFolder();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    const std::string& Path() const { return dir_.Path(); }

  private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

// A virtual reader started under name with its port registered in the runtime folder (as a replugged
// adapter comes back under its device name); null, with why it failed in *error, when it did not start.
std::unique_ptr<sim::VirtualReader>
StartRegisteredReader(const std::string& name, sim::VirtualReaderOptions options, std::string* error);

} // namespace ostrel::test
