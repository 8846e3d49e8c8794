#include "curve/plot.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "curve/curve_options.h"
#include "curve/runner.h"

namespace curve {
namespace {

// A text inside gnuplot's single quotes, where a quote is written twice; on one line, with no
// character that a terminal or gnuplot would take for anything but itself.
std::string GnuplotText(const std::string& text) {
  std::string out;
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    if (c == '\'') {
      out += "''";
    } else if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The first line of what gnuplot said, on one line.
std::string Said(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t^") != std::string::npos) last = line;
    if (last.find("line ") != std::string::npos || last.find("rror") != std::string::npos) break;
  }
  return GnuplotText(last);
}

}  // namespace

std::string Plot(const std::string& folder, const std::vector<CurvePoint>& points, const std::string& decoder,
                 double elementS, std::string& note, const std::string& snrIn) {
  // The axis's ratio, and the label's from it for theory's curves.
  const double offset = LabelOffsetDb(snrIn, static_cast<int>(std::lround(elementS * 1e3)));
  // A line a curve: a channel, or a decoder's channel where the run names its decoders.
  const auto curveOf = [](const CurvePoint& point) {
    return point.decoder.empty() ? point.channel : point.decoder + " " + point.channel;
  };
  std::vector<std::string> channels;
  for (const CurvePoint& point : points) {
    bool seen = false;
    for (const std::string& channel : channels) seen = seen || channel == curveOf(point);
    if (!seen) channels.push_back(curveOf(point));
  }
  // A row a point with files: its channel's number, and whether it was measured or, with no error
  // at all, is only a bound (the rate lies below the interval's top). Rows of other channels and of
  // the other kind are left out of each line by gnuplot's 1/0, which never joins across them.
  std::ofstream data(folder + "/curve.dat");
  data << "# snr_db cer ci_low ci_high channel measured\n";
  for (size_t i = 0; i < channels.size(); ++i) {
    for (const CurvePoint& point : points) {
      if (curveOf(point) != channels[i] || point.files == 0) continue;
      char line[160];
      std::snprintf(line, sizeof line, "%.10g %.6g %.6g %.6g %zu %d\n", point.snrDb - offset, point.rate,
                    point.low, point.high, i, point.rate > 0);
      data << line;
    }
  }
  data.close();
  char ebN0[64];
  std::snprintf(ebN0, sizeof ebN0, "(10**((x + %.10g)/10.0) * 2500 * %.6g)", offset, elementS);
  const std::string g = ebN0;
  std::ofstream script(folder + "/curve.gp");
  script << "# The curve of a decoder, drawn from curve.dat (curve.csv's points with files).\n"
         << "set logscale y\nset yrange [1e-4:1]\nset grid\nset key bottom left\n"
         << "set xlabel '"
         << (snrIn == "3000"   ? "SNR in 3000 Hz (dB)"
             : snrIn == "ebn0" ? "Eb/N0 (dB)"
                               : "SNR in 2500 Hz (dB)")
         << "'\nset ylabel 'character error rate'\n"
         << "set title '" << GnuplotText("marbleton-curve: " + decoder) << "' noenhanced\n"
         << "awgn(x) = 1 - (1 - 0.5 * exp(-" << g << " / 2))**6\n"
         << "rayleigh(x) = 6*0.5/(1+" << g << "/2) - 15*0.25/(1+2*" << g << "/2) + 20*0.125/(1+3*" << g
         << "/2) - 15*0.0625/(1+4*" << g << "/2) + 6*0.03125/(1+5*" << g << "/2) - 0.015625/(1+6*" << g
         << "/2)\n"
         << "plot ";
  for (size_t i = 0; i < channels.size(); ++i) {
    const std::string name = GnuplotText(channels[i]);
    script << "'curve.dat' using 1:($5 == " << i << " && $6 == 1 ? $2 : 1/0):3:4 with yerrorlines lw 2 lc "
           << i + 1 << " title '" << name << "', 'curve.dat' using 1:($5 == " << i
           << " && $6 == 0 ? $4 : 1/0) with points pt 10 ps 1.5 lc " << i + 1 << " title '" << name
           << ": no error, the rate below', ";
  }
  script << "awgn(x) with lines dt 2 lc rgb 'black' title 'ideal, white noise', rayleigh(x) with lines dt 3 "
            "lc rgb 'gray30' "
            "title 'ideal, Rayleigh'\n";
  script.close();
  if (!data || !script) {
    note = "cannot write the plot's curve.gp and curve.dat in " + folder;
    return "";
  }
  // gnuplot in a session of its own, reading nothing: no terminal, no pager.
  const std::atomic<bool> never{false};
  const std::string messages = folder + "/curve.gnuplot.log";
  std::string picture;
  for (const char* kind : {"png", "svg"}) {
    const std::string terminal = std::string(kind) == "png" ? "pngcairo" : "svg";
    picture = folder + "/curve." + kind;
    std::remove(picture.c_str());
    const Ran ran = RunProgram(
        {"gnuplot", "-e", "set terminal " + terminal + " size 900,600; set output 'curve." + kind + "'",
         "curve.gp"},
        folder, "", messages, 60, never);
    struct stat made {};
    const bool drawn = ran.outcome == Ran::kExited && ran.status == 0 && stat(picture.c_str(), &made) == 0 &&
                       made.st_size > 0;
    if (drawn) break;
    const std::string said = Said(messages);
    std::remove(picture.c_str());
    picture.clear();
    if (ran.outcome == Ran::kExited && ran.status == 127) {
      note = "gnuplot is not installed, so there is no plot; the curve is in " + folder + "/curve.csv";
      break;
    }
    // A gnuplot without cairo has no PNG: the SVG, then.
    if (std::string(kind) == "png" && said.find("terminal") != std::string::npos) continue;
    note = "gnuplot could not draw the curve (" + (said.empty() ? std::string("it said nothing") : said) +
           "); it is in " + folder + "/curve.csv";
    break;
  }
  std::remove(messages.c_str());
  return picture;
}

}  // namespace curve
