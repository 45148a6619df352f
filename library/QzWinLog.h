// QzWinLog.h: the diagnostic log "AppLog.txt" in the start-up directory, and the fatal
// error path. Every library part writes its progress and failures through these.
// No lock of its own: callers hold the library lock.
#pragma once

// Deletes and recreates the log file in the start-up directory (nothing while that is not
// known); always 1.
int CreateLogFile();
// Writes text; "\n" becomes "\r\n". Always -1, so a failing operation can end by
// returning the log call's result.
int WriteLog(const char* text);
// printf-style into 1024 bytes (cut on a character boundary), then "\n"; always -1.
int WriteLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int IndentLog();    // 0
int UnindentLog();  // 0; stays at 0

// Tells standard error, once until the next CreateLogFile, that the log's texts are lost
// and why (ASCII), naming the log in full (in UTF-8).
void TellLogLost(const char* reason);

// Tells standard error, in one line, why the library did not start: the reason given
// (ASCII), or, given none, that the log says why. Only the first call of a start-up speaks.
void TellStartFailure(const char* reason);
// The system itself has told standard error why this start-up fails (a machine without a
// display): the start-up's own line would only repeat it, so none follows.
void NoteStartFailureTold();

// Logs the text and a line break, ends the library and the process with exit code -1.
[[noreturn]] void ExitWithFatalError(const char* text);
[[noreturn]] void ExitWithFatalErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr int kLogFormatBufferSize = 1024;
