// What "delete db" asks before the reader's records are erased: the records a listing showed are
// counted, so that the question names what is lost.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The record lines among the complete lines of text: comma-separated fields led by a record index
// (digits). A tag read or a reply of another form is not counted.
size_t CountListedRecords(std::string_view text);
// The question: the number of records when a listing was read (listed), else that the records are all
// erased unseen; either way that they cannot be restored and how to keep them.
std::string DeleteDatabaseQuestion(std::optional<size_t> listed);

} // namespace ostrel
