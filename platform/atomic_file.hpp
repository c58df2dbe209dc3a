// Files that take another file's place only once they are finished.
//
// A new file is written under a hidden name of its own beside the file it is
// to replace, and renamed over it when it is complete, so that a run that
// stops half-way (a failure, a full disk, a signal) leaves the earlier file as
// it was. Until then the process holds the new file's name, and every way out
// of the process takes the file away: the program's end (the driver's
// program_exit), and the signals that end it.
#pragma once

#include <span>

namespace atomic_file {

// Opens a new file that is to replace the file PATH names (a name the caller
// has already resolved), for reading and writing. The new file sits in the
// directory of the file PATH finally names (a symbolic link is followed to
// its target, which need not exist yet), under a hidden name of its own made
// exclusively; its permission bits are those of the file it replaces, or, for
// a new name, 0666 less the umask. A name that exists but is no regular file
// (a device, a FIFO) is opened as it is and written directly. The descriptor
// is never 0 and is closed on exec; -1 when the file cannot be made, the
// existing file cannot be written, or too many new files are held at once.
int create(const char* path);
// Puts a file from create in place: its data flushed to the disk, then
// renamed over the name it replaces. True when done, and always for a file
// written directly. The descriptor stays open.
bool finish(int fd);
// Closes a descriptor; a new file from create that was not put in place is
// removed.
void close(int fd);

// Removes every new file not yet put in place; their descriptors stay open,
// for their owners to close. Safe inside a signal handler.
void remove_all();
// Makes each of ENDING_SIGNALS remove the new files before it ends the
// process as it would have (status 128 + the signal's number); while a new
// file is made or put in place they are held back. A signal the process was
// started with ignored stays ignored. Called once, before threads start.
void guard_signals(std::span<const int> ending_signals);
// Holds the guarded signals back for the rest of the process: called when
// what is left is to put the finished file in place, so that a signal can no
// longer end a run whose file has taken its name's place.
void defer_signals();

}  // namespace atomic_file
