#include "app/summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/neighbour_keying.h"
#include "keying/keyings.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sound/channel/level_plan.h"
#include "sound/file/run_file.h"

namespace app {
namespace {

std::string Number(double value, const char* format = "%.10g") {
  if (!std::isfinite(value)) return "null";
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Decibels(double ratio) { return ratio > 0 ? Number(10 * std::log10(ratio), "%.4f") : "null"; }

}  // namespace

SummaryPlace::~SummaryPlace() {
  if (fd_ >= 0) close(fd_);
}

bool SummaryPlace::Take(const std::string& path, std::string& problem) {
  path_ = path;
  target_ = platform::WrittenThrough(path);
  const auto refuse = [&](const char* why) {
    problem = "cannot write " + path + ": " + why;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Abandon();
    return false;
  };
  // Something there that is not a regular file is never opened, let alone replaced.
  struct stat status {};
  if (stat(target_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return refuse(S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "it is not a regular file");
  }
  // The summary is stored beside it and renamed over it: the folder must take a new file.
  std::string folder, base;
  platform::SplitPath(target_, folder, base);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return refuse(std::strerror(errno));
  // Without waiting: a FIFO put there since is refused below, not waited on.
  fd_ = sound::OpenForWriting(target_, made_, O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return refuse(std::strerror(errno));
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return refuse("it is not a regular file");
  std::string locked;
  if (!sound::LockForTheRun(fd_, locked)) return refuse(locked.c_str());
  return true;
}

void SummaryPlace::Abandon() {
  if (made_) unlink(target_.c_str());
  made_ = false;
}

bool SummaryPlace::Store(const std::string& json) {
  const bool stored = ReplaceFile(target_.c_str(), json.c_str());
  if (!stored) ReportReplaceFailure(path_.c_str());
  made_ = false;
  return stored;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    uint32_t codePoint = 0;
    const size_t length = platform::Utf8SequenceAt(text, i, codePoint);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte != 0x7F && length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    }
    ++i;
  }
  return out + "\"";
}

namespace {

// The level of a signal from outside, in place of the program's: what was read, and its power in
// the label's band as the label reckons it, at its own level and as the file holds it.
std::string InputLevel(const InputFacts& input, const Options& options, const sound::SoundSettings& settings,
                       bool noise) {
  std::string json = "  \"input\": {\n";
  json += "    \"path\": " + JsonString(input.path) + ",\n";
  json += "    \"format\": " + JsonString(input.format) + ",\n";
  json += "    \"rate_hz\": " + std::to_string(input.rate) + ",\n";
  json += "    \"channels\": " + std::to_string(input.channels) + ",\n";
  json += std::string("    \"channel\": ") +
          (options.inputChannel < 0    ? "null"
           : options.inputChannel == 0 ? "\"L\""
                                       : "\"R\"") +
          ",\n";
  json += "    \"samples\": " + std::to_string(input.samples) + ",\n";
  json += "    \"label_band_hz\": [" + Number(sound::INPUT_BAND_LOW_HZ) + ", " +
          Number(sound::INPUT_BAND_HIGH_HZ) + "],\n";
  json += "    \"own_signal_dbfs\": " + Decibels(input.power / 0.5) + ",\n";
  json += "    \"own_peak_dbfs\": " + Decibels(input.peak * input.peak) + ",\n";
  json += "    \"gain_db\": " + Decibels(settings.inputGain * settings.inputGain) + ",\n";
  json +=
      "    \"signal_dbfs\": " + Decibels(input.power * settings.inputGain * settings.inputGain / 0.5) + ",\n";
  json += "    \"noise_sigma\": " + (noise ? Number(settings.impairments.noiseSigma) : "null") + "\n";
  json += "  },\n";
  return json;
}

// The realised ratio as other simulators state it, from the same powers: in 3000 Hz, as C/N0
// (the noise in 1 Hz) and as Eb/N0 at each of the program's speeds (an element of 1000 / bitTime
// baud, the delay value making the unit a millisecond). Empty values where the ratio is not known.
std::string OtherStatings(double snrDb) {
  const bool known = std::isfinite(snrDb);
  const double cn0 = snrDb + 10 * std::log10(sound::SNR_BANDWIDTH_HZ);
  std::string json =
      "\"snr_3000_db\": " +
      (known ? Number(snrDb - 10 * std::log10(3000 / sound::SNR_BANDWIDTH_HZ), "%.4f") : "null") +
      ", \"cn0_dbhz\": " + (known ? Number(cn0, "%.4f") : "null") + ", \"ebn0_db\": {";
  const char* comma = "";
  for (const SpeedChoice& speed : SPEED_CHOICES) {
    json += std::string(comma) + JsonString(speed.baud) + ": " +
            (known ? Number(cn0 - 10 * std::log10(1000.0 / speed.bitTime), "%.4f") : "null");
    comma = ", ";
  }
  return json + "}";
}

}  // namespace

std::string SummaryJson(const std::vector<std::string>& arguments, const Options& options,
                        const sound::SoundSettings& settings, const sound::FileStats& stats,
                        const KeyedStats& keyed, const InputFacts* input) {
  const int rate = settings.synth.sampleRate;
  std::string json = "{\n";
  json += "  \"program\": " + JsonString(VersionLine()) + ",\n";
  json += "  \"arguments\": [";
  for (size_t i = 0; i < arguments.size(); ++i) json += (i ? ", " : "") + JsonString(arguments[i]);
  json += "],\n";
  json += "  \"made_with\": " + JsonString(SoundOptionsLine(options)) + ",\n";
  json += "  \"options\": {\n";
  json += "    \"rate_hz\": " + std::to_string(rate) + ",\n";
  json += std::string("    \"format\": ") +
          (options.iqSamples ? (options.floatSamples ? "\"iqf32\"" : "\"iq16\"")
                             : (options.floatSamples ? "\"float\"" : "\"16\"")) +
          ",\n";
  if (options.iqSamples) json += "    \"iq_centre_hz\": " + Number(IqCentreHz(options)) + ",\n";
  json += "    \"timer_clock_hz\": " + std::to_string(settings.synth.timerClockHz) + ",\n";
  json += "    \"clock_ppm\": " + Number(settings.synth.clockPpm) + ",\n";
  json += "    \"snr_db\": " + (options.noise ? Number(options.snrDb) : "null") + ",\n";
  json += "    \"seed\": " +
          (SeedMoves(options) ? std::to_string(settings.impairments.seed) : std::string("null")) + ",\n";
  json += "    \"offset_hz\": " + Number(settings.impairments.offsetHz) + ",\n";
  json += "    \"drift_hz_per_min\": " + Number(settings.impairments.driftHzPerMin) + ",\n";
  json += "    \"qrn\": " +
          (settings.impairments.Crashes() ? "{\"per_s\": " + Number(settings.impairments.qrnPerS) +
                                                ", \"peak_db\": " + Number(settings.impairments.qrnPeakDb) +
                                                ", \"decay_ms\": " + Number(sound::Qrn::DECAY_S * 1e3) + "}"
                                          : std::string("null")) +
          ",\n";
  json += "    \"carriers\": [";
  for (size_t i = 0; i < options.carriers.size(); ++i) {
    json += std::string(i ? ", " : "") + "{\"hz\": " + Number(options.carriers[i].first) +
            ", \"db\": " + Number(options.carriers[i].second) + "}";
  }
  json += "],\n";
  // The neighbours, each its offset from our tones and its level against ours, and their text.
  json += "    \"qrm\": [";
  for (size_t i = 0; i < options.neighbours.size(); ++i) {
    json += std::string(i ? ", " : "") + "{\"offset_hz\": " + Number(options.neighbours[i].first) +
            ", \"db\": " + Number(options.neighbours[i].second) + "}";
  }
  json += "],\n";
  json += "    \"qrm_text\": " +
          (options.neighbours.empty()          ? std::string("null")
           : options.neighbourTextPath.empty() ? JsonString(NEIGHBOUR_TEXT)
                                               : JsonString(options.neighbourText)) +
          ",\n";
  json +=
      "    \"rx_filter_hz\": " +
      (settings.impairments.Filter()
           ? "[" + Number(settings.impairments.rxLowHz) + ", " + Number(settings.impairments.rxHighHz) + "]" +
                 (settings.impairments.rxTiltDb != 0
                      ? ", \"rx_tilt_db\": " + Number(settings.impairments.rxTiltDb)
                      : std::string())
           : std::string("null")) +
      ",\n";
  json += "    \"channel\": " + (options.channel.empty() ? "null" : JsonString(options.channelText)) + ",\n";
  json += "    \"paths\": [";
  for (size_t p = 0; p < options.channel.size(); ++p) {
    const sound::ChannelPath& path = options.channel[p];
    json += std::string(p ? ", " : "") + "{\"delay_ms\": " + Number(path.delayMs) +
            ", \"delay_samples\": " + Number(path.delayMs * 1e-3 * rate) +
            ", \"spread_hz\": " + Number(path.spreadHz) + ", \"shift_hz\": " + Number(path.shiftHz) +
            ", \"gain_db\": " + Number(path.gainDb) +
            ", \"k_db\": " + (std::isnan(path.kDb) ? std::string("null") : Number(path.kDb)) + "}";
  }
  json += "],\n";
  json += "    \"level_dbfs\": " + Number(options.levelDbfs) + ",\n";
  json += "    \"lead_in_s\": " + Number(options.leadInS) + ",\n";
  json += "    \"lead_in_range_s\": " +
          (options.LeadInDrawn() ? "[" + Number(options.leadInFromS) + ", " + Number(options.leadInToS) + "]"
                                 : std::string("null")) +
          ",\n";
  json += "    \"key_gap_s\": " + Number(options.keyGapS) + "\n";
  json += "  },\n";
  if (input) json += InputLevel(*input, options, settings, stats.noise);
  // The level as the label reckons it: the space tone's fundamental as the steps pass it, against
  // a full-scale sine's power of one half.
  const double spaceHz = SoundedHz(settings.synth.timerClockHz, SPACE_FREQUENCY);
  const double amplitude = settings.synth.amplitude;
  const double signalRms = sound::SignalRms(amplitude, spaceHz, rate);
  const double signalPower = signalRms * signalRms;
  if (!input) {
    json += "  \"level\": {\n";
    json += "    \"square_wave_amplitude\": " + Number(amplitude) + ",\n";
    json += "    \"space_hz\": " + Number(spaceHz, "%.4f") + ",\n";
    json += "    \"space_fundamental_dbfs\": " + Decibels(signalPower / 0.5) + ",\n";
    // Each shift's mark beside it: the steps pass a lower tone a little less at a low rate (0.10,
    // 0.24 and 0.41 dB at 8000 Hz), which the label, on the space, does not show.
    json += "    \"marks\": [";
    const char* comma = "";
    for (const ShiftChoice& shift : SHIFT_CHOICES) {
      const double markHz =
          SoundedHz(settings.synth.timerClockHz, static_cast<uint16_t>(SPACE_FREQUENCY - shift.hz));
      const double markRms = sound::SignalRms(amplitude, markHz, rate);
      json += std::string(comma) + "{\"shift_hz\": " + std::to_string(shift.hz) +
              ", \"hz\": " + Number(markHz, "%.4f") +
              ", \"fundamental_dbfs\": " + Decibels(markRms * markRms / 0.5) + "}";
      comma = ", ";
    }
    json += "],\n";
    json += "    \"noise_sigma\": " + (stats.noise ? Number(settings.impairments.noiseSigma) : "null") + "\n";
    json += "  },\n";
  }
  // Realised: the label's ratio with the channel's gain over this file and the noise's own variance;
  // and the same over the keyed text alone, which is what a decoder's score saw.
  const double sigma = settings.impairments.noiseSigma;
  const auto realised = [&](const sound::FileStats& over) {
    return over.noise && over.noiseVariance > 0 && std::isfinite(over.channelGain) && over.channelGain > 0
               ? options.snrDb + 10 * std::log10(over.channelGain) +
                     10 * std::log10(sigma * sigma / over.noiseVariance)
               : NAN;
  };
  const double realisedSnr = realised(stats);
  json += "  \"realised\": {\n";
  json += "    \"snr_db\": " + Number(realisedSnr, "%.4f") + ",\n";
  json += "    " + OtherStatings(realisedSnr) + ",\n";
  json += "    \"noise_sigma\": " + (stats.noise ? Number(std::sqrt(stats.noiseVariance)) : "null") + ",\n";
  json += "    \"channel_power_gain_db\": " + (stats.channel ? Decibels(stats.channelGain) : "null") + ",\n";
  json += "    \"paths\": [";
  for (size_t p = 0; p < stats.paths.size(); ++p) {
    const sound::PathStats& path = stats.paths[p];
    json += std::string(p ? ",\n      " : "\n      ") + "{\"delay_samples\": " + Number(path.delaySamples) +
            ", \"spread_hz\": " + Number(path.spreadHz) +
            ", \"nominal_power\": " + Number(path.nominalPower) +
            ", \"mean_power\": " + Number(path.meanPower) +
            ", \"mean_power_db\": " + Decibels(path.meanPower / path.nominalPower) +
            ", \"deepest_fade_db\": " + Decibels(path.leastPower / path.nominalPower) + "}";
  }
  json += stats.paths.empty() ? "],\n" : "\n    ],\n";
  json += "    \"keyed\": " +
          (keyed.known ? "{\"from_sample\": " + Number(keyed.from, "%.4f") +
                             ", \"to_sample\": " + Number(keyed.to, "%.4f") +
                             ", \"snr_db\": " + Number(realised(keyed.stats), "%.4f") + ", " +
                             OtherStatings(realised(keyed.stats)) + ", \"channel_power_gain_db\": " +
                             (keyed.stats.channel ? Decibels(keyed.stats.channelGain) : "null") +
                             ", \"noise_sigma\": " +
                             (keyed.stats.noise ? Number(std::sqrt(keyed.stats.noiseVariance)) : "null") + "}"
                       : std::string("null")) +
          "\n";
  json += "  },\n";
  json += "  \"samples\": " + std::to_string(stats.samples) + ",\n";
  json += "  \"seconds\": " + Number(static_cast<double>(stats.samples) / rate, "%.6f") + ",\n";
  json += "  \"samples_clipped\": " + std::to_string(stats.clipped) + ",\n";
  // Float keeps what 16 bits would clip: how many samples go beyond full scale, and how far.
  json += "  \"samples_beyond_full_scale\": " +
          std::to_string(options.floatSamples ? stats.beyondFullScale : stats.clipped) + ",\n";
  json += "  \"peak_dbfs\": " +
          (options.floatSamples ? Decibels(stats.largestMagnitude * stats.largestMagnitude)
                                : std::string("null")) +
          "\n";
  json += "}\n";
  return json;
}

}  // namespace app
