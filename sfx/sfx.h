// The self-extractor: command tail, memory plan, its own file, the member
// walk with recovery, extended records and member extraction.
#pragma once

// The program's entry: parses the tail, runs the walk, ends with ExitCode.
[[noreturn]] void ParseCommandTail();
