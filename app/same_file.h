// Whether two names lead to one file: the same file where both are there, or the same place in
// the same directory where a file would be made by opening either for writing (every symbolic
// link followed). Hard links and symbolic links to a file count as the file.
#pragma once

#include <string>

namespace app {

bool SameFile(const std::string& a, const std::string& b);

}  // namespace app
