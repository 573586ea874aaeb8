// Unix only: the virtual reader runs on a pseudo-terminal.
#include "support/runtime_folder.h"

#include "virtual_reader.h"

#include <cstdlib>

namespace ostrel::test {

// Records whether XDG_RUNTIME_DIR was set, so the destructor can unset it rather than leave it set
// to an empty value.
RuntimeFolder::RuntimeFolder() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        previous_ = old;
    }
    ::setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
}

RuntimeFolder::~RuntimeFolder() {
    if (previous_) {
        ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

std::unique_ptr<sim::VirtualReader>
StartRegisteredReader(const std::string& name, sim::VirtualReaderOptions options, std::string* error) {
    options.name = name;
    options.registerPort = true;
    auto reader = std::make_unique<sim::VirtualReader>(options);
    if (!reader->Start(error)) {
        return nullptr;
    }
    return reader;
}

} // namespace ostrel::test
