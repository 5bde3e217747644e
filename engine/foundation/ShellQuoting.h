#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// The suite's one quoting of shell words, for every text that reaches /bin/sh: the commands the
// user confirms, the privileged helper's rebuilt text and the changes of launch jobs.
namespace ShellQuoting {

// One word for /bin/sh: unchanged when it is not empty and made only of ASCII letters, digits
// and "/._-+=:,@%", else quoted(). Throws ShellTextError for text that is not valid UTF-8
// or holds a null character.
std::string shellWord(std::string_view word);
// Always single-quoted, each "'" inside written as "'\''"; the form every path in shell text
// takes. Throws ShellTextError like shellWord().
std::string quoted(std::string_view text);

} // namespace ShellQuoting

} // namespace kestrane
