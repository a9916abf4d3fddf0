// Replacing the file that a command has read with what it made of it, so that no failure can
// cost the original: the new content goes to a temporary file beside it, which is then renamed
// over it.
#ifndef PROGRAMS_FILES_FILE_REPLACE_H
#define PROGRAMS_FILES_FILE_REPLACE_H

#include <cstdint>
#include <cstdio>

// Whether both paths, or the path and the stream, name one regular file (links followed); false
// when either cannot be looked at.
bool paths_name_same_file(const char* path, const char* other);
bool path_names_file_of_stream(const char* path, std::FILE* stream);

// Writes length bytes to a new file in the directory of the real file that path names, with that
// file's permission bits (and its owner where the process may set it), and renames it over that
// file; a link given as path stays a link. 0, or -1 with glberr set, the original untouched and
// the temporary file removed.
int32_t file_replace_with_data(const char* path, const uint8_t* data, int32_t length);

// Writes length bytes to a new file beside path, with the permission bits (and owner where the
// process may set it) of the file model names, or those of a new file for a null model, and
// renames it to path: over a file there when overwrite is set, otherwise only where path does
// not exist yet (glberr EEXIST). With durable, the data reaches the disk before the rename, as
// it must where the caller goes on to remove the file it came from. 0, or -1 with glberr set
// and the temporary file removed. So the output appears only whole, and an existing file is
// never half-written.
int32_t file_publish_data(const char* path, const char* model, const uint8_t* data, int32_t length,
                          bool overwrite, bool durable);

// Writes length bytes at the descriptor's place, as many calls as it takes: 0, or -1 with glberr
// set.
int32_t file_write_all(int descriptor, const uint8_t* data, int32_t length);

// file_publish_data for a content written in pieces: begin makes the temporary file beside path
// and gives its descriptor (and, in *temporary, its name), or -1 with glberr set. The caller
// writes the content through the descriptor; then end publishes it as file_publish_data does
// (0, or -1 with glberr set and the temporary file removed), or abandon removes it. Either one
// closes the descriptor and frees the name.
int file_publish_begin(const char* path, char** temporary);
int32_t file_publish_end(int descriptor, char* temporary, const char* path, const char* model,
                         bool overwrite, bool durable);
void file_publish_abandon(int descriptor, char* temporary);

#endif
