// Pull progress aggregated over the container tool's per-layer lines,
// byte-weighted: the bytes done of every layer over the bytes of the whole
// image (the layer plan's total when there is one, else the totals seen so
// far). Pure C++; each line is read the way the module's patterns read it:
//   layer line  ^(\S+):\s+(?:Downloading|Extracting|Verifying|Download complete|
//               Pull complete|Waiting|Already exists|Pulling fs layer)
//   byte pair   (\d+(?:\.\d+)?)\s*([KMG]?B)\s*/\s*(\d+(?:\.\d+)?)\s*([KMG]?B)
//   percent     (\d{1,3}(?:\.\d+)?)%
// with \d and \s as the host's str patterns take them (digits and white space
// of every script).
#pragma once

#include "nodrix/strings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace imagewell {

struct BytePair {
    double done;
    double total;
};

// The layer id of a layer line; nothing for any other line.
std::optional<std::string_view> layer_line_id(std::string_view line);

// The first byte pair in a line, in bytes (decimal units: a kilobyte is 1000 bytes).
std::optional<BytePair> find_byte_pair(std::string_view line);

// A line's progress that is not a layer's: its first percent, else its byte
// pair's ratio; at most 100. Nothing for a status line.
std::optional<double> pull_percent(std::string_view line);

using IdSet = std::unordered_set<std::string, nodrix::TextHash, std::equal_to<>>;

class LayerProgress {
  public:
    struct Layer {
        std::string id;
        double done = 0.0;
        double total = 0.0;
    };
    struct Readout {
        long long finished;
        std::optional<long long> planned;
    };

    // A count or total that is not above 0 means no plan. With `count_only_wanted`,
    // only completions of `wanted_ids` count as finished layers.
    LayerProgress(std::optional<long long> layer_count, std::optional<long long> total_bytes, IdSet wanted_ids,
                  bool count_only_wanted);

    // The percent to show after this cleaned line, or nothing.
    std::optional<double> feed(std::string_view line);

    // Finished layers, and the planned count when there is a plan.
    Readout layers() const;

    const std::vector<Layer> &entries() const { return layers_; }
    double shown() const { return shown_; }
    size_t known_count() const { return known_count_; }
    std::optional<long long> plan_layers() const { return plan_layers_; }
    std::optional<double> plan_bytes() const { return plan_bytes_; }
    const IdSet &done_layers() const { return done_layers_; }

  private:
    Layer &layer(std::string_view id);
    std::optional<double> unplanned_value(double done_sum);

    std::vector<Layer> layers_;  // in order of first appearance
    std::unordered_map<std::string, size_t, nodrix::TextHash, std::equal_to<>> index_;
    double shown_ = 0.0;
    size_t known_count_ = 0;
    std::optional<long long> plan_layers_;
    std::optional<double> plan_bytes_;
    IdSet wanted_ids_;
    bool count_only_wanted_;
    IdSet done_layers_;
};

}  // namespace imagewell
