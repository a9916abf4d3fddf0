// Ending on SIGINT, SIGTERM or SIGHUP without a temporary file or a half-written output left
// behind: an output that is being written when the signal comes is finished and renamed first,
// and the process then ends by that signal, as it would have at once.
#ifndef PROGRAMS_DOZU_INTERRUPT_H
#define PROGRAMS_DOZU_INTERRUPT_H

void install_interrupt_handlers();

// Brackets the writing of one output file, from its temporary file to its rename. begin gives
// false when a signal has come, and then nothing may be written; end, called after every begin,
// ends the process when a signal came meanwhile and no other output is being written.
bool begin_output();
void end_output();

// Whether a signal has come: an output being made from a source still being read is then
// dropped, which its end_output follows.
bool interrupted();

#endif
