// A program's last word on its standard output: what it printed there must
// have arrived. Text still buffered is written at exit, so a full disk or a
// closed device (`vellamorn-songc --dump > /dev/full`) shows only then; this
// makes that a failure, as the core utilities do, instead of exit status 0
// over lost output.
#pragma once

namespace vellamorn {

// From now on, when the program exits with standard output unwritten,
// "<program>: standard output: <reason>" goes to standard error and the
// exit status becomes 1. `program` must outlive the process (a literal).
void checkStandardOutputAtExit(const char* program);

}  // namespace vellamorn
