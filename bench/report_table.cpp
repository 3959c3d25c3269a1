/*
 * Collects rows of figures and renders them as one Markdown table. The three add methods store the
 * raw numbers together with a unit, and nothing is formatted or judged until print(). There, the
 * row's unit decides how its two figures are written, while the kind of its target decides how
 * they are compared and what the last columns say. A missing figure is kept as an empty optional,
 * which print() writes as "missing" and complete() reports to the caller.
 */
#include "report_table.h"

#include <cmath>
#include <cstdio>

namespace vellum::bench {
namespace {

// Cuts the text at 63 characters, so patterns must stay short. The pattern has to take exactly one
// double.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Three significant digits in the largest unit that keeps the value at 1 or more.
std::string formatSeconds(double seconds) {
  struct Unit {
    double scale;
    const char* name;
  };
  // Must run from the largest unit to the smallest, because the first one that fits is taken.
  static constexpr Unit kUnits[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
  for (const Unit& unit : kUnits) {
    double value = seconds / unit.scale;
    // Nanoseconds accept whatever is left, so zero prints as "0.00 ns". For 0.0123 s the first
    // unit gives 0.0123 and is passed over, then milliseconds give 12.3, printed as "12.3 ms".
    if (value >= 1 || unit.scale == 1e-9) {
      const char* pattern = value >= 100 ? "%.0f " : value >= 10 ? "%.1f " : "%.2f ";
      return format(pattern, value) + unit.name;
    }
  }
  return "";
}

std::string formatKiB(double kib) { return format("%.1f MiB", kib / 1024); }

}  // namespace

void ReportTable::addTime(const std::string& path, std::optional<double> seconds,
                          const std::string& floor, std::optional<double> floorSeconds,
                          const Target& target) {
  rows_.push_back({path, seconds, floor, floorSeconds, target, Row::Unit::kSeconds});
}

void ReportTable::addMemory(const std::string& path, std::optional<double> kib,
                            const std::string& floor, std::optional<double> floorKib,
                            const Target& target) {
  rows_.push_back({path, kib, floor, floorKib, target, Row::Unit::kKiB});
}

void ReportTable::addQuality(const std::string& path, std::optional<double> decibels,
                             const std::string& peer, std::optional<double> peerDecibels,
                             const Target& target) {
  rows_.push_back({path, decibels, peer, peerDecibels, target, Row::Unit::kDecibels});
}

// Checks presence alone: a figure of zero counts as present, and unmet targets play no part. A
// table without rows is complete.
bool ReportTable::complete() const {
  for (const Row& row : rows_) {
    if (!row.figure || !row.floorFigure) return false;
  }
  return true;
}

void ReportTable::print(std::ostream& out) const {
  out << "| Path | Figure | Floor or peer | Its figure | Ratio | Target | Met |\n"
      << "|---|---:|---|---:|---:|---|---|\n";
  for (const Row& row : rows_) {
    auto show = [&row](const std::optional<double>& value) {
      if (!value) return std::string("missing");
      switch (row.unit) {
        case Row::Unit::kKiB:
          return formatKiB(*value);
        case Row::Unit::kDecibels:
          return format("%.1f dB", *value);
        case Row::Unit::kSeconds:
          break;
      }
      return formatSeconds(*value);
    };
    std::string ratio = "—";
    std::string target;
    std::string met = "—";
    // Ratios need both figures above zero, which also rules out dividing by zero. Otherwise the
    // ratio and the verdict stay a dash.
    bool known = row.figure && row.floorFigure && *row.floorFigure > 0 && *row.figure > 0;
    switch (row.target.kind) {
      case Target::Kind::kAtMost:
        target = "≤ " + format("%.3g", row.target.bound) + " ×";
        if (known) {
          double value = *row.figure / *row.floorFigure;
          // Small ratios get four decimals, since 0.6 ms against a 50 ms tick is 0.0120 and would
          // read as 0.01 with two.
          ratio = format(value < 0.1 ? "%.4f ×" : "%.2f ×", value);
          met = value <= row.target.bound ? "yes" : "**no**";
        }
        break;
      case Target::Kind::kFasterBy:
        target = "≥ " + format("%.3g", row.target.bound) + " × faster";
        if (known) {
          // Turned round against the other kinds, so that larger is better: 60 ms against a peer's
          // 120 ms gives "2.00 × faster".
          double value = *row.floorFigure / *row.figure;
          ratio = format("%.2f × faster", value);
          met = value >= row.target.bound ? "yes" : "**no**";
        }
        break;
      case Target::Kind::kGrowthAtMost:
        target = "grows ≤ " + formatKiB(row.target.bound);
        if (known) {
          double growth = *row.figure - *row.floorFigure;
          // The plus is added by hand, while a shrinking figure brings its own minus: 512 KiB more
          // prints as "+0.5 MiB".
          ratio = (growth >= 0 ? "+" : "") + formatKiB(growth);
          met = growth <= row.target.bound ? "yes" : "**no**";
        }
        break;
      case Target::Kind::kAtLeast:
        target = "≥ " + format("%.3g", row.target.bound) + " dB";
        // Does not use known, because decibels may be zero or negative and are subtracted, not
        // divided. The verdict looks at the path's figure alone, though both must be present.
        if (row.figure && row.floorFigure) {
          ratio = format("%+.1f dB", *row.figure - *row.floorFigure);
          met = *row.figure >= row.target.bound ? "yes" : "**no**";
        }
        break;
      // Shows the ratio for information and leaves the verdict a dash.
      case Target::Kind::kNone:
        target = "—";
        if (known) {
          double value = *row.figure / *row.floorFigure;
          ratio = format(value < 0.1 ? "%.4f ×" : "%.2f ×", value);
        }
        break;
    }
    if (!row.target.note.empty()) target += " " + row.target.note;
    out << "| " << row.path << " | " << show(row.figure) << " | " << row.floor << " | "
        << show(row.floorFigure) << " | " << ratio << " | " << target << " | " << met << " |\n";
  }
}

}  // namespace vellum::bench
