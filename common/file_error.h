// Telling the user, on standard error, about a file the program could not
// open, read or write. The log reports its own file through it, so it needs
// nothing of the log nor of the line reader.
#pragma once

// Names a file that a tool could not open, read or write in one line on
// standard error: "cannot <action> file '<name>'", followed by " (<why>)"
// when a reason is given.
void ReportFileError(const char* action, const char* fileName, const char* why = nullptr);

// Names a directory in which a file could not be made, in one line on
// standard error: "cannot <action> in directory '<name>' (<why>)".
void ReportDirectoryError(const char* action, const char* directory, const char* why);
