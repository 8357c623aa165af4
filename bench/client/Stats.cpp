/*
 * Turns figure results into medians, ratios, goal verdicts and the fixed-width text table of the
 * benchmark. RenderTable writes a header row and a row of dashes, then one row per figure, with
 * cells computed from Median, Ratio and GoalMet. A figure whose missing reason is set gets dashes
 * and that reason instead. Padding to column widths is done by Row, with one space between cells.
 */
#include "bench/client/Stats.h"

#include <algorithm>
#include <cstdio>

namespace velm::bench {
namespace {

std::string Format(const char* pattern, double value) {
  char text[64];
  // snprintf truncates text longer than the buffer instead of writing past it.
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Cell(const std::optional<double>& value, const std::string& unit) {
  return value ? Format("%.2f", *value) + " " + unit : "-";
}

std::string GoalText(const FigureResult& figure) {
  // A ratio limit of 1.5 prints "<= 1.50x"; a client limit of 20 in ms prints "<= 20 ms", because
  // %g drops trailing zeros.
  return figure.goal.kind == GoalKind::RatioAtMost
             ? "<= " + Format("%.2f", figure.goal.limit) + "x"
             : "<= " + Format("%g", figure.goal.limit) + " " + figure.unit;
}

std::string Row(const std::vector<std::string>& cells) {
  // Each cell but the last is padded to its width, and a longer cell pushes the rest of the row
  // right; the last cell is neither padded nor followed by a space.
  static constexpr int kWidths[] = {34, 4, 14, 14, 7, 11, 0};
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string cell = cells[i];
    if (i + 1 < cells.size() && cell.size() < static_cast<size_t>(kWidths[i]))
      cell.resize(static_cast<size_t>(kWidths[i]), ' ');
    line += cell;
    if (i + 1 < cells.size()) line += ' ';
  }
  return line + "\n";
}

}  // namespace

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  // The values are a copy, so sorting leaves the caller's vector alone: {3,1,2} gives 2, and
  // {4,1,3,2} gives (2+3)/2 = 2.5.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::optional<double> Ratio(const FigureResult& figure) {
  const auto client = Median(figure.client), baseline = Median(figure.baseline);
  // A baseline median of zero or below gives nullopt instead of a division.
  if (!client || !baseline || *baseline <= 0) return std::nullopt;
  return *client / *baseline;
}

std::optional<bool> GoalMet(const FigureResult& figure) {
  if (!figure.missing.empty()) return std::nullopt;
  // A ClientAtMost goal needs only client values, so it can be judged with no baseline at all.
  if (figure.goal.kind == GoalKind::ClientAtMost) {
    const auto client = Median(figure.client);
    if (!client) return std::nullopt;
    return *client <= figure.goal.limit;
  }
  const auto ratio = Ratio(figure);
  if (!ratio) return std::nullopt;
  return *ratio <= figure.goal.limit;
}

std::string RenderTable(const std::vector<FigureResult>& figures) {
  std::string table = Row({"figure", "n", "client median", "baseline med.", "ratio", "goal", "result"});
  table += Row({std::string(34, '-'), "----", std::string(14, '-'), std::string(14, '-'), "-------",
                std::string(11, '-'), "-------"});
  for (const auto& f : figures) {
    if (!f.missing.empty()) {
      table += Row({f.name, "-", "-", "-", "-", GoalText(f), "not measured: " + f.missing});
      continue;
    }
    const auto ratio = Ratio(f);
    const auto met = GoalMet(f);
    // n is the smaller of the two repetition counts.
    table += Row({f.name, std::to_string(std::min(f.client.size(), f.baseline.size())),
                  Cell(Median(f.client), f.unit), Cell(Median(f.baseline), f.unit),
                  ratio ? Format("%.2f", *ratio) : "n/a", GoalText(f),
                  !met   ? "n/a"
                  : *met ? "met"
                         : "not met"});
  }
  return table;
}

}  // namespace velm::bench
