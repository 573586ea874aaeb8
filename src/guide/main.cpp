// ostrel-guide-gen: expands one page of the technician's guide (docs/guide/*.md) for cmark: the
// controls' labels from the window's label table, the pictures as images with their alt text. The page
// goes to stdout; the pictures it places are listed in a file, one "WINDOW<TAB>SHOT<TAB>FILE" a line,
// for the guide build to crop them and to fail when one was not taken.
#include "guide/guide_page.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr int kUsageError = 2;

void PrintUsage(std::FILE* to) {
    std::fputs("Usage: ostrel-guide-gen [--label NAME=TEXT]... [--shots FILE] PAGE.md\n"
               "Expands the placeholders of a guide page and writes the page to stdout.\n"
               "  --label NAME=TEXT  show TEXT for the control NAME instead of its label (repeatable)\n"
               "  --shots FILE       append the pictures the page places to FILE, one\n"
               "                     WINDOW<TAB>SHOT<TAB>PICTURE a line\n",
               to);
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "ostrel-guide-gen: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    ostrel::guide::LabelOverrides overrides;
    std::string shotsFile;
    std::string pageFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if ((arg == "--label" || arg == "--shots") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--shots") {
                shotsFile = value;
            } else if (const auto added = ostrel::guide::AddLabelOverride(overrides, value); !added) {
                return Fail(added.error().text);
            }
        } else if (!arg.empty() && arg[0] != '-' && pageFile.empty()) {
            pageFile = arg;
        } else {
            std::fprintf(stderr, "ostrel-guide-gen: cannot use '%s'\n", argv[i]);
            PrintUsage(stderr);
            return kUsageError;
        }
    }
    if (pageFile.empty()) {
        PrintUsage(stderr);
        return kUsageError;
    }
    std::ifstream in(pageFile, std::ios::binary);
    if (!in) {
        return Fail("cannot read " + pageFile);
    }
    std::ostringstream page;
    page << in.rdbuf();
    const auto expanded = ostrel::guide::ExpandPage(page.str(), overrides);
    if (!expanded) {
        return Fail(pageFile + ": " + expanded.error().text);
    }
    if (!shotsFile.empty()) {
        std::ofstream shots(shotsFile, std::ios::app);
        for (const auto& shot : expanded->shots) {
            shots << shot.window << '\t' << shot.name << '\t' << ostrel::guide::ShotFile(shot) << '\n';
        }
        if (!shots.flush()) {
            return Fail("cannot write " + shotsFile);
        }
    }
    std::cout << expanded->markdown;
    return std::cout.flush() ? 0 : Fail("cannot write the page");
}
