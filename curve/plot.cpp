#include "curve/plot.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "curve/runner.h"

namespace curve {
namespace {

// A text inside gnuplot's single quotes, where a quote is written twice.
std::string GnuplotText(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c == '\n' ? ' ' : c);
  return out;
}

}  // namespace

std::string Plot(const std::string& folder, const std::vector<CurvePoint>& points, const std::string& decoder, double elementS,
                 std::string& note) {
  std::vector<std::string> channels;
  for (const CurvePoint& point : points) {
    bool seen = false;
    for (const std::string& channel : channels) seen = seen || channel == point.channel;
    if (!seen) channels.push_back(point.channel);
  }
  std::ofstream data(folder + "/curve.dat");
  for (const std::string& channel : channels) {
    data << "# " << channel << "\n";
    for (const CurvePoint& point : points) {
      if (point.channel != channel || point.files == 0) continue;
      char line[160];
      // A rate of 0 has no place on a logarithmic axis: it is drawn at its interval's top, hollow.
      std::snprintf(line, sizeof line, "%g %.6g %.6g %.6g %d\n", point.snrDb, point.rate, point.low, point.high, point.rate > 0);
      data << line;
    }
    data << "\n\n";
  }
  data.close();
  char ebN0[64];
  std::snprintf(ebN0, sizeof ebN0, "(10**(x/10.0) * 2500 * %.6g)", elementS);
  const std::string g = ebN0;
  std::ofstream script(folder + "/curve.gp");
  script << "# The curve of " << decoder << ", drawn from curve.dat (curve.csv's points, a block a channel).\n"
         << "set logscale y\nset yrange [1e-4:1]\nset grid\nset key bottom left\n"
         << "set xlabel 'SNR in 2500 Hz (dB)'\nset ylabel 'character error rate'\n"
         << "set title '" << GnuplotText("marbleton-curve: " + decoder) << "' noenhanced\n"
         << "awgn(x) = 1 - (1 - 0.5 * exp(-" << g << " / 2))**6\n"
         << "rayleigh(x) = 6*0.5/(1+" << g << "/2) - 15*0.25/(1+2*" << g << "/2) + 20*0.125/(1+3*" << g
         << "/2) - 15*0.0625/(1+4*" << g << "/2) + 6*0.03125/(1+5*" << g << "/2) - 0.015625/(1+6*" << g << "/2)\n"
         << "plot ";
  for (size_t i = 0; i < channels.size(); ++i) {
    script << "'curve.dat' index " << i << " using 1:($5 > 0 ? $2 : $4):3:4 with yerrorlines lw 2 title '" << channels[i]
           << "', ";
  }
  script << "awgn(x) with lines dt 2 lc rgb 'black' title 'ideal, white noise', rayleigh(x) with lines dt 3 lc rgb 'gray30' "
            "title 'ideal, Rayleigh'\n";
  script.close();
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    note = "gnuplot is not installed, so there is no plot; the curve is in " + folder + "/curve.csv";
    return "";
  }
  const bool png = std::system("gnuplot -e 'set terminal' 2>&1 | grep -q pngcairo") == 0;
  const std::string picture = folder + (png ? "/curve.png" : "/curve.svg");
  const std::string command = "cd " + ShellQuoted(folder) + " && gnuplot -e " +
                              ShellQuoted(png ? "set terminal pngcairo size 900,600; set output 'curve.png'"
                                              : "set terminal svg size 900,600; set output 'curve.svg'") +
                              " curve.gp 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    note = "gnuplot could not draw the curve; it is in " + folder + "/curve.csv";
    return "";
  }
  return picture;
}

}  // namespace curve
