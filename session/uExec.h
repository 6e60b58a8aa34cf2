#pragma once
// Running another program to its end.

#include <QString>
#include <optional>

// Starts the command line (program and arguments, blanks separating and
// double quotes grouping) as a new process with this process's working folder
// and environment, waits without limit for it to end and returns its exit
// code (128 + the signal when a signal ended it). nullopt when it could not be
// started; callers that treat that like exit code 0 write .value_or(0).
std::optional<int> ExecAndWait(const QString& commandLine);
