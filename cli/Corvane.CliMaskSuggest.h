#pragma once
// corvane-cli mask-suggest [--doc NAME [--docs FILE] | --table TABLE ...] -o RULES.ini
// [--config FILE] [--quiet]: writes the rules a document's (or the tables') columns suggest.
#include <QStringList>

namespace Corvane::Cli {

// The command's arguments after its name; the process's exit status (0, 1 failed, 2 usage).
int MaskSuggest(const QStringList& aArguments);

}  // namespace Corvane::Cli
