#include "aggregation.hpp"

#include "textclass.hpp"

#include "nodrix/numtext.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace imagewell {

namespace {

constexpr std::array<std::string_view, 8> LAYER_STATUSES = {
    "Downloading",   "Extracting", "Verifying",      "Download complete",
    "Pull complete", "Waiting",    "Already exists", "Pulling fs layer",
};

struct Number {
    double value;
    size_t end;
};

// Floats summed as the host's sum() sums them (compensated, after Neumaier),
// so a figure agrees with the host's own arithmetic to the last bit.
class HostSum {
  public:
    void add(double x) {
        double t = sum_ + x;
        compensation_ += std::fabs(sum_) >= std::fabs(x) ? (sum_ - t) + x : (x - t) + sum_;
        sum_ = t;
    }
    double value() const {
        // Never let the compensation turn an overflowed sum into a NaN.
        return compensation_ != 0.0 && std::isfinite(compensation_) ? sum_ + compensation_ : sum_;
    }

  private:
    double sum_ = 0.0;
    double compensation_ = 0.0;
};

// Digits (of any script) from `at`, ASCII-spelled onto `spelled`; the end.
size_t take_digits(std::string_view line, size_t at, std::string &spelled, size_t &count) {
    count = 0;
    while (at < line.size()) {
        nodrix::CodePoint cp = nodrix::code_point_at(line, at);
        int digit = nodrix::decimal_digit_value(cp.value);
        if (digit < 0) break;
        spelled += static_cast<char>('0' + digit);
        at += cp.size;
        ++count;
    }
    return at;
}

// \d+(?:\.\d+)? at `at`; with max_whole, the whole part's run of digits may be
// no longer (a longer run fails the match at `at`).
std::optional<Number> number_at(std::string_view line, size_t at, size_t max_whole = 0) {
    std::string spelled;
    size_t count = 0;
    size_t end = take_digits(line, at, spelled, count);
    if (count == 0 || (max_whole != 0 && count > max_whole)) return std::nullopt;
    if (end < line.size() && line[end] == '.') {
        std::string fraction = ".";
        size_t fraction_digits = 0;
        size_t fraction_end = take_digits(line, end + 1, fraction, fraction_digits);
        if (fraction_digits > 0) {
            spelled += fraction;
            end = fraction_end;
        }
    }
    // `spelled` holds digits and at most one fraction, the decimal rule's whole text.
    return Number{*nodrix::decimal_float(spelled), end};
}

size_t skip_spaces(std::string_view line, size_t at) {
    while (at < line.size()) {
        nodrix::CodePoint cp = nodrix::code_point_at(line, at);
        if (!nodrix::is_str_space(cp.value)) break;
        at += cp.size;
    }
    return at;
}

// [KMG]?B at `at`: the unit's bytes and the end.
std::optional<std::pair<double, size_t>> unit_at(std::string_view line, size_t at) {
    if (at >= line.size()) return std::nullopt;
    double scale = 1.0;
    switch (line[at]) {
    case 'K': scale = 1e3; break;
    case 'M': scale = 1e6; break;
    case 'G': scale = 1e9; break;
    case 'B': return std::pair{1.0, at + 1};
    default: return std::nullopt;
    }
    if (at + 1 < line.size() && line[at + 1] == 'B') return std::pair{scale, at + 2};
    return std::nullopt;
}

// number, unit, "/", number, unit, with white space allowed between, at `at`.
std::optional<BytePair> byte_pair_at(std::string_view line, size_t at) {
    auto done = number_at(line, at);
    if (!done) return std::nullopt;
    auto done_unit = unit_at(line, skip_spaces(line, done->end));
    if (!done_unit) return std::nullopt;
    size_t slash = skip_spaces(line, done_unit->second);
    if (slash >= line.size() || line[slash] != '/') return std::nullopt;
    auto total = number_at(line, skip_spaces(line, slash + 1));
    if (!total) return std::nullopt;
    auto total_unit = unit_at(line, skip_spaces(line, total->end));
    if (!total_unit) return std::nullopt;
    return BytePair{done->value * done_unit->first, total->value * total_unit->first};
}

std::optional<double> percent_at(std::string_view line, size_t at) {
    auto number = number_at(line, at, 3);
    if (!number || number->end >= line.size() || line[number->end] != '%') return std::nullopt;
    return number->value;
}

// The first match of `match_at` over the line's code points, left to right.
template <typename Match>
auto search(std::string_view line, Match &&match_at) -> decltype(match_at(line, 0)) {
    for (size_t at = 0; at < line.size();) {
        nodrix::CodePoint cp = nodrix::code_point_at(line, at);
        if (nodrix::decimal_digit_value(cp.value) >= 0)
            if (auto found = match_at(line, at)) return found;
        at += cp.size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> layer_line_id(std::string_view line) {
    size_t token_end = 0;
    while (token_end < line.size()) {
        nodrix::CodePoint cp = nodrix::code_point_at(line, token_end);
        if (nodrix::is_str_space(cp.value)) break;
        token_end += cp.size;
    }
    // The id's colon is the last character before the white space.
    if (token_end < 2 || line[token_end - 1] != ':') return std::nullopt;
    size_t status = skip_spaces(line, token_end);
    if (status == token_end) return std::nullopt;
    std::string_view rest = line.substr(status);
    for (std::string_view word : LAYER_STATUSES)
        if (rest.starts_with(word)) return line.substr(0, token_end - 1);
    return std::nullopt;
}

std::optional<BytePair> find_byte_pair(std::string_view line) { return search(line, byte_pair_at); }

std::optional<double> pull_percent(std::string_view line) {
    if (auto percent = search(line, percent_at)) return std::min(*percent, 100.0);
    auto pair = find_byte_pair(line);
    if (!pair || !(pair->total > 0)) return std::nullopt;
    return std::min(100 * pair->done / pair->total, 100.0);
}

LayerProgress::LayerProgress(std::optional<long long> layer_count, std::optional<long long> total_bytes,
                             IdSet wanted_ids, bool count_only_wanted)
    : wanted_ids_(std::move(wanted_ids)), count_only_wanted_(count_only_wanted) {
    if (layer_count && *layer_count > 0) plan_layers_ = *layer_count;
    if (total_bytes && *total_bytes > 0) plan_bytes_ = static_cast<double>(*total_bytes);
}

LayerProgress::Layer &LayerProgress::layer(std::string_view id) {
    auto found = index_.find(id);
    if (found != index_.end()) return layers_[found->second];
    index_.emplace(std::string(id), layers_.size());
    layers_.push_back(Layer{std::string(id)});
    return layers_.back();
}

std::optional<double> LayerProgress::feed(std::string_view line) {
    auto id = layer_line_id(line);
    if (!id) {
        auto percent = pull_percent(line);
        if (!percent) return std::nullopt;
        shown_ = std::max(shown_, std::min(*percent, plan_bytes_ ? 100.0 : 99.0));
        return shown_;
    }

    if (auto pair = find_byte_pair(line)) {
        Layer &entry = layer(*id);
        entry.done = std::max(entry.done, pair->done);
        entry.total = std::max(entry.total, pair->total);
    } else if (lowered_contains(line, "complete")) {
        auto found = index_.find(*id);
        if (found != index_.end()) layers_[found->second].done = layers_[found->second].total;
        if (done_layers_.find(*id) == done_layers_.end()) done_layers_.emplace(*id);
    }

    HostSum done;
    for (const Layer &entry : layers_) done.add(entry.done);
    double done_sum = done.value();
    if (plan_bytes_) {
        shown_ = std::min(100 * done_sum / *plan_bytes_, 100.0);
        return shown_;
    }
    return unplanned_value(done_sum);
}

std::optional<double> LayerProgress::unplanned_value(double done_sum) {
    size_t known = 0;
    HostSum known_total;
    bool unfinished = false;
    for (const Layer &entry : layers_) {
        if (!(entry.total > 0)) continue;
        ++known;
        known_total.add(entry.total);
        if (entry.done < entry.total) unfinished = true;
    }
    // One finished layer alone says nothing of the whole pull.
    if (known < 2 && !unfinished) return std::nullopt;
    double value = std::min(100 * done_sum / known_total.value(), 99.0);
    // A newly known layer enlarges the pull, so the figure may step down once.
    shown_ = known > known_count_ ? value : std::max(value, shown_);
    known_count_ = known;
    return shown_;
}

LayerProgress::Readout LayerProgress::layers() const {
    long long finished = 0;
    for (const std::string &id : done_layers_)
        if (!count_only_wanted_ || wanted_ids_.count(id)) ++finished;
    // The configuration blob's completion line is not a layer.
    if (plan_layers_ && *plan_layers_ < finished) finished = *plan_layers_;
    return {finished, plan_layers_};
}

}  // namespace imagewell
