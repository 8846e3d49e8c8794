// How a run takes each file it writes (the sound, the truth, the summary): opened for writing and
// made where it is missing, what it holds left as it is until the run writes it; and a regular
// file locked for the run, so that a second run that names it for anything is refused.
#pragma once

#include <string>

namespace sound {

// `path` opened for writing (with `flags` besides, as O_NOCTTY), made where it is missing and
// `made` then set; -1, with errno set, where it cannot be.
int OpenForWriting(const std::string& path, bool& made, int flags = 0);

// Locks the file open on `fd` for the run where it is a regular file (a device or a pipe takes no
// lock); false, with the reason ("another run is writing it"), where another run holds it.
bool LockForTheRun(int fd, std::string& error);

}  // namespace sound
