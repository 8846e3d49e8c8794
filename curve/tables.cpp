#include "curve/tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "curve/curve_options.h"

namespace curve {

std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A ratio rounded to nothing from below is 0 dB, not "-0".
std::string SnrText(double db) { return Formatted("%.10g", db == 0 ? 0.0 : db); }

std::string CurveTable(const std::vector<CurvePoint>& points, long firstSeed, int elementMs) {
  bool labelled = false;
  for (const CurvePoint& point : points) labelled = labelled || !point.decoder.empty();
  std::string table = std::string(labelled ? "decoder," : "") +
                      "channel,snr_db,files,characters,cer,ci_low,ci_high,first_seed,snr_3000_db,cn0_dbhz,"
                      "ebn0_db\n";
  for (const CurvePoint& point : points) {
    table += (labelled ? point.decoder + "," : "") + point.channel + ',' + SnrText(point.snrDb) + ',' +
             std::to_string(point.files) + ',' + Formatted("%g", point.characters) + ',' +
             (point.characters > 0 ? Formatted("%.6g", point.rate) : "") + ',' +
             Formatted("%.6g", point.low) + ',' + Formatted("%.6g", point.high) + ',' +
             std::to_string(firstSeed) + ',' +
             Formatted("%.4f", point.snrDb - LabelOffsetDb("3000", elementMs)) + ',' +
             Formatted("%.4f", point.snrDb + 10 * std::log10(2500.0)) + ',' +
             Formatted("%.4f", point.snrDb - LabelOffsetDb("ebn0", elementMs)) + '\n';
  }
  return table;
}

bool WriteWhole(const std::string& path, const std::string& text, std::string& problem) {
  const std::string beside = path + ".writing";
  const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t put = 0;
  int error = 0;
  while (put < text.size() && error == 0) {
    const ssize_t n = write(fd, text.data() + put, text.size() - put);
    if (n < 0 && errno != EINTR) error = errno;
    if (n == 0) error = ENOSPC;
    if (n > 0) put += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    problem = "cannot write " + path + ": " + std::strerror(error);
    unlink(beside.c_str());
    return false;
  }
  if (rename(beside.c_str(), path.c_str()) != 0) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
    unlink(beside.c_str());
    return false;
  }
  return true;
}

}  // namespace curve
