#pragma once
// Medians, ratios and the result table of the client benchmark: plain values,
// no Win32, so the arithmetic is easy to check by eye.
#include <optional>
#include <string>
#include <vector>

namespace velm::bench {

// The median of the values; nullopt when there are none.
std::optional<double> Median(std::vector<double> values);

enum class GoalKind {
  RatioAtMost,   // client median / baseline median
  ClientAtMost,  // the client's own median, in the figure's unit
};

struct Goal {
  GoalKind kind;
  double limit;
};

struct FigureResult {
  std::string name;
  std::string unit;
  std::vector<double> client, baseline;  // one value per repetition
  Goal goal{GoalKind::RatioAtMost, 1.0};
  std::string missing;  // why the figure could not be measured; empty when it was
};

// Client median / baseline median; nullopt when either is missing or the baseline is 0.
std::optional<double> Ratio(const FigureResult& figure);
// Whether the goal is met; nullopt when the figure was not measured.
std::optional<bool> GoalMet(const FigureResult& figure);

// figure | n | client median | baseline median | ratio | goal | met / not met
std::string RenderTable(const std::vector<FigureResult>& figures);

}  // namespace velm::bench
