// The render thread of a sound output runs ahead of everything else, as sound servers' threads
// do, where the system allows it.
#pragma once

namespace sound {

// Asks for real-time scheduling of the calling thread at a low priority; where the system does
// not allow it, the thread runs on as it was, and the refusal is kept.
void AskForRealTime();
// The reason the system gave the first time it refused (an errno), 0 where it never did: the end
// of the run says it beside a gap or a late write, which it may explain.
int RealTimeRefused();

}  // namespace sound
