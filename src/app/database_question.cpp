/*
 * Counts the record lines of a listing and builds the delete question from that count, or from its
 * absence when no listing was read.
 */
#include "app/database_question.h"

#include "base/messages.h"
#include "reader/database_export.h"

#include <algorithm>
#include <cctype>

namespace ostrel {

size_t CountListedRecords(std::string_view text) {
    size_t count = 0;
    for (std::string_view line : SplitRecordLines(text)) {
        // Leading LFs and blanks are skipped, so "\n 12,..." still counts.
        while (!line.empty() && (line.front() == '\n' || line.front() == ' ')) {
            line.remove_prefix(1);
        }
        const size_t comma = line.find(',');
        // A line with no comma, or starting with one, has no index: "12,A" counts, while ",A" and
        // "OK" do not.
        if (comma == std::string_view::npos || comma == 0) {
            continue;
        }
        const std::string_view index = line.substr(0, comma);
        if (std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            ++count;
        }
    }
    return count;
}

std::string DeleteDatabaseQuestion(std::optional<size_t> listed) {
    std::string text = kMsgDeleteDatabaseAsk;
    if (listed) {
        text += "\n" + std::to_string(*listed) +
                (*listed == 1 ? kMsgDeleteDatabaseOneListed : kMsgDeleteDatabaseListed);
    } else {
        text += "\n";
        text += kMsgDeleteDatabaseUnlisted;
    }
    text += "\n";
    text += kMsgDeleteDatabaseKeep;
    return text;
}

} // namespace ostrel
