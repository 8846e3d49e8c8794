// The process's own descriptors: the standard ones it was started without, the screen beside a
// sound stream on standard output, and whether two descriptors are one file.
#pragma once

#include <string>

namespace platform {

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null, so that
// no file the program opens takes the place of its screen or its keyboard. Which were missing, as
// bits (1 << fd).
int OpenMissingStandardDescriptors();

// Whether the file that `path` names is the one open on `fd`.
bool NamesOpenFile(const std::string& path, int fd);

// Where the screen goes when the sound goes to standard output: to the controlling terminal, or
// where there is none nowhere, so that nothing but the sound is ever written into the stream.
// Standard output itself is /dev/null from here on. The screen's descriptor.
int ScreenBesideTheStream();

// Whether the descriptors `a` and `b` are open on the same file.
bool SameOpenFile(int a, int b);

}  // namespace platform
