// A program's last word when the system refuses memory. The instruments take
// all their memory while they are built, before the first sample, so a
// machine (or a `ulimit -v`) without enough of it fails there; an exception
// that nothing catches would end the program with an abort and no message.
#pragma once

namespace vellamorn {

// From now on, an allocation failure that reaches the top of any thread
// removes the output's temporary files, calls `tidy` (when given: a screen
// to restore), writes "<program>: not enough memory to build the instruments
// (N MB asked for)" to standard error, or "<program>: not enough memory"
// when the amount is unknown, and ends the program with status 1. Other
// uncaught exceptions end it as before. `program` must outlive the process
// (a literal).
void reportOutOfMemory(const char* program, void (*tidy)() = nullptr);

}  // namespace vellamorn
