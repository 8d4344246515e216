// UTF-8 text and paths as the wide-character calls take them, for the Windows parts of the layer.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path for the wide-character calls: as given while it is short; a longer one made absolute in
// the "\\?\" form, which takes paths past MAX_PATH.
std::wstring SystemPath(const std::string& utf8);

// A path in the system's own form: every "/" turned into "\". For paths the system stores and
// shows as they are given (a shortcut's target, folder and icon).
std::wstring BackslashPath(const std::string& utf8);

// A path made absolute in the "\\?\" form ("." and ".." taken out, every "/" turned into "\").
std::wstring AbsolutePath(const std::string& utf8);

// `relative` (UTF-8, "/" or "\" between names) inside `folder`, a path in the "\\?\" form, which
// is taken as it is: every "/" becomes "\".
std::wstring JoinedPath(const std::wstring& folder, const std::string& relative);

// One argument of a command line, as the C runtime's parser gives it back: in quotes when it holds
// a blank or a quote or is empty, a quote escaped, and backslashes doubled where a quote follows.
std::wstring QuotedArgument(const std::wstring& argument);

}  // namespace platform::os
