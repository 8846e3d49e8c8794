#include "sound/channel/impairments.h"

#include <algorithm>

namespace sound {

std::unique_ptr<Impairments> Impairments::For(int sampleRate, const ImpairmentSettings& settings) {
  const bool channel = settings.Channel();
  if (!channel && !settings.Noise() && !settings.Filter() && !settings.Crashes() &&
      settings.carriers.empty() && !settings.Neighboured()) {
    return nullptr;
  }
  auto impairments = std::make_unique<Impairments>();
  impairments->span_ = static_cast<uint64_t>(std::max(1, sampleRate / 100));
  if (channel) {
    impairments->channel_ = std::make_unique<HfChannel>(ChannelSettings{
        sampleRate, settings.channelPaths, settings.offsetHz, settings.seed, settings.driftHzPerMin / 60});
  }
  if (settings.Neighboured()) {
    impairments->neighbours_ =
        std::make_unique<Neighbours>(settings.neighbourSynth,
                                     ChannelSettings{sampleRate, settings.channelPaths, settings.offsetHz,
                                                     settings.seed, settings.driftHzPerMin / 60},
                                     settings.neighbours, settings.neighbourKeyings);
  }
  if (settings.Noise()) {
    impairments->noise_ = std::make_unique<GaussianNoise>(settings.seed, settings.noiseSigma);
  }
  if (settings.Crashes()) {
    impairments->qrn_ =
        std::make_unique<Qrn>(settings.seed, settings.qrnPerS, sampleRate, settings.qrnOnsetSigma);
  }
  if (!settings.carriers.empty())
    impairments->carriers_ = std::make_unique<Carriers>(settings.carriers, sampleRate);
  if (settings.Filter())
    impairments->filter_ =
        std::make_unique<RxFilter>(sampleRate, settings.rxLowHz, settings.rxHighHz, settings.rxTiltDb);
  return impairments;
}

bool Impairments::WatchFades(FadeWatcher* watcher) {
  if (!channel_) return false;
  channel_->WatchFades(watcher);
  return true;
}

std::unique_ptr<Impairments> Impairments::ChannelOf(int sampleRate, ImpairmentSettings settings) {
  settings.noiseSigma = 0;
  settings.qrnPerS = 0;
  settings.carriers.clear();
  settings.rxLowHz = settings.rxHighHz = 0;
  return For(sampleRate, settings);
}

std::unique_ptr<Impairments> Impairments::ReceiverOf(int sampleRate, ImpairmentSettings settings) {
  settings.channelPaths.clear();
  settings.offsetHz = 0;
  settings.driftHzPerMin = 0;
  settings.neighbours.clear();
  return For(sampleRate, settings);
}

namespace {

double SumOfSquares(const float* samples, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += double{samples[i]} * samples[i];
  return sum;
}

}  // namespace

void Impairments::Apply(float* samples, int count) {
  // The stages in their order, once; where counts are kept, the sums are taken between them a
  // piece at a time, each piece within one of the spans that StatsBetween tells apart.
  if (keepStats_) CutPieces(count);
  if (keepStats_) SumPieces(samples, &ImpairmentStats::powerIn);
  if (channel_) channel_->Process(samples, count);
  if (keepStats_) SumPieces(samples, &ImpairmentStats::powerOut);
  if (neighbours_) neighbours_->Add(samples, count);
  if (noise_ && keepStats_) {
    // The noise made alone and then added: each sample gets the same value as it would straight.
    noiseAlone_.assign(static_cast<size_t>(count), 0.0f);
    noise_->Add(noiseAlone_.data(), count);
    SumPieces(noiseAlone_.data(), &ImpairmentStats::noisePower);
    for (int i = 0; i < count; ++i) samples[i] += noiseAlone_[static_cast<size_t>(i)];
  } else if (noise_) {
    noise_->Add(samples, count);
  }
  if (keepStats_) CountPieces();
  if (qrn_) qrn_->Add(samples, count);
  if (carriers_) carriers_->Add(samples, count);
  if (filter_) filter_->Process(samples, count);
}

void Impairments::CutPieces(int count) {
  pieces_.clear();
  for (uint64_t at = stats_.samples, end = stats_.samples + static_cast<uint64_t>(count); at < end;) {
    const uint64_t piece = std::min(end - at, span_ - at % span_);
    pieces_.push_back({piece, 0, 0, 0, {}});
    at += piece;
  }
}

void Impairments::SumPieces(const float* from, double ImpairmentStats::*into) {
  for (ImpairmentStats& piece : pieces_) {
    piece.*into = SumOfSquares(from, static_cast<int>(piece.samples));
    from += piece.samples;
  }
}

void Impairments::CountPieces() {
  for (const ImpairmentStats& piece : pieces_) {
    stats_.samples += piece.samples;
    stats_.powerIn += piece.powerIn;
    stats_.powerOut += piece.powerOut;
    stats_.noisePower += piece.noisePower;
    if (stats_.samples % span_ == 0)
      sums_.push_back({stats_.samples, stats_.powerIn, stats_.powerOut, stats_.noisePower, {}});
  }
}

void Impairments::KeepStats() {
  keepStats_ = true;
  if (channel_) channel_->KeepStats();
}

ImpairmentStats Impairments::StatsBetween(uint64_t from, uint64_t to) const {
  // The first block that starts at `from` or after it, and the last that ends by `to`.
  const auto at = [&](uint64_t sample, bool after) {
    ImpairmentStats found = after ? stats_ : ImpairmentStats{};
    if (sample >= stats_.samples) return stats_;
    for (size_t lo = 0, hi = sums_.size(); lo < hi;) {
      const size_t mid = (lo + hi) / 2;
      if (sums_[mid].samples < sample) {
        lo = mid + 1;
        if (!after) found = sums_[mid];
      } else {
        hi = mid;
        if (after) found = sums_[mid];
      }
    }
    return found;
  };
  const ImpairmentStats first = at(from, true), last = at(to, false);
  ImpairmentStats span;
  if (last.samples <= first.samples) return span;
  span.samples = last.samples - first.samples;
  span.powerIn = last.powerIn - first.powerIn;
  span.powerOut = last.powerOut - first.powerOut;
  span.noisePower = last.noisePower - first.noisePower;
  return span;
}

ImpairmentStats Impairments::Stats() const {
  ImpairmentStats stats = stats_;
  if (channel_) stats.paths = channel_->Paths();
  return stats;
}

}  // namespace sound
