// Where an output goes besides a new file: into a device or a FIFO that is already there, which
// is written into and never replaced, and the times that the output takes from its source.
#ifndef PROGRAMS_DOZU_OUTPUT_FILE_H
#define PROGRAMS_DOZU_OUTPUT_FILE_H

#include <cstdint>
#include <string>

// Whether path (links followed) names a character or block device or a FIFO.
bool names_device_or_fifo(const std::string& path);

// Whether path (links followed) names a regular file.
bool names_regular_file(const std::string& path);

// Opens the device or FIFO for writing without creating or truncating anything: its
// descriptor, or -1 with glberr set. A FIFO's open waits for its reader.
int open_device(const std::string& path);

// Gives output the access and modification times of source, as the common compressors do; a
// failure costs the times alone.
void take_times_of(const std::string& source, const std::string& output);

// Makes the folders that lead to path, for an output under another folder: 0, or -1 with glberr
// set.
int32_t make_folders_for(const std::string& path);

#endif
