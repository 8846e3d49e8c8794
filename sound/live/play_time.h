// An output's clock: with each request for samples, when the first of them plays, as the output
// itself knows it (a sound server from its answers, PipeWire from its graph's cycles, SDL from its
// callbacks through a delay-locked loop), and the card's rate against the host's clock. The
// renderer maps machine time to samples through it and never learns which output it serves.
#pragma once

namespace sound {

struct PlayTime {
  // The host's CLOCK_MONOTONIC, in ns, at which the first sample of the request plays, less a lead
  // of the output's own that stays the same for the whole run (the output's LatencyNs covers it).
  double hostNs = 0;
  // The card's time per sample on the host's clock; 0 when not known (the nominal is taken).
  double nsPerSample = 0;
  // False while the clock is still finding itself (its first requests): the sound is placed by
  // the clock once it has settled, rather than moved toward it.
  bool settled = true;
  // How far the output's time moved on since its last request beyond the samples that request
  // took (it ran dry, or took in a gap): the output has counted the gap, and the sound is placed
  // anew from where the output now is. 0 where it went on as it was.
  double jumpNs = 0;
};

}  // namespace sound
