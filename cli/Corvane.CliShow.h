#pragma once
// corvane-cli show: what a slice script carries, read without a database.
#include <QStringList>

namespace Corvane::Cli {

// aArguments: what follows "show". Returns the exit status (0, 2 for a bad command line or a
// script that cannot be read).
int RunShow(const QStringList& aArguments);

}  // namespace Corvane::Cli
