// The render thread of a sound output runs ahead of everything else, as sound servers' threads
// do, where the system allows it.
#pragma once

namespace sound {

// Asks for real-time scheduling of the calling thread at a low priority; where the system does
// not allow it, the thread runs on as it was, and nothing is said.
void AskForRealTime();

}  // namespace sound
