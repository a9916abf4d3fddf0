// What dozu writes on the standard error stream: messages, summary lines and the progress line,
// each written whole, whichever thread writes it.
#ifndef PROGRAMS_DOZU_CONSOLE_H
#define PROGRAMS_DOZU_CONSOLE_H

#include <cstdint>
#include <string>

// 152089 as "152,089".
std::string with_thousands(int64_t value);

// packed as a share of unpacked, "52.10%"; "-" when unpacked is 0.
std::string ratio_text(int64_t packed, int64_t unpacked);

// Writes the line (its newline included) on the standard error stream, clearing the progress
// line first.
void print_line(const std::string& line);

// "dozu: NAME: REASON".
void print_failure(const std::string& name, const std::string& reason);

// The progress line: shown on a terminal once the work has taken a second, redrawn a few times
// a second with the bytes done of the total, the speed and the name of the latest file begun,
// and cleared by stop_progress. total 0: not known.
void start_progress(int64_t total);
void progress_begin_file(const std::string& name);
void progress_add_done(int64_t bytes);
void stop_progress();

#endif
