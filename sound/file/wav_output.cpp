#include "sound/file/wav_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sound/channel/hilbert.h"

namespace sound {
namespace {

// The sound is written a block at a time: no more than this is lost to a signal that ends the
// program (the header then names what is in the file).
constexpr int BLOCK_SAMPLES = 8192;
// The writes wait in a queue for the block that renders them; when it is half full they are
// rendered at once.
constexpr size_t QUEUE_CAPACITY = 1 << 14;

}  // namespace

// The channel acts as the sound is made, the noise in the file's writer beside it: each thread
// then takes about half of the work. Sample n is machine time n / rate: the synthesis keeps the
// mapping it starts with.
WavOutput::WavOutput(const SoundSettings& settings, SampleFormat format)
    : queue_(QUEUE_CAPACITY),
      sampleRate_(settings.synth.sampleRate),
      format_(format),
      synth_(settings.synth),
      channel_(Impairments::ChannelOf(settings.synth.sampleRate, settings.impairments)),
      noise_(Impairments::ReceiverOf(settings.synth.sampleRate, settings.impairments)),
      samplesPerNs_(settings.synth.sampleRate * HostNsPerMachineNs(settings.synth) / 1e9),
      clockPpm_(settings.synth.clockPpm),
      offsetHz_(settings.impairments.offsetHz),
      driftHzPerS_(settings.impairments.driftHzPerMin / 60),
      impairments_(settings.impairments) {}

void WavOutput::SetInfo(WavInfo info) {
  info_ = std::move(info);
  analyticDelay_ = 0;
  if (info_.Channels() == 2) HilbertTaps(sampleRate_, info_.iqLowestHz, analyticDelay_);
}

BeforeStored WavOutput::NoiseAsStored() {
  if (!noise_) return {};
  return [noise = noise_.get()](float* samples, size_t count) {
    noise->Apply(samples, static_cast<int>(count));
  };
}

bool WavOutput::Open(const std::string& path, std::string& error) {
  path_ = path;
  return file_.Open(path, sampleRate_, error, NoiseAsStored(), format_, info_);
}

bool WavOutput::Open(int fd, const std::string& name, std::string& error) {
  path_ = name;
  return file_.Open(fd, sampleRate_, error, NoiseAsStored(), format_, info_);
}

void WavOutput::KeepStats() {
  keepsStats_ = true;
  if (channel_) channel_->KeepStats();
  if (noise_) noise_->KeepStats();
}

FileStats WavOutput::Stats() const {
  FileStats stats;
  stats.samples = file_.SamplesKept();
  stats.clipped = file_.SamplesClipped();
  stats.beyondFullScale = file_.SamplesBeyondFullScale();
  stats.largestMagnitude = file_.LargestMagnitude();
  if (channel_) {
    const ImpairmentStats channel = channel_->Stats();
    stats.channel = true;
    stats.channelGain = channel.powerIn > 0 ? channel.powerOut / channel.powerIn : NAN;
    stats.paths = channel.paths;
  }
  if (noise_) {
    const ImpairmentStats noise = noise_->Stats();
    stats.noise = true;
    stats.noiseVariance = noise.samples ? noise.noisePower / static_cast<double>(noise.samples) : NAN;
  }
  return stats;
}

FileStats WavOutput::StatsBetween(double from, double to) const {
  FileStats stats;
  const double noiseDelay = (noise_ ? noise_->DelaySamples() : 0) + analyticDelay_;
  const double channelDelay = channel_ ? channel_->DelaySamples() : 0;
  const auto place = [](double sample) { return static_cast<uint64_t>(std::max(0.0, sample)); };
  if (channel_) {
    // The sound of the span as it went into the channel, and as it came out of it.
    const ImpairmentStats in = channel_->StatsBetween(place(from - channelDelay - noiseDelay),
                                                      place(to - channelDelay - noiseDelay));
    const ImpairmentStats out = channel_->StatsBetween(place(from - noiseDelay), place(to - noiseDelay));
    stats.channel = true;
    stats.channelGain = in.powerIn > 0 && out.samples > 0 && in.samples > 0
                            ? (out.powerOut / static_cast<double>(out.samples)) /
                                  (in.powerIn / static_cast<double>(in.samples))
                            : NAN;
  }
  if (noise_) {
    const ImpairmentStats noise = noise_->StatsBetween(place(from - noiseDelay), place(to - noiseDelay));
    stats.noise = true;
    stats.noiseVariance = noise.samples ? noise.noisePower / static_cast<double>(noise.samples) : NAN;
  }
  return stats;
}

void WavOutput::Write(uint16_t port, uint8_t value) {
  portB_.Write(port, value);
  const int64_t now = hw::Machine().NowNs();
  if (listener_) listener_->Written(now, port, value);
  queue_.Push({now, port, value});
  if (++queued_ >= QUEUE_CAPACITY / 2) {
    RenderTo(now);
    ApplyQueued();
  }
}

void WavOutput::MachineTimeMoved(int64_t machineNs) {
  // The sound is rendered a block at a time, each write at its time within it.
  if (Due(machineNs) - rendered_ >= BLOCK_SAMPLES) RenderTo(machineNs);
}

int64_t WavOutput::Due(int64_t machineNs) const {
  if (clockPpm_ != 0)
    return static_cast<int64_t>(std::floor(static_cast<long double>(machineNs) * samplesPerNs_));
  const int64_t rate = sampleRate_;
  return machineNs / 1'000'000'000 * rate + machineNs % 1'000'000'000 * rate / 1'000'000'000;
}

double WavOutput::SampleOfTime(double ns) const {
  return ns * samplesPerNs_ + SpeakerSynth::STEP_DELAY + (channel_ ? channel_->DelaySamples() : 0) +
         (noise_ ? noise_->DelaySamples() : 0) + analyticDelay_;
}

double WavOutput::TimeOfSample(double sample) const {
  return (sample - SpeakerSynth::STEP_DELAY - (channel_ ? channel_->DelaySamples() : 0) -
          (noise_ ? noise_->DelaySamples() : 0) - analyticDelay_) /
         samplesPerNs_;
}

void WavOutput::RenderTo(int64_t machineNs) {
  // The samples whose time has passed, with every write before them.
  const int64_t due = Due(machineNs);
  if (due > rendered_) RenderSamples(due - rendered_);
  queued_ = 0;
}

void WavOutput::ApplyQueued() {
  // The writes the samples rendered have not reached: at their times, after them.
  while (const hw::PortEvent* event = queue_.Front()) {
    synth_.Write(event->timeNs, event->port, event->value);
    queue_.Pop();
  }
}

void WavOutput::Synthesise(float* out, int count) {
  synth_.Reserve(count);
  const int64_t horizonNs = synth_.Mapping().TimeOfSample(synth_.Position() + count);
  while (const hw::PortEvent* event = queue_.Front()) {
    if (event->timeNs >= horizonNs) break;
    synth_.Write(event->timeNs, event->port, event->value);
    queue_.Pop();
  }
  synth_.RunTo(horizonNs);
  synth_.Read(out, count);
}

void WavOutput::Take(const float* samples, int64_t count) {
  taken_ = true;
  RenderSamples(count, samples);
}

void WavOutput::RenderSamples(int64_t count, const float* given) {
  // After a failed write the sound is still rendered, into a block that nothing keeps, so that
  // the writes still to come cost no memory.
  while (count > 0) {
    if (!block_) block_ = file_.BlockToFill(BLOCK_SAMPLES);
    const int part = static_cast<int>(std::min<int64_t>(count, BLOCK_SAMPLES - held_));
    if (given) {
      std::copy(given, given + part, block_ + held_);
      given += part;
    } else {
      Synthesise(block_ + held_, part);
    }
    if (channel_) channel_->Apply(block_ + held_, part);
    held_ += part;
    rendered_ += part;
    count -= part;
    if (held_ == BLOCK_SAMPLES) WriteHeld();
  }
}

void WavOutput::WriteHeld() {
  if (block_) file_.AppendFilled(static_cast<size_t>(held_));
  block_ = nullptr;
  held_ = 0;
}

std::vector<std::string> WavOutput::Finish() {
  std::vector<std::string> told;
  RenderTo(hw::Machine().NowNs());
  ApplyQueued();
  // The last step (of the speaker's sound), and the channel's time for it to come through.
  const int64_t tail =
      (channel_ ? channel_->TailSamples() : 0) + (noise_ ? noise_->TailSamples() : 0) + analyticDelay_;
  if (taken_) {
    const std::vector<float> silence(static_cast<size_t>(tail));
    RenderSamples(tail, silence.data());
  } else {
    RenderSamples(SpeakerSynth::STEP_TAIL + tail);
  }
  WriteHeld();
  file_.Close();
  if (file_.Failed()) {
    char kept[64];
    std::snprintf(kept, sizeof kept, "%.3f", static_cast<double>(file_.SamplesKept()) / file_.SampleRate());
    told.push_back("writing " + path_ + " failed (" + std::strerror(file_.FailedErrno()) +
                   "); it holds the first " + kept + " s of the sound");
  }
  // 16 bits hold the sound up to full scale; where fades and noise took it beyond, it is said.
  const auto number = [](const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  // An analytic file's I and Q are counted as the values they are, two a frame.
  const uint64_t kept = file_.SamplesKept() * static_cast<uint64_t>(info_.Channels());
  const std::string values = info_.Channels() == 2 ? " I and Q values in " : " samples in ";
  const double share = static_cast<double>(std::max<uint64_t>(1, kept));
  if (const uint64_t clipped = file_.SamplesClipped()) {
    told.push_back(std::to_string(clipped) + " of the " + std::to_string(kept) + values + path_ + " (" +
                   number("%.2g", static_cast<double>(clipped) / share) + ") went beyond full scale and " +
                   (clipped == 1 ? "was" : "were") + " clipped; --format float keeps " +
                   (clipped == 1 ? "it" : "them") + " whole");
  }
  // A float file keeps them, and says how far beyond full scale it goes: a player or a conversion
  // to 16 bits clips it there.
  if (const uint64_t beyond = file_.SamplesBeyondFullScale()) {
    const double largest = static_cast<double>(file_.LargestMagnitude());
    told.push_back(std::to_string(beyond) + " of the " + std::to_string(kept) + values + path_ + " (" +
                   number("%.2g", static_cast<double>(beyond) / share) +
                   ") go beyond full scale, the largest " + number("%.3g", largest) + " times it (" +
                   number("%+.1f", 20 * std::log10(largest)) +
                   " dBFS); a player or a conversion to 16 bits clips them");
  }
  return told;
}

}  // namespace sound
