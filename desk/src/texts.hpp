// The workbench's English texts in one place (the page has its own table of texts), so that
// a translation can be added later.
#pragma once

#include <string_view>

namespace ost::desk::texts {

// These are views of string literals, valid for the whole run; `inline` gives every source file
// that includes them the same object.
inline constexpr std::string_view kVersion = "ostdesk 0.1";
inline constexpr std::string_view kWrongHost =
    "refused: the request is not addressed to this workbench (127.0.0.1 and its port)";
inline constexpr std::string_view kWrongOrigin = "refused: the request comes from another site";
// main prints that address, with the token in its query.
inline constexpr std::string_view kNoToken =
    "refused: open the workbench with the address it printed (it holds the token)";
// The size is spelled out, not derived from kBodyLimit, which the server gives its parser; change
// the two together.
inline constexpr std::string_view kTooLarge = "the request's body is larger than 4 MiB";
inline constexpr std::string_view kNotFound = "no such page or request";
inline constexpr std::string_view kWrongMethod = "this request does not take that method";
inline constexpr std::string_view kNoSuchJob = "no such job";
inline constexpr std::string_view kNoSuchKind = "no such kind of job";
inline constexpr std::string_view kNoData = "the job has not brought any data (yet)";
inline constexpr std::string_view kBadQuery =
    "the parameters must be name=value pairs of letters and digits";
inline constexpr std::string_view kBadParameters = "wrong parameters";
// The text holds double quotes, which need escaping inside JSON. Its range of adapters is also
// written out in main's usage and error texts.
inline constexpr std::string_view kBadSettings =
    "the settings must be {\"link\": 0 to 3, \"port\": 0 to 65535}";
inline constexpr std::string_view kSettingsNotSaved = "the settings could not be saved";
inline constexpr std::string_view kBackupFailed = "the card's backup could not be written to";
inline constexpr std::string_view kNothingWritten = "Nothing was written to the card.";
// Left without a full stop, unlike the sentence above, so that the place can follow it.
inline constexpr std::string_view kCardKeptIn = "The card as it was before is kept in";

}  // namespace ost::desk::texts
